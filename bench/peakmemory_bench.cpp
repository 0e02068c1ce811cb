// The heap a large read holds at its peak: the session's QueryString of a 4 MB definite-length block
// over the raw socket into a new string, as heap bytes per reply byte (the program's operator new
// counts the blocks of the reading thread: tests/heapcount.h). Goal (bench/README.md): at most 1.25,
// the reply itself and a bounded slack. Its FLOOR line is a bare read of the same bytes into a new
// string, which holds the reply and its terminator alone. The instrument runs in a process of its
// own, so that none of its blocks count.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/benchinstrumentprocess.h"
#include "bench/benchratio.h"
#include "bench/benchreplies.h"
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

}  // namespace

int main(int argc, char** argv)
{
    const std::string block = benchreplies::Block(4u << 20);
    // Before any thread: the child is forked.
    benchinstrument::InstrumentProcess instrument({{"DATA?", block}});
    benchsides::DriverSide driver(instrument.SocketResource());
    benchsides::BareSide bare(instrument.tcpPort);
    const size_t size = block.size();
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<benchratio::Goal> {
        return {{.name = "peak_bytes_per_reply_byte",
                 .figure =
                     [&] {
                         return PeakPerReplyByte(size, [&](std::string& fresh) {
                             return instrument.ok && driver.ok && driver.Query("DATA?", fresh);
                         });
                     }},
                {.name = "peak_bytes_per_reply_byte",
                 .line = "FLOOR",
                 .figure =
                     [&] {
                         return PeakPerReplyByte(size, [&](std::string& fresh) {
                             return instrument.ok && bare.ok && bare.Query("DATA?\n", size + 1, fresh);
                         });
                     }}};
    });
}
