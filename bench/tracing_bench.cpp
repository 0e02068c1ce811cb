// The cost of one traced call (an In double and an Out long, as a typical setter/getter body
// traces them) with the tracer stopped and with it writing a trace file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dfw/trace/dfwmethodtrace.h"
#include "dfw/trace/dfwtracer.h"

namespace {

namespace fs = std::filesystem;

HRESULT TracedCall(CTracer& tracer, double level, LONG* count)
{
    HRESULT hr = S_OK;
    CMethodTraceParameter p0("val", level);
    CMethodTraceParameter p1("Count", count, *count);
    CMethodTrace trace(&tracer, "ITavrolenDCChannelSourceVoltage", "Configure", &hr, {&p0, &p1});
    *count += 1;
    return hr;
}

// Traces go to a private folder that is emptied as files are rolled over, so a long run does not
// fill the disk.
class TraceFolder {
public:
    TraceFolder() : m_dir(fs::temp_directory_path() / ("tdc_trace_bench_" + std::to_string(getpid())))
    {
        fs::create_directories(m_dir);
    }
    ~TraceFolder() { fs::remove_all(m_dir); }
    std::string Name(int n) const { return (m_dir / ("bench" + std::to_string(n))).string(); }

private:
    fs::path m_dir;
};

void BM_TracedCallTracingOff(benchmark::State& state)
{
    CTracer tracer;
    LONG count = 0;
    for (auto _ : state) benchmark::DoNotOptimize(TracedCall(tracer, 1.25, &count));
}
BENCHMARK(BM_TracedCallTracingOff);

void BM_TracedCallTracingOn(benchmark::State& state)
{
    TraceFolder folder;
    CTracer tracer;
    tracer.SetTraceEnabled(true);
    tracer.SetTraceSizeMax(1 << 30);
    constexpr int kCallsPerFile = 20000;
    int file = 0, calls = 0;
    tracer.SetTraceName(folder.Name(file));
    if (FAILED(tracer.Start())) {
        state.SkipWithError("cannot start a trace");
        return;
    }
    LONG count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TracedCall(tracer, 1.25, &count));
        if (++calls == kCallsPerFile) {
            state.PauseTiming();
            tracer.CloseTrace();
            fs::remove(tracer.GetTraceFilePath());
            tracer.SetTraceName(folder.Name(++file));
            tracer.Start();
            calls = 0;
            state.ResumeTiming();
        }
    }
    tracer.CloseTrace();
}
BENCHMARK(BM_TracedCallTracingOn);

}  // namespace
