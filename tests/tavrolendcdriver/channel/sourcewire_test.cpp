// The source, source-current and source-voltage interfaces against the simulated instrument over
// TCP: every member's exact text on the wire, whether it pauses, and what it reads back, in one
// table; then the failed write that still pauses and the reply that is no number.
#include "tests/tavrolendcdriver/channel/wirecase.h"

namespace {

using namespace roottesting;

using Source = ITavrolenDCChannelSource;
using Current = ITavrolenDCChannelSourceCurrent;
using Voltage = ITavrolenDCChannelSourceVoltage;

// In order: the queries read back what the writes before them stored in the instrument, or the
// replies the test scripts. A text read with "%$Bs" ends at the reply's first blank.
const WireCase kSourceWire[] = {
    {"Online", 2, Read(&Source::get_Online, VARIANT_TRUE), {"SOUR2:ONL?"}, false},
    {"Timeout", 2, Read(&Source::get_Timeout, VARIANT_FALSE), {"SOUR2:TIM?"}, false},
    {"Power", 2, Call(&Source::put_Power, 500), {"SOUR2:POW 500"}, true},
    {"PowerRead", 2, Read(&Source::get_Power, 500), {"SOUR2:POW?"}, false},
    {"PowerNegative", 3, Call(&Source::put_Power, -1), {"SOUR3:POW -1"}, true},
    {"PowerLimit", 2, Call(&Source::put_PowerLimit, 600), {"SOUR2:POW:LIM 600"}, false},
    {"PowerLimitRead", 2, Read(&Source::get_PowerLimit, 600), {"SOUR2:POW:LIM?"}, false},
    {"PowerMax", 1, Read(&Source::get_PowerMAX, 1500), {"SOUR1:POW:MAX?"}, false},

    {"CurrentClearTriggerMode", 1, Call(&Current::ClearTriggerMode), {"SOUR1:CURR:TRIG:CLE"}, true},
    {"CurrentRampAbort", 1, Call(&Current::RampAbort), {"SOUR1:CURR:RAMP:ABOR"}, true},
    {"CurrentQueryRampPauses", 1, Read(&Current::QueryRamp, 3), {"SOUR1:CURR:RAMP:ALL?"}, true},
    {"CurrentRegulationMode", 1, Read(&Current::RegulationMode, 2), {"SOUR1:CURR:MODE?"}, false},
    {"CurrentRampHTriggered", 1, Call(&Current::ConfigureRampHTriggered, 1.5, 4.0), {"SOUR1:CURR:RAMP:HTRIG 1.5 4"},
     false},
    {"CurrentRampTriggered", 1, Call(&Current::ConfigureRampTriggered, 2.5, 10.0), {"SOUR1:CURR:RAMP:TRIG 2.5 10"},
     false},
    {"CurrentRamp", 1, Call(&Current::ConfigureRamp, 2.5, 10.0), {"SOUR1:CURR:RAMP 2.5 10"}, false},
    {"CurrentAmplitude", 1, Call(&Current::put_Amplitude, 0.1), {"SOUR1:CURR 0.1"}, true},
    {"CurrentAmplitudeRead", 1, Read(&Current::get_Amplitude, 0.1), {"SOUR1:CURR?"}, false},
    {"CurrentAmplitudeNegative", 4, Call(&Current::put_Amplitude, -2.25), {"SOUR4:CURR -2.25"}, true},
    {"CurrentTriggeredAmplitudeExponent", 1, Call(&Current::put_TriggeredAmplitude, 0.000012),
     {"SOUR1:CURR:TRIG 1.2e-005"}, true},
    {"CurrentTriggeredAmplitudeRead", 1, Read(&Current::get_TriggeredAmplitude, 0.000012), {"SOUR1:CURR:TRIG?"},
     false},
    {"CurrentLimit", 1, Call(&Current::put_Limit, 5.0), {"SOUR1:CURR:LIM 5"}, true},
    {"CurrentLimitRead", 1, Read(&Current::get_Limit, 5.0), {"SOUR1:CURR:LIM?"}, false},
    {"CurrentProgramMode", 1, Call(&Current::put_ProgramMode, "EXT"), {"SOUR1:CURR:PROG EXT"}, false},
    {"CurrentProgramModeRead", 1, Read(&Current::get_ProgramMode, "EXT"), {"SOUR1:CURR:PROG?"}, false},
    {"CurrentProgramFsc", 1, Call(&Current::put_ProgramFSC, 10.0), {"SOUR1:CURR:PROG:FSC 10"}, false},
    {"CurrentProgramFscRead", 1, Read(&Current::get_ProgramFSC, 10.0), {"SOUR1:CURR:PROG:FSC?"}, false},
    {"CurrentProgramFscr", 1, Call(&Current::put_ProgramFSCR, 5000.0), {"SOUR1:CURR:PROG:FSCR 5000"}, false},
    {"CurrentProgramFscrRead", 1, Read(&Current::get_ProgramFSCR, 5000.0), {"SOUR1:CURR:PROG:FSCR?"}, false},
    {"CurrentRampQuery", 1, Read(&Current::get_ConfigureRampQuery, "1"), {"SOUR1:CURR:RAMP?"}, false},
    // The stored "1.5 4" comes back cut at its blank.
    {"CurrentRampHTriggeredQuery", 1, Read(&Current::get_ConfigureRampHTriggeredQuery, "1.5"),
     {"SOUR1:CURR:RAMP:HTRIG?"}, false},
    {"CurrentRampTriggeredQuery", 1, Read(&Current::get_ConfigureRampTriggeredQuery, "2.5,10"),
     {"SOUR1:CURR:RAMP:TRIG?"}, false},
    {"CurrentProgramSource", 1, Call(&Current::put_ProgramSource, "VOLT"), {"SOUR1:ANALOG:PROG:SOUR VOLT"}, false},
    {"CurrentProgramSourceRead", 1, Read(&Current::get_ProgramSource, "VOLT"), {"SOUR1:ANALOG:PROG:SOUR?"}, false},
    {"CurrentMonitorFsc", 1, Call(&Current::put_ProgramIMON_FSC, 10), {"SOUR1:CURR:MON:FSC 10"}, false},
    {"CurrentMonitorFscRead", 1, Read(&Current::get_ProgramIMON_FSC, 10), {"SOUR1:CURR:MON:FSC?"}, false},

    {"VoltageClearTriggerMode", 2, Call(&Voltage::ClearTriggerMode), {"SOUR2:VOLT:TRIG:CLE"}, true},
    {"VoltageRampAbort", 2, Call(&Voltage::RampAbort), {"SOUR2:VOLT:RAMP:ABOR"}, true},
    {"VoltageQueryRampPauses", 2, Read(&Voltage::QueryRamp, 1), {"SOUR2:VOLT:RAMP:ALL?"}, true},
    {"VoltageRamp", 1, Call(&Voltage::ConfigureRamp, 10.0, 2.0), {"SOUR1:VOLT:RAMP 10 2"}, false},
    {"VoltageRampHTriggered", 2, Call(&Voltage::ConfigureRampHTriggered, 3.25, 0.5), {"SOUR2:VOLT:RAMP:HTRIG 3.25 0.5"},
     false},
    {"VoltageRampTriggered", 2, Call(&Voltage::ConfigureRampTriggered, 7.0, 1.0), {"SOUR2:VOLT:RAMP:TRIG 7 1"}, false},
    {"VoltageProtectionEnabledQuery", 2, Read(&Voltage::ProtectionEnabledQuery, 0), {"SOUR2:VOLT:PROT:STAT?"}, false},
    {"VoltageAmplitude", 2, Call(&Voltage::put_Amplitude, 12.5), {"SOUR2:VOLT 12.5"}, true},
    {"VoltageAmplitudeRead", 2, Read(&Voltage::get_Amplitude, 12.5), {"SOUR2:VOLT?"}, false},
    {"VoltageTriggeredAmplitude", 2, Call(&Voltage::put_TriggeredAmplitude, 0.0), {"SOUR2:VOLT:TRIG 0"}, true},
    {"VoltageTriggeredAmplitudeRead", 2, Read(&Voltage::get_TriggeredAmplitude, 0.0), {"SOUR2:VOLT:TRIG?"}, false},
    {"VoltageLimit", 2, Call(&Voltage::put_Limit, 123456789012345678.0), {"SOUR2:VOLT:LIM 1.23456789012346e+017"},
     true},
    {"VoltageLimitRead", 2, Read(&Voltage::get_Limit, 1.23456789012346e+017), {"SOUR2:VOLT:LIM?"}, false},
    {"VoltageProtectionLevel", 2, Call(&Voltage::put_ProtectionLevel, 42.0), {"SOUR2:VOLT:PROT 42"}, true},
    {"VoltageProtectionLevelRead", 2, Read(&Voltage::get_ProtectionLevel, 42.0), {"SOUR2:VOLT:PROT?"}, false},
    {"VoltageProgramFsc", 2, Call(&Voltage::put_ProgramFSC, 5.0), {"SOUR2:VOLT:PROG:FSC 5"}, false},
    {"VoltageProgramFscRead", 2, Read(&Voltage::get_ProgramFSC, 5.0), {"SOUR2:VOLT:PROG:FSC?"}, false},
    {"VoltageProgramFscr", 2, Call(&Voltage::put_ProgramFSCR, 4000.5), {"SOUR2:VOLT:PROG:FSCR 4000.5"}, false},
    {"VoltageProgramFscrRead", 2, Read(&Voltage::get_ProgramFSCR, 4000.5), {"SOUR2:VOLT:PROG:FSCR?"}, false},
    {"VoltageMonitorFsc", 2, Call(&Voltage::put_ProgramVMON_FSC, 5), {"SOUR2:VOLT:MON:FSC 5"}, false},
    {"VoltageMonitorFscRead", 2, Read(&Voltage::get_ProgramVMON_FSC, 5), {"SOUR2:VOLT:MON:FSC?"}, false},
    // Any text goes out unchanged, even one the instrument does not know.
    {"VoltageProgramMode", 2, Call(&Voltage::put_ProgramMode, "SOMETHING"), {"SOUR2:VOLT:PROG SOMETHING"}, false},
    {"VoltageProgramModeRead", 2, Read(&Voltage::get_ProgramMode, "SOMETHING"), {"SOUR2:VOLT:PROG?"}, false},
    {"VoltageRampQuery", 2, Read(&Voltage::get_ConfigureRampQuery, "0"), {"SOUR2:VOLT:RAMP?"}, false},
    {"VoltageRampHTriggeredQuery", 2, Read(&Voltage::get_ConfigureRampHTriggeredQuery, "3.25"),
     {"SOUR2:VOLT:RAMP:HTRIG?"}, false},
    {"VoltageRampTriggeredQuery", 2, Read(&Voltage::get_ConfigureRampTriggeredQuery, "7"), {"SOUR2:VOLT:RAMP:TRIG?"},
     false},
    {"VoltageProgramSource", 2, Call(&Voltage::put_ProgramSource, "CURR"), {"SOUR2:ANALOG:PROG:SOUR CURR"}, false},
    {"VoltageProgramSourceRead", 2, Read(&Voltage::get_ProgramSource, "CURR"), {"SOUR2:ANALOG:PROG:SOUR?"}, false},
    // The one setting both sides share: the current side reads what the voltage side set.
    {"ProgramSourceIsShared", 2, Read(&Current::get_ProgramSource, "CURR"), {"SOUR2:ANALOG:PROG:SOUR?"}, false},
    {"VoltageProtectionTripped", 2, Read(&Voltage::get_ProtectionTripped, "TRIPPED"), {"SOUR2:VOLT:PROT:TRIP?"},
     false},
    {"VoltageProtectionEnabled", 31, Call(&Voltage::put_ProtectionEnabled, VARIANT_TRUE), {"SOUR31:VOLT:PROT:STAT 1"},
     false},
    {"VoltageProtectionEnabledRead", 31, Read(&Voltage::get_ProtectionEnabled, VARIANT_TRUE),
     {"SOUR31:VOLT:PROT:STAT?"}, false},
    {"VoltageProtectionEnabledNumber", 31, Read(&Voltage::ProtectionEnabledQuery, 1), {"SOUR31:VOLT:PROT:STAT?"},
     false},
};

using SourceWire = InstrumentTest;

// The queries read back what the writes before them stored, or these replies.
TEST_F(SourceWire, EachRowSendsItsCommandAndPausesAsItsRowSays)
{
    // Connects once for the whole table, as the default TVN40-15 and with no options, so the rows
    // share one session and one instrument. A read row can therefore depend on the write row above
    // it: "PowerRead" gets 500 only because "Power" has just stored it on channel 2. Moving a row,
    // or giving it another channel, can change what a later row reads.
    Connect();
    // Scripted answers for queries that should not simply echo an earlier write.
    // SOUR1:CURR:RAMP:TRIG? is among them although a row writes that setting: the stored "2.5 10"
    // would be cut to "2.5" at its blank, while "2.5,10" has no blank and comes back whole. The
    // "1" for ONL? and the "0" for TIM? must arrive as VARIANT_TRUE and VARIANT_FALSE. A write
    // whose header the instrument does not know shows up in RunTable's check after the last row,
    // so that failure names no row.
    RunTable(kSourceWire, {{"SOUR2:ONL?", "1"},
                           {"SOUR2:TIM?", "0"},
                           {"SOUR1:POW:MAX?", "1500"},
                           {"SOUR1:CURR:RAMP:ALL?", "3"},
                           {"SOUR1:CURR:MODE?", "2"},
                           {"SOUR1:CURR:RAMP?", "1"},
                           {"SOUR1:CURR:RAMP:TRIG?", "2.5,10"},
                           {"SOUR2:VOLT:RAMP:ALL?", "1"},
                           {"SOUR2:VOLT:PROT:TRIP?", "TRIPPED"}});
}

// The source, its current side and its voltage side are interfaces of the channel object itself,
// not objects of their own. The test proves this by COM identity, then by a write and a read
// through the voltage side, and last by asking for a side again once the driver is closed.
TEST_F(SourceWire, SourceGettersHandOutTheChannelsOwnSides)
{
    // The default options leave the status poll off, so the log checked below holds the amplitude
    // messages alone.
    Connect();
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 2);
    CComPtr<Source> source;
    // An ASSERT, because the lines below call through this pointer and would crash on null.
    ASSERT_EQ(channel->get_Source(&source), S_OK);
    CComPtr<Current> first;
    CComPtr<Current> second;
    CComPtr<Voltage> voltage;
    EXPECT_EQ(source->get_Current(&first), S_OK);
    EXPECT_EQ(source->get_Current(&second), S_OK);
    EXPECT_EQ(source->get_Voltage(&voltage), S_OK);
    // Asking twice must give the same interface pointer, so a caller may keep either one.
    EXPECT_EQ(first.p, second.p);
    // COM promises one fixed pointer per object only for IUnknown. Pointers to two different
    // interfaces of one object may differ, so both sides are asked for IUnknown before they are
    // compared.
    EXPECT_EQ(QueryAs<IUnknown>(first).p, QueryAs<IUnknown>(channel).p);
    EXPECT_EQ(QueryAs<IUnknown>(voltage).p, QueryAs<IUnknown>(channel).p);
    // Empties the log so that the comparison below sees just the two voltage messages, whatever
    // the getters above may have sent.
    instrument.Logic().ClearReceived();
    // The channel number reaches the wire through the side that was handed out: channel 2 gives
    // the prefix SOUR2, and 1.0 is written as "1", without a decimal point.
    EXPECT_EQ(voltage->put_Amplitude(1.0), S_OK);
    double volts = 0;
    EXPECT_EQ(voltage->get_Amplitude(&volts), S_OK);
    EXPECT_EQ(volts, 1.0);
    EXPECT_EQ(instrument.Logic().Received(), (std::vector<std::string>{"SOUR2:VOLT 1", "SOUR2:VOLT?"}));
    // They need no initialized driver.
    ASSERT_EQ(root->Close(), S_OK);
    // The source pointer taken before Close still holds a reference, so the channel object
    // outlives its session. Handing out a side needs just the object, which is why get_Voltage
    // still succeeds here.
    CComPtr<Voltage> detached;
    EXPECT_EQ(source->get_Voltage(&detached), S_OK);
    EXPECT_TRUE(detached);
    // Gives the output a known value before the refused call. The check for 1.0 afterwards shows
    // that a call without a session leaves the caller's variable alone, unlike the unreadable
    // reply in the next test, which sets it to zero.
    volts = 1;
    // Message 12 is the answer to a call on a driver that is not initialized. Getting the side
    // worked, but using it needs the session.
    EXPECT_EQ(detached->get_Amplitude(&volts), MessageResult(12));
    EXPECT_EQ(volts, 1.0);
}

