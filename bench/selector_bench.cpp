// The parse of long channel selectors: the time per selector byte stays flat from 64 KiB to 1 MiB
// (read the bytes-per-second column), for many levels ending in a range of 1,000 names and for a
// range whose prefix is long.
#include <benchmark/benchmark.h>

#include <string>

#include "dfw/ivic/dfwrepcapselector.h"
#include "platform/ivi/ivisession.h"

namespace {

std::string LevelsThenARange(size_t bytes)
{
    std::string text;
    while (text.size() + 22 <= bytes) text += "x:";
    return text + "Channel1-Channel1000";
}

std::string ALongPrefixRange(size_t bytes)
{
    const std::string prefix(bytes / 2 - 8, 'p');
    return prefix + "1-" + prefix + "1000";
}

template <std::string (*Make)(size_t)>
void BM_ParseSelector(benchmark::State& state)
{
    const std::string selector = Make(static_cast<size_t>(state.range(0)));
    ViSession vi = VI_NULL;
    IviSession_New(&vi);
    for (auto _ : state) {
        CRepCapSelector parsed(selector.c_str());
        ViInt32 count = 0;
        if (parsed.GetIdentifierCount(vi, VI_TRUE, &count) != VI_SUCCESS || count != 1000)
            state.SkipWithError("the selector did not parse into 1,000 identifiers");
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(selector.size()));
    IviSession_Dispose(vi);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_ParseSelector, LevelsThenARange)->RangeMultiplier(4)->Range(64 << 10, 1 << 20);
BENCHMARK_TEMPLATE(BM_ParseSelector, ALongPrefixRange)->RangeMultiplier(4)->Range(64 << 10, 1 << 20);
