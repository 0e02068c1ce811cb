// Large replies read whole through the driver's VISA-COM session, as one string and not parsed:
// a 4 MB definite-length block, a reply of 1,000,000 numbers and blocks of 4 to 256 KB, over the
// raw socket and over VXI-11, each against a bare C++ raw-socket read of the same bytes from the
// same simulated instrument in the same loop. The goal lines (bench/README.md) hold each against
// its bare read; goals: the 4 MB block at most 1.15 times it over the raw socket and 1.5 times over
// VXI-11, the numbers 1.10 and 1.3 times, the 4-256 KB blocks over VXI-11 2 times. A VXI-11 query
// is two calls where the raw socket has one exchange, so each VXI-11 row also gets a FLOOR line:
// the same query written by hand over VXI-11 against the same bare read.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchratio.h"

#include "bench/benchreplies.h"
#include "bench/benchsides.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

using benchreplies::Block;
using benchsides::BareSide;
using benchsides::BareVxi11Side;
using benchsides::DriverSide;

std::string Numbers()
{
    std::string text;
    text.reserve(10'000'000);
    char number[32];
    for (int i = 0; i < 1'000'000; ++i) {
        int n = std::snprintf(number, sizeof number, i ? ",%.4f" : "%.4f", 1.0 + i * 1e-4);
        text.append(number, static_cast<size_t>(n));
    }
    return text;
}

const std::string& Reply(int kind)
{
    static const std::string block = Block(4u << 20);
    static const std::string numbers = Numbers();
    return kind == 0 ? block : numbers;
}

// Argument 0: which reply (0 the block, 1 the numbers); argument 1: the driver's transport (0 the
// raw socket, 1 VXI-11). The bare side always reads the raw socket.
void BM_LargeReply_Ratio(benchmark::State& state)
{
    const std::string& reply = Reply(static_cast<int>(state.range(0)));
    const bool overVxi11 = state.range(1) == 1;
    tdcsim::TcpInstrument tcp;
    tdcsim::Vxi11Instrument vxi11;
    tcp.Logic().ScriptReply("DATA?", reply);
    vxi11.Logic().ScriptReply("DATA?", reply);
    visa::Vxi11Transport::SetPortmapperPortForTesting(vxi11.Port());
    {
        DriverSide driver(overVxi11 ? vxi11.ResourceName() : tcp.ResourceName());
        BareSide bare(tcp.Port());
        if (!driver.ok || !bare.ok) {
            state.SkipWithError("could not open the connections");
        } else {
            std::string driverReply, bareReply;
            benchsides::Ratio(
                state, [&] { return driver.Query("DATA?", driverReply) && driverReply.size() == reply.size(); },
                [&] { return bare.Query("DATA?\n", reply.size() + 1, bareReply); });
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
        }
    }
    visa::Vxi11Transport::SetPortmapperPortForTesting(0);
}

}  // namespace

BENCHMARK(BM_LargeReply_Ratio)
    ->ArgNames({"numbers", "vxi11"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

namespace {

// The replies of the goals, each under a query of its own.
struct GoalReply {
    const char* name;
    std::string query;
    std::string reply;
    bool overVxi11;
    int batch;
};

std::vector<GoalReply> GoalReplies()
{
    std::vector<GoalReply> rows = {
        {"largereply_block_socket", "DATA?", Reply(0), false, 5},
        {"largereply_block_vxi11", "DATA?", Reply(0), true, 5},
        {"largereply_numbers_socket", "NUMB?", Reply(1), false, 3},
        {"largereply_numbers_vxi11", "NUMB?", Reply(1), true, 3},
    };
    for (size_t kb : {4, 16, 64, 256})
        rows.push_back({nullptr, "BLK" + std::to_string(kb) + "?", Block(kb << 10), true, static_cast<int>(800 / kb)});
    return rows;
}

// The instruments and the three connections the goals share; the connections close first.
struct Rig {
    tdcsim::TcpInstrument tcp;
    tdcsim::Vxi11Instrument vxi11;
    std::unique_ptr<DriverSide> socketDriver;
    std::unique_ptr<DriverSide> vxi11Driver;
    std::unique_ptr<BareSide> bare;
    std::unique_ptr<BareVxi11Side> bareVxi11;
    std::string driverReply;
    std::string bareReply;
};

}  // namespace

int main(int argc, char** argv)
{
    // The simulated instrument allocates and frees each megabyte reply afresh. By default the C
    // library hands such blocks back to the kernel, so every exchange faults their pages in again,
    // which on a virtual machine costs more than the transfer and hides the driver's own share of
    // the time on both sides of each ratio. Kept, they are reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    static const char* const kSizedNames[] = {"largereply_vxi11_4k", "largereply_vxi11_16k", "largereply_vxi11_64k",
                                              "largereply_vxi11_256k"};
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<benchratio::Goal> {
        auto rig = std::make_shared<Rig>();
        std::vector<GoalReply> rows = GoalReplies();
        for (const GoalReply& row : rows) {
            rig->tcp.Logic().ScriptReply(row.query, row.reply);
            rig->vxi11.Logic().ScriptReply(row.query, row.reply);
        }
        visa::Vxi11Transport::SetPortmapperPortForTesting(rig->vxi11.Port());
        rig->socketDriver = std::make_unique<DriverSide>(rig->tcp.ResourceName());
        rig->vxi11Driver = std::make_unique<DriverSide>(rig->vxi11.ResourceName());
        visa::Vxi11Transport::SetPortmapperPortForTesting(0);
        rig->bare = std::make_unique<BareSide>(rig->tcp.Port());
        rig->bareVxi11 = std::make_unique<BareVxi11Side>(rig->vxi11.Port());
        std::vector<benchratio::Goal> goals;
        size_t sized = 0;
        for (GoalReply& row : rows) {
            auto reply = std::make_shared<GoalReply>(std::move(row));
            DriverSide* driver = reply->overVxi11 ? rig->vxi11Driver.get() : rig->socketDriver.get();
            const char* name = reply->name ? reply->name : kSizedNames[sized++];
            auto bareRead = [rig, reply] {
                return rig->bare->ok && rig->bare->Query(reply->query + "\n", reply->reply.size() + 1, rig->bareReply);
            };
            goals.push_back({name,
                             [rig, reply, driver] {
                                 return driver->ok && driver->Query(reply->query, rig->driverReply) &&
                                        rig->driverReply.size() == reply->reply.size();
                             },
                             bareRead, reply->batch, true});
            if (reply->overVxi11)
                goals.push_back({name,
                                 [rig, reply] {
                                     return rig->bareVxi11->ok && rig->bareVxi11->Query(reply->query + "\n",
                                                                                        reply->reply.size() + 1,
                                                                                        rig->driverReply);
                                 },
                                 bareRead, reply->batch, false, "FLOOR"});
        }
        return goals;
    });
}
