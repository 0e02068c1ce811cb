#pragma once
// What the registry benchmarks share: a private registry folder for the run, the installed driver
// library loaded and registered in it as a client finds it, the median of a run's samples, and a
// main that prints one "RATIO <name> <value>" line per goal after Google Benchmark's own output.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace benchregistry {

class PrivateRegistry {
public:
    PrivateRegistry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tdc-bench-registry-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir_ = pattern;
        setenv("TAVROLENDC_REGISTRY_DIR", dir_.c_str(), 1);
    }
    ~PrivateRegistry()
    {
        unsetenv("TAVROLENDC_REGISTRY_DIR");
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return !dir_.empty(); }

    // Dates the hives an hour back, as an installation's registry was written long before it is
    // read (a hive file written within the last seconds has its text compared on every read).
    void Settle() const
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const timespec times[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
        for (const char* name : {"/machine.hive", "/user.hive"})
            utimensat(AT_FDCWD, (dir_ + name).c_str(), times, 0);
    }

private:
    std::string dir_;
};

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
