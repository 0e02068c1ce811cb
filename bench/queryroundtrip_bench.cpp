// A number query round trip through the driver's VISA-COM session (QueryNumber: the formatted
// buffer, the raw socket transport, the number scanner) against a bare C++ request and reply over
// a loopback socket to the same simulated instrument. The ratio benchmark alternates the two in one
// loop and prints driver time / bare time; goal: at most 1.15. The same query also runs through
// the driver's session to the instrument over VXI-11 and over a serial line (a pseudo-terminal).
// Over VXI-11 a query is two calls (a write and a read), so its ratio is taken against two bare
// round trips, with the driver and the instruments on different cores and all on one core; goal:
// at most 1.2. The raw socket's ratio is taken the same two ways against one bare round trip.
// The goal line "RATIO query_number_one_core" (bench/README.md) holds the raw-socket query against
// one bare round trip with the driver and the instrument on whatever cores the program was given
// (run under `taskset -c <one core>`: both share it); goal: at most 1.10. Its FLOOR line holds the
// bare round trip with the driver's look for stale bytes before each command (one system call)
// against the same bare round trip. BM_QueryAfterFailure times the query that follows a failed one
// (a reply that does not parse) on an instrument that answers at once, over a raw socket
// (argument 0) and a serial line (argument 1), at a time-out of 200 ms.
#include <pthread.h>
#include <sched.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchratio.h"

#include "bench/benchsides.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

using benchsides::BareSide;
using benchsides::DriverSide;

tdcsim::TcpInstrument& Instrument()
{
    static tdcsim::TcpInstrument instrument;
    static const bool set = [] { return instrument.Logic().Handle("VOLT 12.5"), true; }();
    (void)set;
    return instrument;
}

template <class Side>
void RunRoundTrips(benchmark::State& state, Side& side)
{
    if (!side.ok) return state.SkipWithError("could not open the connection");
    double value = 0;
    for (auto _ : state) {
        if (!side.RoundTrip(value)) return state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(value);
    }
}

void BM_QueryNumber_DriverSession(benchmark::State& state)
{
    DriverSide side(Instrument().ResourceName());
    RunRoundTrips(state, side);
}

void BM_QueryNumber_BareSocket(benchmark::State& state)
{
    BareSide side(Instrument().Port());
    RunRoundTrips(state, side);
}

// Both sides in one loop, so that machine load falls on both alike.
void BM_QueryNumber_Ratio(benchmark::State& state)
{
    DriverSide driver(Instrument().ResourceName());
    BareSide bare(Instrument().Port());
    if (!driver.ok || !bare.ok) return state.SkipWithError("could not open the connections");
    double value = 0;
    benchsides::Ratio(state, [&] { return driver.RoundTrip(value); }, [&] { return bare.RoundTrip(value); });
}

// The n-th core of those the program may run on (taskset's choice), -1 when there are fewer.
int AllowedCore(const cpu_set_t& allowed, int n)
{
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed) && n-- == 0) return core;
    return -1;
}

bool PinTo(int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return core >= 0 && ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

// The driver's query against bare round trips, the instruments' threads on one core and the
// driver on another (argument 0) or all on one core (argument 1), both among the cores the
// program was given. The instruments start on the instrument core, since threads inherit their
// creator's cores.
template <class Driver, class Bare>
void PinnedRatio(benchmark::State& state, Driver makeDriverSide, Bare bareExchange)
{
    cpu_set_t before;
    ::pthread_getaffinity_np(::pthread_self(), sizeof before, &before);
    const bool oneCore = state.range(0) == 1;
    const int driverCore = AllowedCore(before, 0);
    const int instrumentCore = oneCore ? driverCore : AllowedCore(before, 1);
    if (instrumentCore < 0) return state.SkipWithError("one core only");
    if (!PinTo(instrumentCore)) return state.SkipWithError("cannot choose cores");
    auto vxi11 = std::make_unique<tdcsim::Vxi11Instrument>();
    auto tcp = std::make_unique<tdcsim::TcpInstrument>();
    PinTo(driverCore);
    vxi11->Logic().Handle("VOLT 12.5");
    tcp->Logic().Handle("VOLT 12.5");
    visa::Vxi11Transport::SetPortmapperPortForTesting(vxi11->Port());
    {
        std::unique_ptr<DriverSide> driver = makeDriverSide(*vxi11, *tcp);
        BareSide bare(tcp->Port());
        if (!driver->ok || !bare.ok) {
            state.SkipWithError("could not open the connections");
        } else {
            double value = 0;
            benchsides::Ratio(state, [&] { return driver->RoundTrip(value); }, [&] { return bareExchange(bare, value); });
        }
    }
    visa::Vxi11Transport::SetPortmapperPortForTesting(0);
    ::pthread_setaffinity_np(::pthread_self(), sizeof before, &before);
}

// Over VXI-11 a query is two calls, so its ratio is taken against two bare round trips.
void BM_QueryNumber_Vxi11Ratio(benchmark::State& state)
{
    PinnedRatio(
        state,
        [](tdcsim::Vxi11Instrument& vxi11, tdcsim::TcpInstrument&) {
            return std::make_unique<DriverSide>(vxi11.ResourceName());
        },
        [](BareSide& bare, double& value) { return bare.RoundTrip(value) && bare.RoundTrip(value); });
}

// A sound query over a raw socket against one bare round trip to the same instrument.
void BM_QueryNumber_SocketRatio(benchmark::State& state)
{
    PinnedRatio(
        state,
        [](tdcsim::Vxi11Instrument&, tdcsim::TcpInstrument& tcp) {
            return std::make_unique<DriverSide>(tcp.ResourceName());
        },
        [](BareSide& bare, double& value) { return bare.RoundTrip(value); });
}

void BM_QueryNumber_DriverSessionVxi11(benchmark::State& state)
{
    tdcsim::Vxi11Instrument instrument;
    instrument.Logic().Handle("VOLT 12.5");
    visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.Port());
    {
        DriverSide side(instrument.ResourceName());
        RunRoundTrips(state, side);
    }
    visa::Vxi11Transport::SetPortmapperPortForTesting(0);
}

