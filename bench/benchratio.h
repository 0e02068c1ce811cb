#pragma once
// A goal measured against its anchor in one run: the two are timed in alternating batches, so that
// load on the machine falls on both alike, and the ratio of their times is taken five times; the
// median of the five is printed as "RATIO <name> <value>" after Google Benchmark's own output.
// Goals that ask for it also get "CPU <name> <value>": the same median ratio of the processor time
// the whole program (every thread, the simulated instrument's included; user and system) spent on
// each side, which a loaded machine disturbs far less than the wall time of exchanges that wait
// for each other.
#include <benchmark/benchmark.h>

#include <time.h>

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
    int batch = 200;  // calls of each side in turn; fewer for calls that take milliseconds
    bool cpu = false;  // also the ratio of processor time
    // The line's first word: "RATIO" for a goal; "FLOOR" for the same ratio of a hand-written
    // exchange that does what the protocol or the driver's rules require, to show what any
    // implementation would reach.
    const char* line = "RATIO";
};

// The program's processor time so far, every thread's, in seconds.
inline double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The two ratios of one measurement: wall time and processor time.
struct Ratios {
    double wall = -1;
    double cpu = -1;
};

// measured / anchor over about `seconds` of alternating batches (at least one pair of them); negative
// values when a call failed.
inline Ratios OneRatio(const Goal& goal, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const int kBatch = goal.batch;
    Clock::duration measured{}, anchor{};
    double measuredCpu = 0, anchorCpu = 0;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < until) {
        const double c0 = ProcessCpuSeconds();
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!goal.measured()) return {};
        auto t1 = Clock::now();
        const double c1 = ProcessCpuSeconds();
        for (int i = 0; i < kBatch; ++i)
            if (!goal.anchor()) return {};
        auto t2 = Clock::now();
        const double c2 = ProcessCpuSeconds();
        measured += t1 - t0;
        anchor += t2 - t1;
        measuredCpu += c1 - c0;
        anchorCpu += c2 - c1;
    }
    return {std::chrono::duration<double>(measured).count() / std::chrono::duration<double>(anchor).count(),
            anchorCpu > 0 ? measuredCpu / anchorCpu : -1};
}

inline Ratios MedianRatio(const Goal& goal, int repetitions = 5, double seconds = 0.3)
{
    std::vector<double> walls, cpus;
    for (int r = 0; r < repetitions; ++r) {
        const Ratios one = OneRatio(goal, seconds);
        walls.push_back(one.wall);
        cpus.push_back(one.cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    // A failed measurement sorts first: the median fails only when most of them did.
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// Google Benchmark's runs first, then one line per goal; the goals are made after the runs, so
// that what they set up does not live beside the runs' own. "--ratios_only" skips the runs;
// "--goal=<text>" measures only the goals whose name holds that text (to profile one of them).
inline int RunAndReport(int argc, char** argv, const std::function<std::vector<Goal>()>& makeGoals)
{
    bool ratiosOnly = false;
    std::string_view only;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--ratios_only") ratiosOnly = true;
        else if (arg.rfind("--goal=", 0) == 0) only = arg.substr(7);
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (!ratiosOnly) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int failed = 0;
    for (const Goal& goal : makeGoals()) {
        if (!only.empty() && std::string_view(goal.name).find(only) == std::string_view::npos) continue;
        const Ratios ratio = MedianRatio(goal);
        if (ratio.wall < 0) {
            std::printf("%s %s failed\n", goal.line, goal.name);
            ++failed;
        } else {
            std::printf("%s %s %.3f\n", goal.line, goal.name, ratio.wall);
            if (goal.cpu && ratio.cpu >= 0) std::printf("CPU %s %.3f\n", goal.name, ratio.cpu);
        }
        std::fflush(stdout);
    }
    std::fflush(stdout);
    return failed ? 1 : 0;
}

}  // namespace benchratio
