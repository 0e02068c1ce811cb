// Parsing rates of the formatted input engine against the C runtime and memcpy on the same bytes:
// an ASCII list of 100,000 doubles (goal: at least the rate of a plain strtod loop) and a
// big-endian definite block of 1,000,000 doubles (goal: at least 1 GB/s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dfw/format/dfwcrtformat.h"
#include "dfw/format/dfwformattedinput.h"
#include "tests/dfw/format/scanrig.h"

namespace {

// The scan format "%,100000lf" spells this count out again, so both must change together: a larger
// number there would write past the vector.
constexpr int kListCount = 100000;
// Repeated as a literal in "%1000000Zb", which has to stay equal to it for the same reason.
constexpr int kBlockCount = 1000000;

const std::string& ListText()
{
    // Built once, on the first call; both list benchmarks make that call before their timed loop.
    static const std::string text = [] {
        std::string t;
        char number[40];
        for (int i = 0; i < kListCount; ++i) {
            // The comma goes before every number but the first, so the list has no trailing
            // separator. Values run from about -5.06 at i = 0 through 0 at i = 5000 to about 96.2.
            std::snprintf(number, sizeof number, "%s%.15E", i ? "," : "", (i - 5000) * 1.0123456789012345e-3);
            t += number;
        }
        return t;
    }();
    return text;
}

void BM_ListOfDoubles_Scanf(benchmark::State& state)
{
    ScanRig rig(ListText() + "\n");
    std::vector<double> values(kListCount);
    for (auto _ : state) {
        // Without the rewind, only the first iteration would find the list to read.
        rig.device.Rewind();
        HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, "%,100000lf", values.data());
        if (hr != S_OK) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kListCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ListText().size()));
}
BENCHMARK(BM_ListOfDoubles_Scanf)->Unit(benchmark::kMillisecond);

void BM_ListOfDoubles_StrtodLoop(benchmark::State& state)
{
    const std::string& text = ListText();
    std::vector<double> values(kListCount);
    for (auto _ : state) {
        const char* p = text.c_str();
        for (int i = 0; i < kListCount; ++i) {
            char* end = nullptr;
            values[i] = CrtStrtod(p, &end);
            // Steps over the comma; after the last number, end is at the terminating null and p
            // stays there.
            p = *end == ',' ? end + 1 : end;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kListCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ListOfDoubles_StrtodLoop)->Unit(benchmark::kMillisecond);

const std::string& BlockText()
{
    static const std::string text = [] {
        std::string payload(static_cast<size_t>(kBlockCount) * 8, '\0');
        for (int i = 0; i < kBlockCount; ++i) {
            double v = i * 0.5;
            unsigned char b[8];
            std::memcpy(b, &v, 8);
            // Reverses the bytes of a little-endian host's double: 1.0, at i = 2, puts 3F F0
            // first, at payload offset 16.
            for (int k = 0; k < 8; ++k) payload[static_cast<size_t>(i) * 8 + k] = static_cast<char>(b[7 - k]);
        }
        // The header is '#', the number of length digits, then the length: 8,000,000 payload bytes
        // give "#78000000".
        std::string length = std::to_string(payload.size());
        std::string block = "#";
        block += std::to_string(length.size());
        block += length;
        block += payload;
        return block;
    }();
    return text;
}

void BM_BlockOfDoubles_Scanf(benchmark::State& state)
{
    ScanRig rig(BlockText() + "\n");
    std::vector<double> values(kBlockCount);
    for (auto _ : state) {
        rig.device.Rewind();
        rig.device.events.clear();
        HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, "%1000000Zb", values.data());
        if (FAILED(hr)) state.SkipWithError("scan failed");
        rig.buffer.FlushRead();
        benchmark::DoNotOptimize(values.data());
    }
    // Element 2 must be 2 * 0.5 = 1.0; a wrong byte order or offset would show here. Checked once,
    // outside the timing.
    if (values[2] != 1.0) state.SkipWithError("wrong value");
    state.SetItemsProcessed(state.iterations() * kBlockCount);
    // Counts the payload without its header, as the memcpy benchmark does, so that the two rates
    // compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlockCount) * 8);
}
BENCHMARK(BM_BlockOfDoubles_Scanf)->Unit(benchmark::kMillisecond);

void BM_BlockOfDoubles_Memcpy(benchmark::State& state)
{
    const std::string& text = BlockText();
    std::vector<double> values(kBlockCount);
    for (auto _ : state) {
        // Counting back from the end skips the 9-byte header, since BlockText() itself has no
        // newline. The bytes are copied unswapped, so this measures the copy alone.
        std::memcpy(values.data(), text.data() + text.size() - static_cast<size_t>(kBlockCount) * 8,
                    static_cast<size_t>(kBlockCount) * 8);
        benchmark::DoNotOptimize(values.data());
        // Makes the compiler treat the copied bytes as read, so that it can't drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlockCount) * 8);
}
BENCHMARK(BM_BlockOfDoubles_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
