// The heap a large read holds at its peak: the session's QueryString over the raw socket into a new
// string, as heap bytes per reply byte (the program's operator new counts the blocks of the reading
// thread: tests/heapcount.h), for a 4 MB definite-length block and for 4 MB of numbers without a
// block header, whose length nothing announces. Goals (bench/README.md): at most 1.25 each, the
// reply itself and a bounded slack. Each FLOOR line is a bare read of the same bytes into a new
// string, which holds the reply and its terminator alone. A new string starts with the room of the
// session's last reply; "FIRST peak_bytes_per_reply_byte_text" is the text's read on a session
// that has read nothing before, which has only what comes to go by. Its heap count cannot fall below
// about 2: the string made once the length is known is counted whole when it is made, while the
// bytes gathered before it are still held. What the process holds in memory is less, since the
// string's pages are taken only as the bytes are copied in and each piece is given back once copied:
// "FIRST resident_peak_bytes_per_reply_byte_text" is the growth of the process's resident memory
// at its highest during that read (the kernel's high-water mark, set back just before it), every
// thread's blocks and the C library's heap included, per reply byte.
// "peak_bytes_per_reply_byte_text_<sequence>" is the same figure for the long reads of a sequence of
// lengths (bench/benchsequences.h: "vary64", "alternate", "grow1"; the row above is "same"), each on a
// session of its own that reads the calls of its sequence in turn; the short reads between the long
// ones of "alternate" are read but not measured. The program links the
// framework with the installed runtime, and the instrument runs as a program of its own, so that
// none of its blocks count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchinstrumentprocess.h"
#include "bench/benchratio.h"
#include "bench/benchreplies.h"
#include "bench/benchsequences.h"
#include "bench/benchsides.h"
#include "tests/heapcount.h"

namespace {

// Heap bytes per reply byte at the peak of one read into a new string; negative when it failed.
template <class Read>
double PeakPerReplyByte(size_t replySize, Read read)
{
    bool ok = false;
    const long long peak = PeakHeapDuring([&] {
        std::string fresh;
        ok = read(fresh) && fresh.size() >= replySize;
    });
    return ok ? static_cast<double>(peak) / static_cast<double>(replySize) : -1;
}

// A figure of this process's memory from /proc/self/status, in KB; -1 when it cannot be read.
long long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    constexpr size_t kSize = 4u << 20;
    const size_t blockSize = benchreplies::BlockLength(kSize);
    // Before any thread: the instrument is forked.
    benchinstrument::InstrumentProcess instrument(
        {{"DATA?", "block:" + std::to_string(kSize)},
         {"TEXT?", "numbers:" + std::to_string(kSize)},
         {benchsequences::kShortQuery, "numbers:" + std::to_string(benchsequences::kShortReply - 1)}});
    double firstText = -1;
    double firstResident = -1;
    {
        benchsides::DriverSide fresh(instrument.SocketResource());
        // The kernel's high-water mark of resident memory starts again from what is resident now.
        const bool markReset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
        const long long before = StatusKb("VmRSS:");
        firstText = PeakPerReplyByte(kSize, [&](std::string& reply) {
            return instrument.ok && fresh.ok && fresh.Query("TEXT?", reply);
        });
        const long long highest = StatusKb("VmHWM:");
        if (markReset && before >= 0 && highest >= 0 && firstText >= 0)
            firstResident = static_cast<double>(highest - before) * 1024.0 / static_cast<double>(kSize);
    }
    benchsides::DriverSide driver(instrument.SocketResource());
    benchsides::BareSide bare(instrument.tcpPort);
    auto driverRow = [&](const char* query, size_t size) {
        return [&, query, size] {
            return PeakPerReplyByte(size, [&](std::string& fresh) {
                return instrument.ok && driver.ok && driver.Query(query, fresh);
            });
        };
    };
    auto bareRow = [&](const char* query, size_t size) {
        return [&, query, size] {
            return PeakPerReplyByte(size, [&](std::string& fresh) {
                return instrument.ok && bare.ok && bare.Query(std::string(query) + "\n", size + 1, fresh);
            });
        };
    };
    // A sequence's long text reads, on a session of its own; the figure is the next long read's.
    std::vector<std::string> names;
    names.reserve(std::size(benchsequences::kSequences));
    auto sequenceRow = [&](benchsequences::Sequence sequence) {
        struct Run {
            Run(const std::string& resource, benchsequences::Sequence sequence)
                : driver(resource), calls(sequence, "TEXT?", [](size_t more) { return kSize + more + 1; })
            {
            }
            benchsides::DriverSide driver;
            benchsequences::CallsOf calls;
        };
        auto run = std::make_shared<Run>(instrument.SocketResource(), sequence);
        return [&instrument, run]() -> double {
            if (!instrument.ok || !run->driver.ok) return -1;
            for (;;) {
                const benchsequences::Call& call = run->calls.Next();
                // The query as the session sends it: its own terminator is added.
                const std::string query = call.command.substr(0, call.command.size() - 1);
                if (call.isLong)
                    return PeakPerReplyByte(call.size - 1, [&](std::string& reply) { return run->driver.Query(query, reply); });
                std::string reply;
                if (!run->driver.Query(query, reply)) return -1;
            }
        };
    };
    const int status = benchratio::RunAndReport(argc, argv, [&]() -> std::vector<benchratio::Goal> {
        std::vector<benchratio::Goal> goals{
            {.name = "peak_bytes_per_reply_byte", .figure = driverRow("DATA?", blockSize)},
            {.name = "peak_bytes_per_reply_byte", .line = "FLOOR", .figure = bareRow("DATA?", blockSize)},
            {.name = "peak_bytes_per_reply_byte_text", .figure = driverRow("TEXT?", kSize)},
            {.name = "peak_bytes_per_reply_byte_text", .line = "FLOOR", .figure = bareRow("TEXT?", kSize)}};
        for (const auto& [sequence, name] : benchsequences::kSequences) {
            if (sequence == benchsequences::Sequence::Same) continue;
            names.push_back(std::string("peak_bytes_per_reply_byte_text_") + name);
            goals.push_back({.name = names.back().c_str(), .figure = sequenceRow(sequence)});
        }
        return goals;
    });
    if (firstText < 0) std::printf("FIRST peak_bytes_per_reply_byte_text failed\n");
    else std::printf("FIRST peak_bytes_per_reply_byte_text %.3f\n", firstText);
    if (firstResident < 0) std::printf("FIRST resident_peak_bytes_per_reply_byte_text failed\n");
    else std::printf("FIRST resident_peak_bytes_per_reply_byte_text %.3f\n", firstResident);
    return status;
}
