// The class-compliant output against the simulated instrument: the exact messages of each member,
// in order, with the inner members' pauses; the trigger source's refusals; the calibration
// maximums; and what the members do while simulating.
#include "tests/tavrolendcdriver/channel/classoutputtesting.h"

namespace {

using namespace classoutputtesting;

// Checks which messages the class output sends for its members and what it answers. The tables
// pair a call with its expected messages and pause count, and RunSequences plays them in order
// against one instrument, so a read can check what an earlier row wrote. Other tests call the
// members directly to check refusals, their error texts and the protection sequences on several
// models. The tests on the simulated fixture cover the same interface without expecting any
// messages. A test that needs another model closes the root before it connects again.
class ClassOutputWire : public ClassOutputTest {
protected:
    void SetUp() override { Connect(); }
};

HRESULT SetSource(Output* o, IviDCPwrTriggerSourceEnum source) { return o->put_TriggerSource(source); }

// In order: each query reads back what the writes before it stored.
const SequenceCase kSequences[] = {
    {"VoltageLevelPositive", 2, [](Output* o) { return o->put_VoltageLevel(12.5); },
     {"OUTP2:ISOL 0", "OUTP2:POL NORM", "SOUR2:VOLT 12.5"}, 3},
    {"VoltageLevelRead", 2, Reads(&Output::get_VoltageLevel, 12.5), {"SOUR2:VOLT?"}, 0},
    {"VoltageLevelNegative", 1, [](Output* o) { return o->put_VoltageLevel(-5.0); },
     {"OUTP1:ISOL 0", "OUTP1:POL INV", "SOUR1:VOLT -5"}, 3},
    {"VoltageLevelZero", 3, [](Output* o) { return o->put_VoltageLevel(0.0); }, {"OUTP3:ISOL 0", "SOUR3:VOLT 0"}, 2},
    {"CurrentLimit", 2, [](Output* o) { return o->put_CurrentLimit(1.5); }, {"SOUR2:CURR 1.5"}, 1},
    {"CurrentLimitRead", 2, Reads(&Output::get_CurrentLimit, 1.5), {"SOUR2:CURR?"}, 0},
    {"ConfigureCurrentLimitTrip", 1,
     [](Output* o) { return o->ConfigureCurrentLimit(IviDCPwrCurrentLimitTrip, 2.5); },
     {"OUTP1:PROT:FOLD 2", "SOUR1:CURR 2.5"}, 2},
    {"CurrentLimitBehaviorTrip", 1, Reads(&Output::get_CurrentLimitBehavior, IviDCPwrCurrentLimitTrip),
     {"OUTP1:PROT:FOLD?"}, 0},
    {"CurrentLimitBehaviorRegulate", 1,
     [](Output* o) { return o->put_CurrentLimitBehavior(IviDCPwrCurrentLimitRegulate); }, {"OUTP1:PROT:FOLD 0"}, 1},
    {"CurrentLimitBehaviorRegulateRead", 1, Reads(&Output::get_CurrentLimitBehavior, IviDCPwrCurrentLimitRegulate),
     {"OUTP1:PROT:FOLD?"}, 0},
    {"RangeCurrent", 4, [](Output* o) { return o->ConfigureRange(IviDCPwrRangeCurrent, 3.0); }, {"SOUR4:CURR:LIM 3"}, 1},
    {"RangeVoltage", 4, [](Output* o) { return o->ConfigureRange(IviDCPwrRangeVoltage, 30.0); }, {"SOUR4:VOLT:LIM 30"}, 1},
    {"MeasureVoltage", 2, [](Output* o) {
         // 12.25 is the reply the test scripts for MEAS2:VOLT? before it runs the table. It
         // differs from the 12.5 programmed in the first row, so reading the programmed level by
         // mistake would show.
         double v = 0;
         const HRESULT hr = o->Measure(IviDCPwrMeasurementVoltage, &v);
             return Expect(hr, v, 12.25);
     },
     {"MEAS2:VOLT?"}, 0},
    {"MeasureCurrent", 2, [](Output* o) {
         double v = 0;
         const HRESULT hr = o->Measure(IviDCPwrMeasurementCurrent, &v);
             return Expect(hr, v, 1.25);
     },
     {"MEAS2:CURR?"}, 0},
    {"Enabled", 2, [](Output* o) { return o->put_Enabled(VARIANT_TRUE); }, {"OUTP2:STAT 1"}, 1},
    {"EnabledRead", 2, Reads(&Output::get_Enabled, VARIANT_TRUE), {"OUTP2:STAT?"}, 0},
    {"OVPLimit", 2, [](Output* o) { return o->put_OVPLimit(20.0); }, {"SOUR2:VOLT:PROT 20"}, 1},
    {"OVPLimitRead", 2, Reads(&Output::get_OVPLimit, 20.0), {"SOUR2:VOLT:PROT?"}, 0},
    {"OVPEnabled", 2, [](Output* o) { return o->put_OVPEnabled(VARIANT_TRUE); }, {"SOUR2:VOLT:PROT:STAT 1"}, 0},
    {"OVPEnabledRead", 2, Reads(&Output::get_OVPEnabled, VARIANT_TRUE), {"SOUR2:VOLT:PROT:STAT?"}, 0},
    // The software trigger (the initial source): the triggered levels alone.
    {"TriggeredVoltageBySoftware", 1, [](Output* o) { return o->put_TriggeredVoltageLevel(7.0); },
     {"SOUR1:VOLT:TRIG 7"}, 1},
    {"TriggeredVoltageBySoftwareRead", 1, Reads(&Output::get_TriggeredVoltageLevel, 7.0), {"SOUR1:VOLT:TRIG?"}, 0},
    {"TriggeredCurrentBySoftware", 1, [](Output* o) { return o->put_TriggeredCurrentLimit(0.5); },
     {"SOUR1:CURR:TRIG 0.5"}, 1},
    {"TriggeredCurrentBySoftwareRead", 1, Reads(&Output::get_TriggeredCurrentLimit, 0.5), {"SOUR1:CURR:TRIG?"}, 0},
    // The immediate trigger: the levels themselves, the voltage through the whole level sequence.
    {"SourceImmediate", 1, [](Output* o) { return SetSource(o, IviDCPwrTriggerSourceImmediate); }, {}, 0},
    {"TriggeredVoltageImmediate", 1, [](Output* o) { return o->put_TriggeredVoltageLevel(8.0); },
     {"OUTP1:ISOL 0", "OUTP1:POL NORM", "SOUR1:VOLT 8"}, 3},
    {"TriggeredVoltageImmediateRead", 1, Reads(&Output::get_TriggeredVoltageLevel, 8.0), {"SOUR1:VOLT?"}, 0},
    {"TriggeredCurrentImmediate", 1, [](Output* o) { return o->put_TriggeredCurrentLimit(0.75); },
     {"SOUR1:CURR 0.75"}, 1},
    {"TriggeredCurrentImmediateRead", 1, Reads(&Output::get_TriggeredCurrentLimit, 0.75), {"SOUR1:CURR?"}, 0},
    {"SourceRead", 1, Reads(&Output::get_TriggerSource, IviDCPwrTriggerSourceImmediate), {}, 0},
    // Every step succeeds: exactly the full sequences, the amplitude re-written as read.
    {"ConfigureOVP", 2, [](Output* o) { return o->ConfigureOVP(VARIANT_TRUE, 33.0); },
     {"SOUR2:VOLT:PROT 33", "SOUR2:VOLT?", "SOUR2:VOLT 12.5", "SOUR2:VOLT:PROT:STAT 1"}, 2},
    {"ResetOutputProtection", 2, [](Output* o) { return o->ResetOutputProtection(); },
     {"OUTP2:STAT 0", "OUTP2:PROT:FOLD 0", "*CLS", "STAT2:PROT:EVEN?", "SOUR2:VOLT:PROT:STAT 0", "SOUR2:VOLT?",
      "SOUR2:VOLT 12.5", "OUTP2:STAT 1"},
     5},
};

TEST_F(ClassOutputWire, SendsTheInnerMembersCommandsInOrder)
{
    instrument.Logic().ScriptReply("MEAS2:VOLT?", "12.25");
    instrument.Logic().ScriptReply("MEAS2:CURR?", "1.25");
    // The pause count is not the message count: queries make no pause, and neither does the
    // protection enable. ResetOutputProtection sends eight messages but pauses five times, as its
    // two queries and the enable add nothing; ConfigureOVP likewise sends four and pauses twice.
    RunSequences(kSequences);
}

// The maximums come from the calibration members, whatever the other setting passed.
TEST_F(ClassOutputWire, MaximumsComeFromTheCalibrationMembers)
{
    // 60 is the voltage rating and 8.5 the current rating, kept different so that a swapped query
    // would show.
    instrument.Logic().WithCalibration([](tdcsim::CalibrationMemory& memory) { memory.SetRatings(60.0, 8.5); });
    const SequenceCase cases[] = {
        {"CurrentMaxAtOneLevel", 3, [](Output* o) {
             double v = 0;
             const HRESULT hr = o->QueryCurrentLimitMax(1.0, &v);
             return Expect(hr, v, 8.5);
         },
         {"CAL3:MOD:CURR?"}, 0},
        {"CurrentMaxAtAnother", 3, [](Output* o) {
             double v = 0;
             // Even a level of -1e9 gives the same query and the same 8.5, so the argument is
             // neither refused nor sent.
             const HRESULT hr = o->QueryCurrentLimitMax(-1e9, &v);
             return Expect(hr, v, 8.5);
         },
         {"CAL3:MOD:CURR?"}, 0},
        {"VoltageMax", 3, [](Output* o) {
             double v = 0;
             const HRESULT hr = o->QueryVoltageLevelMax(2.0, &v);
             return Expect(hr, v, 60.0);
         },
         {"CAL3:MOD:VOLT?"}, 0},
    };
    RunSequences(cases);
}

// The refusals leave the stored source as it was and send nothing.
TEST_F(ClassOutputWire, TriggerSourceRefusalsKeepTheStoredValue)
{
    CComPtr<Output> output = ClassOutput(root, 5);
    // The immediate source is not the initial one, which is the software trigger, so a refusal
    // that put the setting back to its start would show below.
    ASSERT_EQ(output->put_TriggerSource(IviDCPwrTriggerSourceImmediate), S_OK);
    struct Refusal {
        LONG value;
        HRESULT result;
        std::string description;
    };
    const std::string unsupported = "TavrolenDC: Does not support this class-compliant feature: Enumeration value '";
    // A value the enumeration names but the driver does not support gives message 11 with the
    // enumerator's name; a value outside the enumeration gives message 8 with the number. 20 and
    // 21 lie on either side of its upper end, and -1 is below its lower end.
    const Refusal refusals[] = {
        {1, MessageResult(11), unsupported + "IviDCPwrTriggerSourceExternal' passed as the value for parameter 'val' in method 'put_TriggerSource'."},
        {3, MessageResult(11), unsupported + "IviDCPwrTriggerSourceTTL0' passed as the value for parameter 'val' in method 'put_TriggerSource'."},
        {20, MessageResult(11), unsupported + "IviDCPwrTriggerSourceRTSI6' passed as the value for parameter 'val' in method 'put_TriggerSource'."},
        {21, MessageResult(8), "TavrolenDC: Invalid value '21' for method 'put_TriggerSource', parameter 'val'."},
        {-1, MessageResult(8), "TavrolenDC: Invalid value '-1' for method 'put_TriggerSource', parameter 'val'."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(output->put_TriggerSource(static_cast<IviDCPwrTriggerSourceEnum>(r.value)), r.result);
        EXPECT_EQ(TakeErrorDescription(), r.description);
        IviDCPwrTriggerSourceEnum source = IviDCPwrTriggerSourceExternal;
        EXPECT_EQ(output->get_TriggerSource(&source), S_OK);
        EXPECT_EQ(source, IviDCPwrTriggerSourceImmediate);
    }
    // The log is not cleared earlier in this test, so this also covers the accepted put and the
    // reads back: setting or reading the source sends nothing.
    EXPECT_EQ(Received(instrument.Logic()), Wire{});
}

// A bad class enumeration is refused by name, before anything is sent, with range checking off
// and while simulating too.
void ExpectEnumerationRefusals(IIviDCPwrOutput* output)
{
    // Starts nonzero, so the 0 checked after the refused Measure shows that the output is written
    // even when the call fails.
    double value = 1;
    EXPECT_EQ(output->ConfigureRange(static_cast<IviDCPwrRangeTypeEnum>(2), 1.0), MessageResult(8));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '2' for method 'ConfigureRange', parameter 'RangeType'.");
    EXPECT_EQ(output->Measure(static_cast<IviDCPwrMeasurementTypeEnum>(-1), &value), MessageResult(8));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '-1' for method 'Measure', parameter 'MeasurementType'.");
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(output->put_CurrentLimitBehavior(static_cast<IviDCPwrCurrentLimitBehaviorEnum>(5)), MessageResult(8));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '5' for method 'put_CurrentLimitBehavior', parameter 'val'.");
    // The behavior goes through put_CurrentLimitBehavior before the limit is set, so the error
    // names that method and its parameter 'val', and the limit is not sent either.
    EXPECT_EQ(output->ConfigureCurrentLimit(static_cast<IviDCPwrCurrentLimitBehaviorEnum>(2), 1.0), MessageResult(8));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '2' for method 'put_CurrentLimitBehavior', parameter 'val'.");
}

TEST_F(ClassOutputWire, BadEnumerationsAreRefusedBeforeAnythingIsSent)
{
    // With range checking off, the refusals cannot come from it: the enumeration check does not
    // depend on that setting.
    ASSERT_EQ(QueryAs<IIviDriverOperation>(root)->put_RangeCheck(VARIANT_FALSE), S_OK);
    ExpectEnumerationRefusals(ClassOutput(root, 2));
    EXPECT_EQ(Received(instrument.Logic()), Wire{});
}

TEST_F(SimulatedRoot, ClassOutputRefusesBadEnumerationsWhileSimulating) { ExpectEnumerationRefusals(Channel<IIviDCPwrOutput>(root, 2)); }

// While simulating: the protection members succeed without a call, the getters answer 0, false and
// regulate; the others answer as their inner members do while simulating.
TEST_F(SimulatedRoot, ClassOutputWhileSimulating)
{
    CComPtr<IIviDCPwrOutput> output = Channel<IIviDCPwrOutput>(root, 2);
    // The variables start away from the expected answers, 1 where 0 is expected and trip where
    // regulate is, so a getter that writes nothing fails.
    double number = 1;
    VARIANT_BOOL flag = VARIANT_TRUE;
    IviDCPwrCurrentLimitBehaviorEnum behavior = IviDCPwrCurrentLimitTrip;
    // The put succeeds but is not remembered: trip goes in and regulate comes back, just as 20
    // goes in and 0 comes back for the limit below.
    EXPECT_EQ(output->put_CurrentLimitBehavior(IviDCPwrCurrentLimitTrip), S_OK);
    EXPECT_EQ(output->get_CurrentLimitBehavior(&behavior), S_OK);
    EXPECT_EQ(behavior, IviDCPwrCurrentLimitRegulate);
    EXPECT_EQ(output->put_OVPLimit(20), S_OK);
    EXPECT_EQ(output->get_OVPLimit(&number), S_OK);
    EXPECT_EQ(number, 0.0);
    EXPECT_EQ(output->put_OVPEnabled(VARIANT_TRUE), S_OK);
    EXPECT_EQ(output->get_OVPEnabled(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // The flag is false after the check before, so true has to come from this getter, although
    // nothing in this test switched the output on.
    EXPECT_EQ(output->get_Enabled(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(output->put_VoltageLevel(5), S_OK);
    EXPECT_EQ(output->ConfigureOVP(VARIANT_TRUE, 10), S_OK);
    EXPECT_EQ(output->ResetOutputProtection(), S_OK);
    number = 1;
    EXPECT_EQ(output->QueryCurrentLimitMax(3, &number), S_OK);
    EXPECT_EQ(number, 0.0);
    // None of these calls pauses, the two protection sequences included, whereas QueryState sleeps
    // through its polling even while simulating.
    EXPECT_EQ(Slept(), 0u);
}

// The protection sequences on each kind of model: where the model lacks the protection enable
// (the multi-output models), that step is left out and the rest runs, the output switched on
// last; the result is S_OK, against the instrument and while simulating. The single members that
// only set or read the enable still refuse it against the instrument.
struct ModelSequences {
    const char* model;
    Wire configureOVP;
    Wire reset;
};

// The first two models differ from TVN40-15 only by the missing SOUR2:VOLT:PROT:STAT messages:
// three messages instead of four to configure, seven instead of eight to reset. The 4.5 is the
// amplitude the test sets beforehand, read and written back.
const ModelSequences kModelSequences[] = {
    {"BKF",
     {"SOUR2:VOLT:PROT 9", "SOUR2:VOLT?", "SOUR2:VOLT 4.5"},
     {"OUTP2:STAT 0", "OUTP2:PROT:FOLD 0", "*CLS", "STAT2:PROT:EVEN?", "SOUR2:VOLT?", "SOUR2:VOLT 4.5",
      "OUTP2:STAT 1"}},
    {"BKW",
     {"SOUR2:VOLT:PROT 9", "SOUR2:VOLT?", "SOUR2:VOLT 4.5"},
     {"OUTP2:STAT 0", "OUTP2:PROT:FOLD 0", "*CLS", "STAT2:PROT:EVEN?", "SOUR2:VOLT?", "SOUR2:VOLT 4.5",
      "OUTP2:STAT 1"}},
    {"TVN40-15",
     {"SOUR2:VOLT:PROT 9", "SOUR2:VOLT?", "SOUR2:VOLT 4.5", "SOUR2:VOLT:PROT:STAT 1"},
     {"OUTP2:STAT 0", "OUTP2:PROT:FOLD 0", "*CLS", "STAT2:PROT:EVEN?", "SOUR2:VOLT:PROT:STAT 0", "SOUR2:VOLT?",
      "SOUR2:VOLT 4.5", "OUTP2:STAT 1"}},
};

TEST_F(ClassOutputWire, AStepTheModelLacksIsLeftOut)
{
    for (const ModelSequences& m : kModelSequences) {
        SCOPED_TRACE(m.model);
        // The fixture has already connected, and each round ends initialized for simulation, so
        // the root is closed before the next model is connected.
        root->Close();
        Connect(m.model);
        instrument.Logic().Handle("SOUR2:VOLT 4.5");
        // The output starts off, so the "1" checked after the reset shows that the reset switched
        // it on.
        instrument.Logic().Handle("OUTP2:STAT 0");
        instrument.Logic().ClearReceived();
        CComPtr<Output> output = ClassOutput(root, 2);
        EXPECT_EQ(output->ConfigureOVP(VARIANT_TRUE, 9.0), S_OK) << TakeErrorDescription();
        // Both sequences end in a write, which has no reply, so the check first waits until the
        // instrument has read the expected number of messages.
        EXPECT_EQ(ReceivedAfter(m.configureOVP.size()), m.configureOVP);
        EXPECT_EQ(output->ResetOutputProtection(), S_OK) << TakeErrorDescription();
        EXPECT_EQ(ReceivedAfter(m.reset.size()), m.reset);
        EXPECT_EQ(instrument.Logic().Setting("OUTP2:STAT"), std::optional<std::string>("1"));
        EXPECT_EQ(instrument.Logic().Handle(":SYST:ERR:NEXT?"), std::optional<std::string>("0,\"No error\""));
        // Empties the log of the instrument checks, so that the empty log after the simulated
        // calls speaks for those calls alone.
        instrument.Logic().ClearReceived();

        root->Close();
        ASSERT_EQ(Initialize(root, "x", std::string("Simulate=true, DriverSetup=Model=") + m.model), S_OK);
        output = ClassOutput(root, 2);
        EXPECT_EQ(output->ConfigureOVP(VARIANT_TRUE, 9.0), S_OK) << TakeErrorDescription();
        EXPECT_EQ(output->ResetOutputProtection(), S_OK) << TakeErrorDescription();
        EXPECT_EQ(Received(instrument.Logic()), Wire{});
    }
}

TEST_F(ClassOutputWire, TheProtectionEnableAloneIsRefusedWhereTheModelLacksIt)
{
    root->Close();
    Connect("BKW");
    CComPtr<Output> output = ClassOutput(root, 2);
    const std::string refused = "TavrolenDC: Instrument model does not support this feature: put_ProtectionEnabled.";
    // Called alone, the missing feature is an error, and the text names the inner member
    // put_ProtectionEnabled rather than put_OVPEnabled. Inside ConfigureOVP the same step is
    // skipped and the result is S_OK.
    EXPECT_EQ(output->put_OVPEnabled(VARIANT_TRUE), MessageResult(47));
    EXPECT_EQ(TakeErrorDescription(), refused);
    EXPECT_EQ(Received(instrument.Logic()), Wire{});

    // While simulating the class member sets nothing and succeeds.
    root->Close();
    ASSERT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Model=BKW"), S_OK);
    output = ClassOutput(root, 2);
    EXPECT_EQ(output->put_OVPEnabled(VARIANT_TRUE), S_OK);
    VARIANT_BOOL enabled = VARIANT_TRUE;
    EXPECT_EQ(output->get_OVPEnabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
}

}  // namespace
