// A number query round trip through the driver's VISA-COM session (QueryNumber: the formatted
// buffer, the raw socket transport, the number scanner) against a bare C++ request and reply over
// a loopback socket to the same simulated instrument. The ratio benchmark alternates the two in one
// loop and prints driver time / bare time; goal: at most 1.15. The same query also runs through
// the driver's session to the instrument over VXI-11 and over a serial line (a pseudo-terminal).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "dfw/core/dfwenumformatter.h"
#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "tavrolendcdriver/errorreporter.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

struct NoCallContext : ICallContextProvider {
    const CMethodIdentity* GetCallContext() override { return nullptr; }
};
struct NoPoll : IInstrErrorPoller {
    HRESULT PollInstrErrors() override { return S_OK; }
};
struct NoEnums : IEnumFormatter {
    HRESULT EnumToString(const char*, LONG, std::string*) override { return E_NOTIMPL; }
    HRESULT EnumFromString(const char*, const char*, LONG*) override { return E_NOTIMPL; }
    LONG GetMaxCommandLength(const char*) override { return 0; }
};

// The driver's session opened on the instrument and set up as the root sets up a LAN resource.
class DriverSide {
public:
    explicit DriverSide(const tdcsim::TcpInstrument& instrument) : DriverSide(instrument.ResourceName())
    {
        ok = ok && SUCCEEDED(session.SetAttribute(0x3FFF019A, true));
    }
    // Serial lines end their messages with a carriage return.
    explicit DriverSide(const std::string& resource, const char* terminator = "\n")
    {
        ok = SUCCEEDED(session.Initialize(resource, &poller, &reporter, &enums)) &&
             SUCCEEDED(session.SetTimeout(10000)) && SUCCEEDED(session.SetAttribute(0x3FFF0016, false)) &&
             SUCCEEDED(session.SetAttribute(0x3FFF0038, false));
        session.SetReadTerminator(terminator);
        session.SetWriteTerminator(terminator);
    }
    ~DriverSide() { session.Close(); }
    bool RoundTrip(double& value) { return session.QueryNumber("VOLT?", &value, true, -2) == S_OK; }

    bool ok = false;

private:
    NoCallContext context;
    CTavrolenDCErrorReporter reporter{&context};
    NoPoll poller;
    NoEnums enums;
    CVisaComSession session;
};

// The same exchange written by hand: one send, receive to the line feed, strtod.
class BareSide {
public:
    explicit BareSide(const tdcsim::TcpInstrument& instrument)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(instrument.Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~BareSide() { ::close(m_fd); }
    bool RoundTrip(double& value)
    {
        static const char request[] = "VOLT?\n";
        if (::send(m_fd, request, sizeof request - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request - 1))
            return false;
        m_reply.clear();
        char chunk[256];
        while (m_reply.empty() || m_reply.back() != '\n') {
            ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            m_reply.append(chunk, static_cast<size_t>(n));
        }
        value = std::strtod(m_reply.c_str(), nullptr);
        return true;
    }

    bool ok = false;

private:
    int m_fd = -1;
    std::string m_reply;
};

tdcsim::TcpInstrument& Instrument()
{
    static tdcsim::TcpInstrument instrument;
    static const bool set = [] { return instrument.Logic().Handle("VOLT 12.5"), true; }();
    (void)set;
    return instrument;
}

template <class Side>
void RunRoundTrips(benchmark::State& state)
{
    Side side(Instrument());
    if (!side.ok) return state.SkipWithError("could not open the connection");
    double value = 0;
    for (auto _ : state) {
        if (!side.RoundTrip(value)) return state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(value);
    }
}

void BM_QueryNumber_DriverSession(benchmark::State& state) { RunRoundTrips<DriverSide>(state); }
void BM_QueryNumber_BareSocket(benchmark::State& state) { RunRoundTrips<BareSide>(state); }

// Both sides in one loop, so that machine load falls on both alike.
void BM_QueryNumber_Ratio(benchmark::State& state)
{
    DriverSide driver(Instrument());
    BareSide bare(Instrument());
    if (!driver.ok || !bare.ok) return state.SkipWithError("could not open the connections");
    using Clock = std::chrono::steady_clock;
    Clock::duration driverTime{};
    Clock::duration bareTime{};
    double value = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!driver.RoundTrip(value)) return state.SkipWithError("driver round trip failed");
        auto t1 = Clock::now();
        if (!bare.RoundTrip(value)) return state.SkipWithError("bare round trip failed");
        auto t2 = Clock::now();
        driverTime += t1 - t0;
        bareTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["driver_us"] = std::chrono::duration<double, std::micro>(driverTime).count() / n;
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bareTime).count() / n;
    state.counters["ratio"] =
        std::chrono::duration<double>(driverTime).count() / std::chrono::duration<double>(bareTime).count();
}

void BM_QueryNumber_DriverSessionVxi11(benchmark::State& state)
{
    tdcsim::Vxi11Instrument instrument;
    instrument.Logic().Handle("VOLT 12.5");
    visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.Port());
    {
        DriverSide side(instrument.ResourceName());
        if (!side.ok) return state.SkipWithError("could not open the VXI-11 link");
        double value = 0;
        for (auto _ : state) {
            if (!side.RoundTrip(value)) return state.SkipWithError("round trip failed");
            benchmark::DoNotOptimize(value);
        }
    }
    visa::Vxi11Transport::SetPortmapperPortForTesting(0);
}

void BM_QueryNumber_DriverSessionPty(benchmark::State& state)
{
    tdcsim::PtyInstrument instrument;
    instrument.Logic().Handle("VOLT 12.5");
    DriverSide side(instrument.ResourceName(), "\r");
    if (!side.ok) return state.SkipWithError("could not open the serial line");
    double value = 0;
    for (auto _ : state) {
        if (!side.RoundTrip(value)) return state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(value);
    }
}

}  // namespace

BENCHMARK(BM_QueryNumber_DriverSessionVxi11);
BENCHMARK(BM_QueryNumber_DriverSessionPty);
BENCHMARK(BM_QueryNumber_DriverSession);
BENCHMARK(BM_QueryNumber_BareSocket);
BENCHMARK(BM_QueryNumber_Ratio);
