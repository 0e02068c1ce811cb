#pragma once
// The two sides the I/O benchmarks hold against each other: the driver's VISA-COM session, set up
// as the root sets up a LAN or serial resource, and the same exchange written by hand on a bare
// loopback socket. Ratio() alternates two exchanges in one loop, so that machine load falls on both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/benchbare.h"
#include "dfw/shared/dfwenumformatter.h"
#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "tavrolendcdriver/errorreporter.h"

namespace benchsides {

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

class DriverSide {
public:
    // Serial lines end their messages with a carriage return.
    explicit DriverSide(const std::string& resource, const char* terminator = "\n")
    {
        ok = SUCCEEDED(session.Initialize(resource, &poller, &reporter, &enums)) &&
             SUCCEEDED(session.SetTimeout(10000)) && SUCCEEDED(session.SetAttribute(0x3FFF0016, false)) &&
             SUCCEEDED(session.SetAttribute(0x3FFF0038, false));
        // LAN resources: no delay on the connection.
        if (ok && resource.rfind("TCPIP", 0) == 0) ok = SUCCEEDED(session.SetAttribute(0x3FFF019A, true));
        session.SetReadTerminator(terminator);
        session.SetWriteTerminator(terminator);
    }
    ~DriverSide() { session.Close(); }
    bool RoundTrip(double& value) { return session.QueryNumber("VOLT?", &value, true, kIoKeepTimeout) == S_OK; }
    bool SetTimeout(LONG ms) { return SUCCEEDED(session.SetTimeout(ms)); }
    // One whole reply as one string, not parsed.
    bool Query(const std::string& command, std::string& reply)
    {
        return session.QueryString(command, reply, kIoKeepTimeout) == S_OK;
    }

    bool ok = false;

private:
    NoCallContext context;
    CTavrolenDCErrorReporter reporter{&context};
    NoPoll poller;
    NoEnums enums;
    CVisaComSession session;
};

// Runs `first` and `second` in turn in each iteration and reports their mean times and the
// ratio first / second.
template <class First, class Second>
void Ratio(benchmark::State& state, First first, Second second)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration firstTime{};
    Clock::duration secondTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!first()) return state.SkipWithError("the driver's exchange failed");
        auto t1 = Clock::now();
        if (!second()) return state.SkipWithError("the bare exchange failed");
        auto t2 = Clock::now();
        firstTime += t1 - t0;
        secondTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["driver_us"] = std::chrono::duration<double, std::micro>(firstTime).count() / n;
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(secondTime).count() / n;
    state.counters["ratio"] =
        std::chrono::duration<double>(firstTime).count() / std::chrono::duration<double>(secondTime).count();
}

}  // namespace benchsides
