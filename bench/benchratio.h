#pragma once
// A goal measured against its anchor in one run: the two are timed in alternating batches, so that
// load on the machine falls on both alike, and the ratio of their times is taken five times; the
// median of the five is printed as "RATIO <name> <value>" after Google Benchmark's own output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

namespace benchratio {

struct Goal {
    const char* name;
    std::function<bool()> measured;  // false: the call failed, no figure
    std::function<bool()> anchor;
};

// measured / anchor over about `seconds` of alternating batches; a negative value when a call failed.
inline double OneRatio(const Goal& goal, double seconds)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 200;
    Clock::duration measured{}, anchor{};
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < until) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!goal.measured()) return -1;
        auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!goal.anchor()) return -1;
        auto t2 = Clock::now();
        measured += t1 - t0;
        anchor += t2 - t1;
    }
    return std::chrono::duration<double>(measured).count() / std::chrono::duration<double>(anchor).count();
}

inline double MedianRatio(const Goal& goal, int repetitions = 5, double seconds = 0.3)
{
    std::vector<double> ratios;
    for (int r = 0; r < repetitions; ++r) ratios.push_back(OneRatio(goal, seconds));
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Google Benchmark's runs first, then one line per goal; the goals are made after the runs, so
// that what they set up does not live beside the runs' own. "--ratios_only" skips the runs.
inline int RunAndReport(int argc, char** argv, const std::function<std::vector<Goal>()>& makeGoals)
{
    bool ratiosOnly = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--ratios_only") ratiosOnly = true;
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (!ratiosOnly) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int failed = 0;
    for (const Goal& goal : makeGoals()) {
        const double ratio = MedianRatio(goal);
        if (ratio < 0) {
            std::printf("RATIO %s failed\n", goal.name);
            ++failed;
        } else {
            std::printf("RATIO %s %.3f\n", goal.name, ratio);
        }
    }
    std::fflush(stdout);
    return failed ? 1 : 0;
}

}  // namespace benchratio