// A write that fails still pauses, then returns the failure; so does the query that pauses. A reply
// that is no number leaves the output at its zero.
TEST_F(SourceWire, FailedWritesStillPauseAndBadRepliesLeaveZero)
{
    // QueryInstrStatus=true makes the driver poll the instrument's error queue after a write.
    // Without it the errors pushed below would go unnoticed and the three writes would succeed.
    Connect("TVN40-15", "QueryInstrStatus=true");
    CComPtr<Voltage> voltage = Channel<Voltage>(root, 1);
    CComPtr<Source> source = Channel<Source>(root, 1);
    tdcsim::InstrumentLogic& logic = instrument.Logic();
    // The instrument refuses the value: the status poll after the write fails the call.
    uint64_t before = Slept();
    // The error is queued before the call, so the instrument need not judge the value itself: the
    // poll that follows the write finds this entry. One entry is pushed per call, since each
    // failure needs its own.
    logic.PushError(-222, "Data out of range");
    EXPECT_TRUE(FAILED(voltage->put_Amplitude(-12.5)));
    // Exactly one post-write pause of 100 ms on the fake clock, although the call failed.
    EXPECT_EQ(Slept() - before, 100u);
    TakeErrorDescription();
    logic.PushError(-222, "Data out of range");
    EXPECT_TRUE(FAILED(source->put_Power(-100)));
    // The starting point is not taken again, so this is the sum of two pausing writes: 100 + 100 =
    // 200.
    EXPECT_EQ(Slept() - before, 200u);
    TakeErrorDescription();
    logic.PushError(-222, "Data out of range");
    EXPECT_TRUE(FAILED(voltage->put_ProgramFSC(-1.0)));
    // Still 200. The table lists put_ProgramFSC as a member that does not pause, and a failure
    // must not add a pause to it.
    EXPECT_EQ(Slept() - before, 200u);
    TakeErrorDescription();

    // A reply that is no number.
    logic.ScriptReply("SOUR1:POW?", "lots");
    // Starts at 7, so that the zero checked below must have been written by the failed call.
    LONG watts = 7;
    EXPECT_TRUE(FAILED(source->get_Power(&watts)));
    EXPECT_EQ(watts, 0);
    TakeErrorDescription();

    // The instrument hangs up instead of answering the query that pauses.
    tdcsim::Fault hangUp;
    // The connection is closed in place of an answer. This case comes last because nothing after
    // it can count on the connection.
    hangUp.kind = tdcsim::Fault::Kind::CloseEarly;
    instrument.QueueFault(hangUp);
    // Takes a new starting point, so the 200 ms of the writes above do not count in the next
    // check.
    before = Slept();
    LONG ramping = 7;
    EXPECT_TRUE(FAILED(voltage->QueryRamp(&ramping)));
    // QueryRamp has its pause even when no answer arrives, the same 100 ms as in its table row.
    EXPECT_EQ(Slept() - before, 100u);
    TakeErrorDescription();
}

