#pragma once
// A goal measured against its anchor in one run: the two are timed in alternating batches, so that
// load on the machine falls on both alike, and the ratio of their times is taken five times; the
// median of the five is printed as "RATIO <name> <value>" after Google Benchmark's own output
// (a first pair of batches warms both sides up and is not counted).
// Goals that ask for it also get "CPU <name> <value>": the same median ratio of the processor time
// the whole program (every thread, the simulated instrument's included; user and system) spent on
// each side, which a loaded machine disturbs far less than the wall time of exchanges that wait
// for each other. A goal taken on the processor time prints that ratio as its RATIO line and the
// wall-time ratio as "WALL <name> <value>". A goal that is a figure of its own (not a ratio) prints
// the median of five of its figures.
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
    std::function<bool()> measured = {};  // false: the call failed, no figure
    std::function<bool()> anchor = {};
    int batch = 200;  // calls of each side in turn; fewer for calls that take milliseconds
    bool cpu = false;  // also the ratio of processor time
    // The line's first word: "RATIO" for a goal; "FLOOR" for the same ratio of a hand-written
    // exchange that does what the protocol or the driver's rules require, to show what any
    // implementation would reach.
    const char* line = "RATIO";
    // Untimed steps before each call of a side (a write and its pause before a timed read); when a
    // side has one, each of its calls is timed alone.
    std::function<bool()> beforeMeasured = {};
    std::function<bool()> beforeAnchor = {};
    // The goal is held on the processor time: its RATIO line is the CPU ratio.
    bool onCpu = false;
    // A figure of its own, in place of a ratio (negative: the measurement failed).
    std::function<double()> figure = {};
    // The time each of the five ratios is taken over; more for calls that take a pause first.
    double seconds = 0.3;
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

// Runs `count` calls of one side and adds their wall and processor time; false when a call or its
// untimed step failed.
inline bool TimeCalls(const std::function<bool()>& call, const std::function<bool()>& before, int count,
                      std::chrono::steady_clock::duration& wall, double& cpu)
{
    using Clock = std::chrono::steady_clock;
    const int rounds = before ? count : 1;
    const int callsPerRound = before ? 1 : count;
    for (int r = 0; r < rounds; ++r) {
        if (before && !before()) return false;
        const double c0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            if (!call()) return false;
        wall += Clock::now() - t0;
        cpu += ProcessCpuSeconds() - c0;
    }
    return true;
}

// measured / anchor over about `seconds` of alternating batches (at least one pair of them); negative
// values when a call failed.
inline Ratios OneRatio(const Goal& goal, double seconds)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration measured{}, anchor{};
    double measuredCpu = 0, anchorCpu = 0;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    do {
        if (!TimeCalls(goal.measured, goal.beforeMeasured, goal.batch, measured, measuredCpu) ||
            !TimeCalls(goal.anchor, goal.beforeAnchor, goal.batch, anchor, anchorCpu))
            return {};
    } while (Clock::now() < until);
    return {std::chrono::duration<double>(measured).count() / std::chrono::duration<double>(anchor).count(),
            anchorCpu > 0 ? measuredCpu / anchorCpu : -1};
}

inline Ratios MedianRatio(const Goal& goal, int repetitions = 5)
{
    // One pair of batches first, not counted: the first calls of a side fault its memory in.
    if (OneRatio(goal, 0).wall < 0) return {};
    std::vector<double> walls, cpus;
    for (int r = 0; r < repetitions; ++r) {
        const Ratios one = OneRatio(goal, goal.seconds);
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
        if (goal.figure) {
            std::vector<double> figures;
            for (int r = 0; r < 5; ++r) figures.push_back(goal.figure());
            std::sort(figures.begin(), figures.end());
            const double figure = figures[figures.size() / 2];
            if (figure < 0) {
                std::printf("%s %s failed\n", goal.line, goal.name);
                ++failed;
            } else {
                std::printf("%s %s %.3f\n", goal.line, goal.name, figure);
            }
            std::fflush(stdout);
            continue;
        }
        const Ratios ratio = MedianRatio(goal);
        if (ratio.wall < 0 || (goal.onCpu && ratio.cpu < 0)) {
            std::printf("%s %s failed\n", goal.line, goal.name);
            ++failed;
        } else if (goal.onCpu) {
            std::printf("%s %s %.3f\n", goal.line, goal.name, ratio.cpu);
            std::printf("WALL %s %.3f\n", goal.name, ratio.wall);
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
