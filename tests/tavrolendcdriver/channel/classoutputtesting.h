#pragma once
// The class-compliant output against the simulated instrument: a call of IIviDCPwrOutput on one
// channel, the messages the instrument receives for it (the status poll's "*ESR?" left out) and
// the number of post-write pauses it makes.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/tavrolendcdriver/channel/wirecase.h"
#include "tests/tavrolendcdriver/root/rootinstrument.h"

namespace classoutputtesting {

using namespace roottesting;
using Output = IIviDCPwrOutput;

struct SequenceCase {
    const char* name;
    int channel;
    std::function<HRESULT(Output*)> call;
    Wire wire;
    int pauses;
};

inline CComPtr<Output> ClassOutput(ITavrolenDC* root, int number) { return Channel<Output>(root, number); }

// The messages received since the last call, without the status poll's.
inline Wire Received(tdcsim::InstrumentLogic& logic)
{
    Wire wire;
    for (const std::string& message : logic.Received())
        if (message != "*ESR?") wire.push_back(message);
    logic.ClearReceived();
    return wire;
}

class ClassOutputTest : public InstrumentTest {
protected:
    // Runs the cases in order; each must succeed, send exactly its messages and pause its number
    // of times; at the end the instrument has no error queued (every header was one it knows).
    void RunSequences(std::span<const SequenceCase> cases)
    {
        for (const SequenceCase& c : cases) {
            SCOPED_TRACE(c.name);
            CComPtr<Output> output = ClassOutput(root, c.channel);
            ASSERT_TRUE(output);
            instrument.Logic().ClearReceived();
            const uint64_t before = Slept();
            EXPECT_EQ(c.call(output), S_OK) << TakeErrorDescription();
            EXPECT_EQ(ReceivedAfter(c.wire.size()), c.wire);
            EXPECT_EQ(Slept() - before, 100u * c.pauses);
        }
        EXPECT_EQ(instrument.Logic().Handle(":SYST:ERR:NEXT?"), std::optional<std::string>("0,\"No error\""));
    }
    // What the instrument received, once it has read at least `count` messages (a write has no
    // reply to wait for).
    Wire ReceivedAfter(size_t count)
    {
        instrument.Logic().AwaitReceived(count);
        return Received(instrument.Logic());
    }
};

// A getter that must read `want`.
template <class V>
std::function<HRESULT(Output*)> Reads(HRESULT (Output::*member)(V*), V want)
{
    return [=](Output* output) {
        V value{};
        const HRESULT hr = (output->*member)(&value);
        return Expect(hr, value, want);
    };
}

}  // namespace classoutputtesting