void BM_QueryNumber_DriverSessionPty(benchmark::State& state)
{
    tdcsim::PtyInstrument instrument;
    instrument.Logic().Handle("VOLT 12.5");
    DriverSide side(instrument.ResourceName(), "\r");
    RunRoundTrips(state, side);
}

// What the session does before its next command after a failed exchange, on a responsive
// instrument: only the query after the failure is timed.
void BM_QueryAfterFailure(benchmark::State& state)
{
    constexpr LONG kTimeoutMs = 200;
    const bool serial = state.range(0) == 1;
    std::unique_ptr<tdcsim::TcpInstrument> tcp;
    std::unique_ptr<tdcsim::PtyInstrument> pty;
    if (serial)
        pty = std::make_unique<tdcsim::PtyInstrument>();
    else
        tcp = std::make_unique<tdcsim::TcpInstrument>();
    tdcsim::InstrumentLogic& logic = serial ? pty->Logic() : tcp->Logic();
    tdcsim::ReplyFaults& replies = serial ? pty->Replies() : tcp->Replies();
    logic.Handle("VOLT 12.5");
    DriverSide side(serial ? pty->ResourceName() : tcp->ResourceName(), serial ? "\r" : "\n");
    if (!side.ok || !side.SetTimeout(kTimeoutMs)) return state.SkipWithError("could not open the connection");
    double value = 0;
    for (auto _ : state) {
        replies.Queue(tdcsim::ReplyFault::Garbled);
        if (side.RoundTrip(value)) return state.SkipWithError("the garbled reply was taken");
        const auto start = std::chrono::steady_clock::now();
        const bool ok = side.RoundTrip(value);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) return state.SkipWithError("the query after the failure failed");
    }
}

}  // namespace

BENCHMARK(BM_QueryAfterFailure)->Arg(0)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryNumber_DriverSessionVxi11);
BENCHMARK(BM_QueryNumber_DriverSessionPty);
BENCHMARK(BM_QueryNumber_DriverSession);
BENCHMARK(BM_QueryNumber_BareSocket);
BENCHMARK(BM_QueryNumber_Ratio);
BENCHMARK(BM_QueryNumber_Vxi11Ratio)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_QueryNumber_SocketRatio)->Arg(0)->Arg(1)->UseRealTime();

int main(int argc, char** argv)
{
    struct OneCore {
        tdcsim::TcpInstrument tcp;
        std::unique_ptr<DriverSide> driver;
        std::unique_ptr<BareSide> bare;
        double value = 0;
    };
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<benchratio::Goal> {
        // The instrument's threads inherit the program's cores.
        auto rig = std::make_shared<OneCore>();
        rig->tcp.Logic().Handle("VOLT 12.5");
        rig->driver = std::make_unique<DriverSide>(rig->tcp.ResourceName());
        rig->bare = std::make_unique<BareSide>(rig->tcp.Port());
        auto bare = [rig] { return rig->bare->ok && rig->bare->RoundTrip(rig->value); };
        return {{"query_number_one_core", [rig] { return rig->driver->ok && rig->driver->RoundTrip(rig->value); },
                 bare, 200, true},
                {"query_number_one_core", [rig] { return rig->bare->ok && rig->bare->RoundTripLooking(rig->value); },
                 bare, 200, true, "FLOOR"}};
    });
}
