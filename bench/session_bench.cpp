// CPU cost of the session's typed operations over a scripted device, with no transport in the
// way: one QueryNumber (command out, reply read, range-checked, status polled) and the read of a
// 100,000-element list into a typed array and into a growing SAFEARRAY.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "tests/dfw/session/scriptedsession.h"

namespace {

constexpr int kListCount = 100000;

const std::string& ListText()
{
    // The text is built by the first call and reused after that, so the cost of formatting 100,000
    // numbers does not recur on each iteration.
    static const std::string text = [] {
        std::string t;
        char number[40];
        for (int i = 0; i < kListCount; ++i) {
            // The comma goes before every element but the first, so the list has no trailing
            // separator. The values run from negative through zero to positive: element 0 is
            // "-5.061728E+00", element 5000 is ",0.000000E+00" and the last is ",9.617183E+01".
            std::snprintf(number, sizeof number, "%s%.6E", i ? "," : "", (i - 5000) * 1.0123456789e-3);
            t += number;
        }
        return t + "\n";
    }();
    return text;
}

void BM_QueryNumber(benchmark::State& state)
{
    ScriptedSession session;
    if (FAILED(session.Start())) state.SkipWithError("session did not start");
    const std::string command = "MEAS:VOLT?";
    double value = 0;
    for (auto _ : state) {
        // The reply has to be queued before the query, which reads it in the same call.
        session.device.responses.push_back("+1.234500E+01\n");
        HRESULT hr = session.QueryNumber(command, &value, true, kIoKeepTimeout);
        if (FAILED(hr)) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(value);
        // Both containers are emptied on every pass so that their contents do not pile up over a
        // long run; this small cost is part of the measured time.
        session.device.transfers.clear();
        session.device.events.clear();
    }
}
BENCHMARK(BM_QueryNumber);

void BM_ReadList100k_TypedArray(benchmark::State& state)
{
    ScriptedSession session;
    if (FAILED(session.Start())) state.SkipWithError("session did not start");
    // Allocated once outside the loop, so the typed-array figure does not include getting memory
    // for the result.
    std::vector<double> values(kListCount);
    for (auto _ : state) {
        session.device.responses.push_back(ListText());
        LONG count = 0;
        HRESULT hr = session.ReadListNoPoll(values.data(), kListCount, &count, ",", kIoKeepTimeout);
        if (FAILED(hr) || count != kListCount) state.SkipWithError("list not read whole");
        benchmark::DoNotOptimize(values.data());
        session.device.events.clear();
    }
    state.SetItemsProcessed(state.iterations() * kListCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ListText().size()));
}
BENCHMARK(BM_ReadList100k_TypedArray)->Unit(benchmark::kMillisecond);

void BM_ReadList100k_SafeArray(benchmark::State& state)
{
    ScriptedSession session;
    if (FAILED(session.Start())) state.SkipWithError("session did not start");
    for (auto _ : state) {
        session.device.responses.push_back(ListText());
        SAFEARRAY* psa = nullptr;
        HRESULT hr = session.ReadListNoPoll(&psa, 5, ",", kIoKeepTimeout);
        // Starting at -1 makes a failed read count as 0 elements. For a zero-based array the
        // element count is the upper bound plus one, so a whole list gives 99,999 here.
        LONG upper = -1;
        if (SUCCEEDED(hr)) SafeArrayGetUBound(psa, 1, &upper);
        if (FAILED(hr) || upper + 1 != kListCount) state.SkipWithError("list not read whole");
        SafeArrayDestroy(psa);
        session.device.events.clear();
    }
    state.SetItemsProcessed(state.iterations() * kListCount);
}
BENCHMARK(BM_ReadList100k_SafeArray)->Unit(benchmark::kMillisecond);

}  // namespace
