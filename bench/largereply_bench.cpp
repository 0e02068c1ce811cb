// Large replies read whole through the driver's VISA-COM session, as one string and not parsed:
// a 4 MB definite-length block and a reply of 1,000,000 numbers, over the raw socket and over
// VXI-11, each against a bare C++ raw-socket read of the same bytes from the same simulated
// instrument in the same loop. Goals: at most 1.3 times the bare read over the raw socket, at most
// 2 times it over VXI-11.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/benchsides.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

using benchsides::BareSide;
using benchsides::DriverSide;

// A definite-length block of 4 MB whose payload holds line feeds.
std::string Block()
{
    std::string payload(4u << 20, 'b');
    for (size_t i = 0; i < payload.size(); i += 97) payload[i] = '\n';
    return "#7" + std::to_string(payload.size()) + payload;
}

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
    static const std::string block = Block();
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