// On a model without it the protection enable is refused before anything is formatted, while the
// unconverted query of the same setting still goes out.
TEST_F(SourceWire, TheProtectionGateSendsNothing)
{
    // Connects as a BKW, a model for which both the protection enable's setter and its getter are
    // refused. The status poll stays off, so any message in the log comes from the calls
    // themselves.
    Connect("BKW");
    CComPtr<Voltage> voltage = Channel<Voltage>(root, 2);
    // Starts as VARIANT_TRUE so that the later VARIANT_FALSE proves the refused getter still
    // resets its output.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    // Message 47 reports a feature the model lacks, and its text names the member that was called.
    EXPECT_EQ(voltage->put_ProtectionEnabled(VARIANT_TRUE), MessageResult(47));
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Instrument model does not support this feature: put_ProtectionEnabled.");
    EXPECT_EQ(voltage->get_ProtectionEnabled(&enabled), MessageResult(47));
    EXPECT_EQ(enabled, VARIANT_FALSE);
    TakeErrorDescription();
    // Starts at 7, so the 0 below must come from the instrument's answer. This query returns the
    // number as a LONG and is not held back by the model.
    LONG number = 7;
    EXPECT_EQ(voltage->ProtectionEnabledQuery(&number), S_OK);
    EXPECT_EQ(number, 0);
    // The log runs from the end of Connect, so a single entry proves that neither refused call put
    // anything on the wire.
    EXPECT_EQ(instrument.Logic().Received(), std::vector<std::string>{"SOUR2:VOLT:PROT:STAT?"});
}

}  // namespace
