#pragma once
// A table of channel calls against the simulated instrument: the messages each call puts on the
// wire and whether it pauses. Queries check what they read inside the call and fail with E_FAIL
// when it differs, so one column holds both the call and its answer.
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <cctype>
#include <initializer_list>
#include <utility>

#include "tests/instrument/tcpinstrument.h"
#include "tests/tavrolendcdriver/rootobject.h"

namespace roottesting {

struct WireCase {
    const char* name;
    int channel;
    std::function<HRESULT(ITavrolenDCChannel*)> call;
    std::vector<std::string> wire;  // the messages the instrument receives, in order
    bool pauses;
};

template <class I, class Call>
std::function<HRESULT(ITavrolenDCChannel*)> On(Call call)
{
    return [call](ITavrolenDCChannel* channel) { return call(QueryAs<I>(channel).p); };
}

template <class T>
HRESULT Expect(HRESULT hr, T got, T want)
{
    EXPECT_EQ(got, want);
    return SUCCEEDED(hr) && got == want ? hr : E_FAIL;
}

// An input as the member takes it: a text literal becomes a BSTR that lives to the end of the call.
inline CComBSTR Pass(const char* text) { return CComBSTR(text); }
template <class A>
A Pass(A value)
{
    return value;
}

// A call of one member with fixed inputs: Call(&ITavrolenDCChannelSource::put_Power, 500).
template <class I, class... P, class... A>
std::function<HRESULT(ITavrolenDCChannel*)> Call(HRESULT (I::*member)(P...), A... inputs)
{
    return [=](ITavrolenDCChannel* channel) { return (QueryAs<I>(channel).p->*member)(Pass(inputs)...); };
}

// A getter that must read `want`: Read(&ITavrolenDCChannelSource::get_Power, LONG{500}); a text
// getter compares the text it returns.
template <class I, class V, class W>
std::function<HRESULT(ITavrolenDCChannel*)> Read(HRESULT (I::*member)(V*), W want)
{
    return [=](ITavrolenDCChannel* channel) {
        if constexpr (std::is_same_v<V, BSTR>) {
            CComBSTR value;
            HRESULT hr = (QueryAs<I>(channel).p->*member)(&value);
            return Expect(hr, Text(value), std::string(want));
        } else {
            V value{};
            HRESULT hr = (QueryAs<I>(channel).p->*member)(&value);
            return Expect(hr, value, static_cast<V>(want));
        }
    };
}

// The first result of calls made in order (a braced list runs them left to right) that is not
// S_OK, or S_OK.
inline HRESULT FirstNotOk(std::initializer_list<HRESULT> results)
{
    for (HRESULT hr : results)
        if (hr != S_OK) return hr;
    return S_OK;
}

// Runs each case on its channel, with the instrument's log cleared before it: the call succeeds,
// the instrument receives exactly the case's messages, and the fake clock moved by one post-write
// pause or by none.
inline void RunWireCases(ITavrolenDC* root, tdcsim::InstrumentLogic& logic, std::span<const WireCase> cases,
                         const FakeClock& clock)
{
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<ITavrolenDCChannel> channel = Channel(root, c.channel);
        ASSERT_TRUE(channel);
        logic.ClearReceived();
        const uint64_t before = clock.SleptMilliseconds();
        EXPECT_EQ(c.call(channel), S_OK) << TakeErrorDescription();
        EXPECT_EQ(logic.AwaitReceived(c.wire.size()), c.wire);
        EXPECT_EQ(clock.SleptMilliseconds() - before, c.pauses ? 100u : 0u);
    }
}

// A root over the simulated instrument on a loopback socket.
class InstrumentTest : public RootTest {
protected:
    // Initializes against the instrument, which identifies itself as `model`.
    void Connect(const char* model = "TVN40-15", const char* options = "")
    {
        instrument.Logic().SetIdentity(std::string("Tavrolen Instruments,") + model + ",SN000003,1.00");
        ASSERT_EQ(Initialize(root, instrument.ResourceName(), options), S_OK) << TakeErrorDescription();
        instrument.Logic().ClearReceived();
    }
    // Scripts the replies, runs the table, and checks that every header sent was one the
    // instrument knows: an unknown one leaves a command error in its queue.
    void RunTable(std::span<const WireCase> cases, std::initializer_list<std::pair<const char*, const char*>> replies)
    {
        for (auto [query, reply] : replies) instrument.Logic().ScriptReply(query, reply);
        RunWireCases(root, instrument.Logic(), cases, clock.clock());
        EXPECT_EQ(instrument.Logic().Handle(":SYST:ERR:NEXT?"), std::optional<std::string>("0,\"No error\""));
    }

    tdcsim::TcpInstrument instrument;
};

// A gated call's result: S_OK where the model is allowed, else message 47 naming the member.
inline void ExpectGate(HRESULT hr, bool allowed, const char* member)
{
    if (allowed) {
        EXPECT_EQ(hr, S_OK) << member;
    } else {
        EXPECT_EQ(hr, MessageResult(47)) << member;
        EXPECT_EQ(TakeErrorDescription(),
                  std::string("TavrolenDC: Instrument model does not support this feature: ") + member + ".");
    }
}

// A test name made of a model name: its letters and digits, anything else as '_'.
template <class Info>
std::string ModelTestName(const Info& info)
{
    std::string name = info.param.model;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace roottesting
