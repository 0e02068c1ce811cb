#pragma once
// What the registry benchmarks share: a private registry folder for the run (privateregistry.h),
// the installed driver library loaded and registered in it as a client finds it, the median of a
// run's samples, and a main that prints one "RATIO <name> <value>" line per goal after Google
// Benchmark's own output.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/privateregistry.h"
#include "platform/com/hresult.h"

namespace benchregistry {

// The driver library as a client loads it; it stays loaded, as a process keeps loaded servers.
class DriverModule {
public:
    DriverModule() : handle_(dlopen(TDC_MODULE, RTLD_NOW | RTLD_LOCAL)) {}
    bool ok() const { return handle_ != nullptr; }
    HRESULT Call(const char* entry) const
    {
        auto function = handle_ ? reinterpret_cast<HRESULT (*)()>(dlsym(handle_, entry)) : nullptr;
        return function ? function() : E_FAIL;
    }

private:
    void* handle_;
};

inline double Median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// How many times the out-of-line measured call ran in all (Google Benchmark's estimating runs
// included), to divide an instruction count by.
inline unsigned long long g_measuredCalls = 0;

struct Goal {
    const char* name;
    std::function<double()> value;
};

// Runs the benchmarks, then prints each goal's line.
inline int RunAndReport(int argc, char** argv, const std::vector<Goal>& goals)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Goal& goal : goals) std::printf("RATIO %s %.4g\n", goal.name, goal.value());
    std::printf("CALLS %llu\n", g_measuredCalls);
    return 0;
}

}  // namespace benchregistry
