// The output state: the protection condition polled until it shows a state (pauses on the fake
// clock), the over-current event, the unregulated comparison, and the states nothing is read for.
#include "tests/tavrolendcdriver/channel/classoutputtesting.h"

namespace {

using namespace classoutputtesting;

// Checks QueryState on channel 2 of the class output. Each test scripts or refuses the
// instrument's replies and hands a state to ExpectState, which compares the result, the flag, the
// messages read and the time slept on the fake clock. A scripted reply stays in force across
// calls, while each Refuse is used up by one message, so the order of set-up and checks within a
// test matters. The last test uses the simulated fixture and calls QueryState directly.
class ClassOutputState : public ClassOutputTest {
protected:
    void SetUp() override { Connect("TVN40-15", "QueryInstrStatus=true"); }

    // The state's answer and result, checking what was read and how long it paused.
    void ExpectState(LONG state, VARIANT_BOOL want, HRESULT result, const Wire& wire, uint64_t sleptMs)
    {
        SCOPED_TRACE(state);
        CComPtr<Output> output = ClassOutput(root, 2);
        instrument.Logic().ClearReceived();
        const uint64_t before = Slept();
        // The flag starts as the opposite of the expected answer, so a call that leaves it
        // unwritten fails, also where an error result is expected.
        VARIANT_BOOL in = want == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
        EXPECT_EQ(output->QueryState(static_cast<IviDCPwrOutputStateEnum>(state), &in), result) << TakeErrorDescription();
        EXPECT_EQ(in, want);
        EXPECT_EQ(Received(instrument.Logic()), wire);
        EXPECT_EQ(Slept() - before, sleptMs);
    }
};

Wire ConditionReads(int count) { return Wire(count, "STAT2:PROT:COND?"); }

TEST_F(ClassOutputState, TheConditionBitsOnceTheInstrumentSettled)
{
    struct Case {
        const char* condition;
        LONG state;
        VARIANT_BOOL want;
    };
    // A nonzero condition ends the polling even without the bit asked for: "4" holds neither bit 0
    // nor bit 1, yet one read without a pause gives false. With "3" both bits are set and constant
    // voltage still answers true.
    const Case cases[] = {
        {"1", IviDCPwrOutputConstantVoltage, VARIANT_TRUE},
        {"1", IviDCPwrOutputConstantCurrent, VARIANT_FALSE},
        {"2", IviDCPwrOutputConstantCurrent, VARIANT_TRUE},
        {"2", IviDCPwrOutputConstantVoltage, VARIANT_FALSE},
        {"3", IviDCPwrOutputConstantVoltage, VARIANT_TRUE},
        {"4", IviDCPwrOutputConstantCurrent, VARIANT_FALSE},
    };
    for (const Case& c : cases) {
        instrument.Logic().ScriptReply("STAT2:PROT:COND?", c.condition);
        ExpectState(c.state, c.want, S_OK, ConditionReads(1), 0);
    }
}

TEST_F(ClassOutputState, PollsEighteenTimesWhenTheInstrumentNeverSettles)
{
    // The pauses lie between the reads, not after the last: 18 reads make 17 pauses of 100 ms,
    // hence 1700. Running out of reads is no error.
    instrument.Logic().ScriptReply("STAT2:PROT:COND?", "0");
    ExpectState(IviDCPwrOutputConstantVoltage, VARIANT_FALSE, S_OK, ConditionReads(18), 1700);
    ExpectState(IviDCPwrOutputConstantCurrent, VARIANT_FALSE, S_OK, ConditionReads(18), 1700);
}

// A failed read counts as not settled; the result is the last read's.
TEST_F(ClassOutputState, AFailedReadKeepsPolling)
{
    instrument.Logic().ScriptReply("STAT2:PROT:COND?", "2");
    for (int i = 0; i < 3; ++i) instrument.Logic().Refuse("STAT2:PROT:COND?");
    // Three refused reads and a fourth that answers "2" make four reads and three pauses of 100
    // ms.
    ExpectState(IviDCPwrOutputConstantCurrent, VARIANT_TRUE, S_OK, ConditionReads(4), 300);
    for (int i = 0; i < 18; ++i) instrument.Logic().Refuse("STAT2:PROT:COND?");
    ExpectState(IviDCPwrOutputConstantCurrent, VARIANT_FALSE, MessageResult(3), ConditionReads(18), 1700);
}

TEST_F(ClassOutputState, OverCurrentIsTheProtectionEventsBitSix)
{
    // 64 is bit 6 alone, 191 is 255 - 64, so the other seven bits without it, and 255 is all
    // eight. One read decides, without polling.
    for (auto [event, want] : {std::pair{"64", VARIANT_TRUE}, std::pair{"191", VARIANT_FALSE}, std::pair{"255", VARIANT_TRUE}}) {
        instrument.Logic().ScriptReply("STAT2:PROT:EVEN?", event);
        ExpectState(IviDCPwrOutputOverCurrent, want, S_OK, Wire{"STAT2:PROT:EVEN?"}, 0);
    }
}

// Unregulated: programmed above measured, voltage first; the current only when the voltage is.
TEST_F(ClassOutputState, UnregulatedComparesProgrammedWithMeasured)
{
    const Wire both = {"MEAS2:VOLT?", "SOUR2:VOLT?", "MEAS2:CURR?", "SOUR2:CURR?"};
    const Wire voltageOnly = {"MEAS2:VOLT?", "SOUR2:VOLT?"};
    struct Case {
        const char* measuredV;
        const char* programmedV;
        const char* measuredI;
        const char* programmedI;
        VARIANT_BOOL want;
        const Wire* wire;
    };
    // The comparison is strict: measured 2 against programmed 2 gives false after all four reads,
    // and 10 against 10 gives false after the two voltage reads.
    const Case cases[] = {
        {"9.5", "10", "1", "2", VARIANT_TRUE, &both},
        {"9.5", "10", "2", "2", VARIANT_FALSE, &both},
        {"10", "10", "1", "2", VARIANT_FALSE, &voltageOnly},
        {"11", "10", "1", "2", VARIANT_FALSE, &voltageOnly},
    };
    for (const Case& c : cases) {
        instrument.Logic().ScriptReply("MEAS2:VOLT?", c.measuredV);
        instrument.Logic().ScriptReply("SOUR2:VOLT?", c.programmedV);
        instrument.Logic().ScriptReply("MEAS2:CURR?", c.measuredI);
        instrument.Logic().ScriptReply("SOUR2:CURR?", c.programmedI);
        ExpectState(IviDCPwrOutputUnregulated, c.want, S_OK, *c.wire, 0);
    }
    // The first failed read ends it.
    instrument.Logic().Refuse("SOUR2:VOLT?");
    // Unlike the condition poll, a refused read here is not tried again, and its error becomes the
    // result.
    ExpectState(IviDCPwrOutputUnregulated, VARIANT_FALSE, MessageResult(3), voltageOnly, 0);
}

TEST_F(ClassOutputState, OtherStatesReadNothing)
{
    // 5 and -1 lie outside the enumeration and still succeed with false, whereas Measure and
    // ConfigureRange refuse a bad value.
    for (LONG state : {LONG{IviDCPwrOutputOverVoltage}, LONG{5}, LONG{-1}}) ExpectState(state, VARIANT_FALSE, S_OK, Wire{}, 0);
}

// While simulating the condition reads 0: every read and pause is made, and the answer is false.
TEST_F(SimulatedRoot, QueryStatePollsInFullWhileSimulating)
{
    CComPtr<IIviDCPwrOutput> output = Channel<IIviDCPwrOutput>(root, 2);
    VARIANT_BOOL in = VARIANT_TRUE;
    EXPECT_EQ(output->QueryState(IviDCPwrOutputConstantVoltage, &in), S_OK);
    EXPECT_EQ(in, VARIANT_FALSE);
    EXPECT_EQ(Slept(), 1700u);
    in = VARIANT_TRUE;
    EXPECT_EQ(output->QueryState(IviDCPwrOutputUnregulated, &in), S_OK);
    EXPECT_EQ(in, VARIANT_FALSE);
}

}  // namespace
