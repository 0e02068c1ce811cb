// The first channel interfaces against the simulated instrument over TCP: the exact text each
// member puts on the wire, whether it pauses, what it reads back; then what each answers while
// simulating, the model gates over several models, and the simulated remote-inhibit cache.
#include "tests/tavrolendcdriver/channel/wirecase.h"

namespace {

using namespace roottesting;

using Output = ITavrolenDCChannelOutput;
using Measure = ITavrolenDCChannelMeasure;
using Status = ITavrolenDCChannelStatus;
using Trigger = ITavrolenDCChannelTrigger;
using System = ITavrolenDCChannelSystem;

// In order: the queries read back what the writes before them stored in the instrument, or the
// replies the test scripts.
const WireCase kWire[] = {
    {"OutputOn", 2, On<Output>([](Output* o) { return o->put_OutputEnabled(VARIANT_TRUE); }), {"OUTP2:STAT 1"}, true},
    {"OutputState", 2, On<Output>([](Output* o) {
         // In this table each getter starts from a value other than the one expected, here 0
         // against VARIANT_TRUE. A getter that returned S_OK without writing its output would
         // therefore fail its row.
         VARIANT_BOOL v = 0;
         HRESULT hr = o->get_OutputEnabled(&v);
         // VARIANT_TRUE is -1 while the instrument was sent a 1, so the getter has to convert the
         // reply and not just copy the number.
         return Expect(hr, v, VARIANT_TRUE);
     }),
     {"OUTP2:STAT?"}, false},
    {"PolarityInverted", 1, On<Output>([](Output* o) { return o->put_Polarity(TavrolenDCPolarityInverted); }),
     {"OUTP1:POL INV"}, true},
    {"PolarityRead", 1, On<Output>([](Output* o) {
         TavrolenDCPolarityEnum v = TavrolenDCPolarityNormal;
         HRESULT hr = o->get_Polarity(&v);
         // The row before sent INV, so this one also covers the way back from the instrument's
         // text to the enum.
         return Expect(hr, v, TavrolenDCPolarityInverted);
     }),
     {"OUTP1:POL?"}, false},
    {"IsolationRelayOff", 4, On<Output>([](Output* o) { return o->put_IsolationRelayEnabled(VARIANT_FALSE); }),
     {"OUTP4:ISOL 0"}, true},
    {"IsolationRelayRead", 4, On<Output>([](Output* o) {
         // Zero is the answer expected, so the start value has to be something else; -1 is
         // VARIANT_TRUE.
         VARIANT_BOOL v = -1;
         HRESULT hr = o->get_IsolationRelayEnabled(&v);
         // The braces give the expected value the same type as v, as LONG{5} and BYTE{255} do
         // further down.
         return Expect(hr, v, VARIANT_BOOL{0});
     }),
     {"OUTP4:ISOL?"}, false},
    {"Foldback", 1, On<Output>([](Output* o) { return o->put_ProtectionFoldbackMode(TavrolenDCFoldbackModeConstantCurrent); }),
     {"OUTP1:PROT:FOLD 2"}, true},
    {"FoldbackRead", 1, On<Output>([](Output* o) {
         TavrolenDCFoldbackModeEnum v = TavrolenDCFoldbackModeOff;
         HRESULT hr = o->get_ProtectionFoldbackMode(&v);
         // The constant travels as the number 2 in the row above and must come back as the same
         // enum value.
         return Expect(hr, v, TavrolenDCFoldbackModeConstantCurrent);
     }),
     {"OUTP1:PROT:FOLD?"}, false},
    {"ProtectionDelay", 1, On<Output>([](Output* o) { return o->put_ProtectionTimeDelay(0.125); }),
     {"OUTP1:PROT:DEL 0.125"}, true},
    {"ProtectionDelayRead", 1, On<Output>([](Output* o) {
         double v = 0;
         HRESULT hr = o->get_ProtectionTimeDelay(&v);
         // 0.125 is an exact binary fraction, as are 12.5, 1.5 and 3.75 below, so comparing
         // doubles for equality holds here without a tolerance.
         return Expect(hr, v, 0.125);
     }),
     {"OUTP1:PROT:DEL?"}, false},
    {"SenseOn", 3, On<Output>([](Output* o) { return o->put_SenseEnabled(VARIANT_TRUE); }), {"OUTP3:SENS 1"}, true},
    {"Tripped", 1, On<Output>([](Output* o) {
         // The CComBSTR owns the string that the getter hands out and frees it when the lambda
         // returns.
         CComBSTR v;
         HRESULT hr = o->get_Tripped(&v);
         // This reply is scripted in the test; no row writes it.
         return Expect(hr, Text(v), std::string("NONE"));
     }),
     {"OUTP1:TRIP?"}, false},
    {"RemoteInhibitOff", 1, On<Output>([](Output* o) { return o->put_RemoteInhibit(VARIANT_FALSE); }),
     {"OUTP1:REM:INHIBIT 0"}, false},
    {"RemoteInhibitRead", 1, On<Output>([](Output* o) {
         VARIANT_BOOL v = -1;
         HRESULT hr = o->get_RemoteInhibit(&v);
         return Expect(hr, v, VARIANT_BOOL{0});
     }),
     {"OUTP1:REM:INHIBIT?"}, false},
    {"VoltageAverageCount", 3, On<Measure>([](Measure* m) { return m->put_VoltageAverageCount(5); }),
     {"MEAS3:VOLT:AVE 5"}, true},
    {"VoltageAverageCountRead", 3, On<Measure>([](Measure* m) {
         LONG v = 0;
         HRESULT hr = m->get_VoltageAverageCount(&v);
         return Expect(hr, v, LONG{5});
     }),
     {"MEAS3:VOLT:AVE?"}, false},
    {"CurrentAverageCount", 1, On<Measure>([](Measure* m) { return m->put_CurrentAverageCount(1); }),
     {"MEAS1:CURR:AVE 1"}, true},
    {"MeasureVoltage", 2, On<Measure>([](Measure* m) {
         double v = 0;
         HRESULT hr = m->MeasureVoltage(&v);
         return Expect(hr, v, 12.5);
     }),
     {"MEAS2:VOLT?"}, false},
    {"MeasureCurrent", 2, On<Measure>([](Measure* m) {
         double v = 0;
         HRESULT hr = m->MeasureCurrent(&v);
         return Expect(hr, v, 1.5);
     }),
     {"MEAS2:CURR?"}, false},
    {"MeasurePower", 1, On<Measure>([](Measure* m) {
         double v = 0;
         HRESULT hr = m->MeasurePower(&v);
         return Expect(hr, v, 3.75);
     }),
     {"MEAS1:POW?"}, false},
    {"ProtectionEnable", 1, On<Status>([](Status* s) { return s->put_ProtectionEnable(255); }), {"STAT1:PROT:ENAB 255"},
     true},
    {"ProtectionEnableRead", 1, On<Status>([](Status* s) {
         BYTE v = 0;
         HRESULT hr = s->get_ProtectionEnable(&v);
         // 255 sets all eight bits. A conversion through a signed byte would turn it into -1, so
         // the largest value is the one worth reading back.
         return Expect(hr, v, BYTE{255});
     }),
     {"STAT1:PROT:ENAB?"}, false},
    {"ProtectionSelect", 2, On<Status>([](Status* s) { return s->put_ProtectionSelect(7); }), {"STAT2:PROT:SELE 7"}, true},
    {"ProtectionEvent", 1, On<Status>([](Status* s) {
         BYTE v = 0;
         HRESULT hr = s->get_ProtectionEvent(&v);
         return Expect(hr, v, BYTE{64});
     }),
     {"STAT1:PROT:EVEN?"}, false},
    {"ProtectionCondition", 1, On<Status>([](Status* s) {
         // The start value 9 makes the expected 0 visible as something the getter wrote.
         BYTE v = 9;
         HRESULT hr = s->get_ProtectionCondition(&v);
         return Expect(hr, v, BYTE{0});
     }),
     {"STAT1:PROT:COND?"}, false},
    {"Preset", 5, On<Status>([](Status* s) { return s->Preset(); }), {"STAT5:PRES"}, true},
    {"TriggerAbort", 1, On<Trigger>([](Trigger* t) { return t->Abort(); }), {"TRIG1:ABOR"}, true},
    {"TriggerRamp", 1, On<Trigger>([](Trigger* t) { return t->SendSoftwareTrigger(TavrolenDCTriggerTypeRamp); }),
     {"TRIG1:RAMP"}, false},
    {"TriggerVoltageAndCurrent", 31,
     On<Trigger>([](Trigger* t) { return t->SendSoftwareTrigger(TavrolenDCTriggerTypeVoltageAndCurrent); }),
     {"TRIG31:TYP 3"}, false},
    {"ServiceRequestEnable", 1, On<System>([](System* s) { return s->put_ServiceRequestEnableRegister(32); }),
     {"*SRE 32"}, true},
    {"ServiceRequestEnableRead", 2, On<System>([](System* s) {
         LONG v = 0;
         HRESULT hr = s->get_ServiceRequestEnableRegister(&v);
         // The value 32 was written through channel 1 and is read through channel 2. The command
         // carries no channel number, so the register belongs to the instrument and both channels
         // see the same one.
         return Expect(hr, v, LONG{32});
     }),
     {"*SRE?"}, false},
    {"StandardEventEnable", 2, On<System>([](System* s) { return s->put_StandardEventEnableRegister(-16); }),
     {"*ESE -16"}, true},
    {"Wait", 3, On<System>([](System* s) { return s->Wait(); }), {"*WAI3"}, true},
    {"ChannelIdentification", 3, On<System>([](System* s) {
         CComBSTR v;
         HRESULT hr = s->get_ChannelIdentification(&v);
         // Here the channel number is part of the header, *IDN3?, and the answer names channel 3.
         // The row below goes through the same channel but sends *IDN? without a number and gets
         // the identity of the whole instrument.
         return Expect(hr, Text(v), std::string("CH3"));
     }),
     {"*IDN3?"}, false},
    {"DeviceIdentification", 3, On<System>([](System* s) {
         CComBSTR v;
         HRESULT hr = s->get_DeviceIdentification(&v);
         return Expect(hr, Text(v), std::string("Tavrolen Instruments,TVN40-15,SN000001,1.00"));
     }),
     {"*IDN?"}, false},
    {"ErrorQueryWholeLine", 1, On<System>([](System* s) {
         CComBSTR v;
         HRESULT hr = s->ErrorQuery(&v);
         // The code, the comma and the quoted text come back as one string; the member does not
         // split them.
         return Expect(hr, Text(v), std::string("-222,\"Data out of range\""));
     }),
     {"SYST:ERR?"}, false},
    {"SelfTest", 1, On<System>([](System* s) {
         LONG v = 5;
         HRESULT hr = s->SelfTest(&v);
         return Expect(hr, v, LONG{0});
     }),
     {"*TST?"}, false},
    {"StatusByte", 1, On<System>([](System* s) {
         LONG v = 5;
         HRESULT hr = s->get_StatusByte(&v);
         return Expect(hr, v, LONG{0});
     }),
     {"*STB?"}, false},
    {"StandardEventRegister", 1, On<System>([](System* s) {
         LONG v = 5;
         HRESULT hr = s->get_StandardEventRegister(&v);
         return Expect(hr, v, LONG{0});
     }),
     {"*ESR?"}, false},
    {"Clear", 1, On<System>([](System* s) { return s->Clear(); }), {"*CLS"}, true},
    {"Reset", 2, On<System>([](System* s) { return s->Reset(); }), {"*RST"}, true},
};

class ChannelWire : public InstrumentTest {};

// The scripts must be set before the cases run, since the rows that read them do not set them up
// themselves.
TEST_F(ChannelWire, EachRowSendsItsCommandAndPausesAsItsRowSays)
{
    // Without a session no row can run, hence ASSERT. The default identity names the model
    // TVN40-15, which has put_SenseEnabled; under a model that lacks it, the SenseOn row would be
    // refused.
    ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK);
    tdcsim::InstrumentLogic& logic = instrument.Logic();
    // Scripts give known answers for values that no row writes first. The key is the query exactly
    // as the driver sends it, channel number included.
    logic.ScriptReply("OUTP1:TRIP?", "NONE");
    logic.ScriptReply("MEAS2:VOLT?", "12.5");
    logic.ScriptReply("MEAS2:CURR?", "1.5");
    // The three measured values differ, so a member that sent the query of its neighbour or
    // answered with the wrong reading would be noticed.
    logic.ScriptReply("MEAS1:POW?", "3.75");
    logic.ScriptReply("STAT1:PROT:EVEN?", "64");
    // While this script stands, SYST:ERR? answers with this fixed error, whatever the instrument
    // has queued.
    logic.ScriptReply("SYST:ERR?", "-222,\"Data out of range\"");
    RunWireCases(root, logic, kWire, clock.clock());
    // Every header was one the instrument knows.
    EXPECT_EQ(logic.Handle("SYST:ERR?"), std::optional<std::string>("-222,\"Data out of range\""));
    logic.ScriptReply("SYST:ERR?", "");
    // The longer spelling of the header is not the one that was scripted. Code 0 is the answer of
    // an empty error queue.
    EXPECT_EQ(logic.Handle(":SYST:ERR:NEXT?"), std::optional<std::string>("0,\"No error\""));
}

// Texts with blanks come back whole, without the line's end: an error the instrument queued
// itself, and a channel identification, from an instrument that ends its lines with LF and from
// one that ends them with CR LF.
TEST_F(ChannelWire, TextsWithBlanksComeBackWhole)
{
    ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK);
    tdcsim::InstrumentLogic& logic = instrument.Logic();
    CComPtr<System> system = Channel<System>(root, 3);
    const struct {
        const char* name;
        // ErrorQuery and get_ChannelIdentification share this signature, so one loop can call both
        // through a member pointer.
        HRESULT (System::*member)(BSTR*);
        std::string reply;
    } cases[] = {
        {"QueuedError", &System::ErrorQuery, "-221,\"Settings conflict\""},
        {"NoError", &System::ErrorQuery, "0,\"No error\""},
        {"ChannelIdentification", &System::get_ChannelIdentification, "Tavrolen Instruments,Output 3 of 3, rev B"},
    };
    // The reply holds commas and blanks on purpose: reading only up to the first blank would give
    // "Tavrolen".
    logic.ScriptReply("*IDN3?", "Tavrolen Instruments,Output 3 of 3, rev B");
    for (bool carriageReturn : {false, true}) {
        SCOPED_TRACE(carriageReturn ? "CR LF" : "LF");
        logic.EndRepliesWithCarriageReturn(carriageReturn);
        // The refused write makes the instrument queue the -221 error itself. This stands inside
        // the loop because the first case takes the error off the queue, and the second pass needs
        // a new one.
        logic.Refuse("*SRE 8");
        // The driver still reports S_OK, since a write has no reply and the refusal shows only
        // when the error queue is asked.
        ASSERT_EQ(system->put_ServiceRequestEnableRegister(8), S_OK);
        // The order matters: QueuedError removes the single entry, and only then can NoError find
        // the queue empty.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case gets a fresh CComBSTR, because its address operator does not free a string
            // it already holds.
            CComBSTR text;
            EXPECT_EQ((system->*c.member)(&text), S_OK) << TakeErrorDescription();
            // The comparison covers the whole text, so a carriage return left at the end would
            // fail the CR LF pass.
            EXPECT_EQ(Text(text), c.reply);
        }
    }
}

TEST_F(ChannelWire, ARefusedCallSendsNothing)
{
    // The identity is set before Initialize so that the driver meets this model from the start of
    // the session. BKF has the text form of the sense member and lacks the boolean one.
    instrument.Logic().SetIdentity("Tavrolen Instruments,BKF,SN000003,1.00");
    ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK);
    CComPtr<Output> output = Channel<Output>(root, 2);
    // This drops the messages of Initialize, so the final comparison sees only what the calls
    // below sent.
    instrument.Logic().ClearReceived();
    EXPECT_EQ(output->put_SenseEnabled(VARIANT_TRUE), MessageResult(47));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Instrument model does not support this feature: put_SenseEnabled.");
    // The semicolon would start a second command, so sending this text would also reset the
    // instrument. The value is refused with message 8, not with the model's 47.
    EXPECT_EQ(output->put_SenseEnable(CComBSTR("1;*RST")), MessageResult(8));
    TakeErrorDescription();
    CComPtr<Measure> measure = Channel<Measure>(root, 2);
    // Zero is refused, while the table above sends a count of 1.
    EXPECT_EQ(measure->put_CurrentAverageCount(0), MessageResult(8));
    TakeErrorDescription();
    // The same member accepts a plain word, which shows that the refusal above was about the value
    // and not about the model.
    EXPECT_EQ(output->put_SenseEnable(CComBSTR("ON")), S_OK);
    // The query's reply comes after everything sent before it has been read.
    LONG statusByte = 0;
    EXPECT_EQ(Channel<System>(root, 2)->get_StatusByte(&statusByte), S_OK);
    // Exactly two messages arrived, so the three refused calls put nothing on the wire.
    EXPECT_EQ(instrument.Logic().Received(), (std::vector<std::string>{"OUTP2:SENS ON", "*STB?"}));
}

// While simulating nothing is sent and nothing pauses; getters answer their rows' values.
TEST_F(RootTest, SimulationAnswers)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 7);
    CComPtr<Output> output = QueryAs<Output>(channel);
    CComPtr<Measure> measure = QueryAs<Measure>(channel);
    CComPtr<Status> status = QueryAs<Status>(channel);
    CComPtr<System> system = QueryAs<System>(channel);
    CComPtr<Trigger> trigger = QueryAs<Trigger>(channel);

    // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so the first check can pass only if the getter
    // wrote its output.
    VARIANT_BOOL flag = 5;
    EXPECT_EQ(output->get_OutputEnabled(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(output->get_IsolationRelayEnabled(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(output->get_SenseEnabled(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    TavrolenDCPolarityEnum polarity = TavrolenDCPolarityInverted;
    EXPECT_EQ(output->get_Polarity(&polarity), S_OK);
    EXPECT_EQ(polarity, TavrolenDCPolarityNormal);
    TavrolenDCFoldbackModeEnum foldback = TavrolenDCFoldbackModeConstantCurrent;
    EXPECT_EQ(output->get_ProtectionFoldbackMode(&foldback), S_OK);
    EXPECT_EQ(foldback, TavrolenDCFoldbackModeOff);
    BSTR text = nullptr;
    EXPECT_EQ(output->get_Tripped(&text), S_OK);
    // By COM convention a null BSTR stands for an empty string, and there is nothing to free.
    EXPECT_EQ(text, nullptr);
    double number = 9;
    for (auto get : {&Measure::MeasureCurrent, &Measure::MeasureVoltage, &Measure::MeasurePower}) {
        // The value is set back for each member, since the 0 left by the one before would hide a
        // getter that wrote nothing.
        number = 9;
        EXPECT_EQ((measure->*get)(&number), S_OK);
        EXPECT_EQ(number, 0.0);
    }
    LONG count = 9;
    EXPECT_EQ(measure->put_VoltageAverageCount(4), S_OK);
    EXPECT_EQ(measure->get_VoltageAverageCount(&count), S_OK);
    // The 4 written just above is not kept: while simulating, the getter answers 1 whatever was
    // set.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(measure->get_CurrentAverageCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    BYTE bits = 9;
    EXPECT_EQ(status->get_ProtectionCondition(&bits), S_OK);
    EXPECT_EQ(bits, 0);
    CComBSTR identification;
    EXPECT_EQ(system->get_DeviceIdentification(&identification), S_OK);
    EXPECT_EQ(Text(identification), "Not available while simulating");
    EXPECT_EQ(system->ErrorQuery(&text), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(system->get_StatusByte(&count), S_OK);
    EXPECT_EQ(count, 0);
    // The calls in the braces all run, from left to right, before the first result is checked.
    for (HRESULT hr : {output->put_OutputEnabled(VARIANT_TRUE), output->put_Polarity(TavrolenDCPolarityInverted),
                       status->Preset(), status->put_ProtectionEnable(255), system->Reset(), system->Wait(),
                       trigger->Abort(), trigger->SendSoftwareTrigger(TavrolenDCTriggerTypeCurrent)})
        EXPECT_EQ(hr, S_OK);
    // Several of these members pause on a real connection, as the table shows for OutputOn and
    // Reset, so zero means that simulation skipped the pause.
    EXPECT_EQ(Slept(), 0u);
    // The value 4 lies one above VoltageAndCurrent, which is sent as 3. Arguments are still
    // checked while simulating.
    EXPECT_EQ(trigger->SendSoftwareTrigger(static_cast<TavrolenDCTriggerTypeEnum>(4)), MessageResult(8));
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Invalid value '4' for method 'SendSoftwareTrigger', parameter 'TriggerType'.");
}

// The remote inhibit while simulating lives in the channel's state cache.
TEST_F(RootTest, SimulatedRemoteInhibitComesFromTheCache)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<Output> output = Channel<Output>(root, 1);
    // A second channel is needed to show that the cached value belongs to one channel and is not
    // shared.
    CComPtr<Output> other = Channel<Output>(root, 2);
    VARIANT_BOOL inhibit = 0;
    EXPECT_EQ(output->get_RemoteInhibit(&inhibit), S_OK);
    // Before any write, the simulated answer is VARIANT_TRUE.
    EXPECT_EQ(inhibit, VARIANT_TRUE);
    EXPECT_EQ(output->put_RemoteInhibit(VARIANT_FALSE), S_OK);
    EXPECT_EQ(output->get_RemoteInhibit(&inhibit), S_OK);
    EXPECT_EQ(inhibit, VARIANT_FALSE);
    EXPECT_EQ(other->get_RemoteInhibit(&inhibit), S_OK);
    // Channel 1 was just set to false, and channel 2 still answers its default.
    EXPECT_EQ(inhibit, VARIANT_TRUE);
    // Invalidating drops the cached false, so the next read falls back to VARIANT_TRUE, as before
    // the write.
    EXPECT_EQ(QueryAs<IIviDriverOperation>(root)->InvalidateAllAttributes(), S_OK);
    EXPECT_EQ(output->get_RemoteInhibit(&inhibit), S_OK);
    EXPECT_EQ(inhibit, VARIANT_TRUE);
    EXPECT_EQ(Slept(), 0u);
}

// The sense members' gates, model by model, in simulation; refusals are message 47 with the member.
struct GateCase {
    const char* model;
    bool senseEnable;   // the text form, for the multi-output models
    bool senseEnabled;  // the boolean form, which they lack
};

class ModelGates : public RootTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(ModelGates, SenseMembers)
{
    const GateCase& c = GetParam();
    // The model is chosen through the driver setup, so no instrument with that identity is needed.
    ASSERT_EQ(Initialize(root, "x", std::string("Simulate=true, DriverSetup=Model=") + c.model), S_OK);
    CComPtr<Output> output = Channel<Output>(root, 1);
    CComBSTR text;
    VARIANT_BOOL flag = 0;
    // The getter and the setter of one form share a flag, so a model has both or neither. The last
    // argument is the member's name as the refusal message carries it.
    ExpectGate(output->get_SenseEnable(&text), c.senseEnable, "get_SenseEnable");
    ExpectGate(output->put_SenseEnable(CComBSTR("1")), c.senseEnable, "put_SenseEnable");
    ExpectGate(output->get_SenseEnabled(&flag), c.senseEnabled, "get_SenseEnabled");
    ExpectGate(output->put_SenseEnabled(VARIANT_TRUE), c.senseEnabled, "put_SenseEnabled");
}

// The two flags follow the model in the order text form, boolean form. BKF and BKW have only the
// first, and XYZ9 passes both gates, which shows that a model name outside the known ones is not
// refused. GoogleTest allows only letters, digits and underscores in test names, so a model like
// TVN40-15 needs the name generator.
INSTANTIATE_TEST_SUITE_P(Models, ModelGates,
                         ::testing::Values(GateCase{"TVN40-15", false, true}, GateCase{"BKV", false, true},
                                           GateCase{"BKF", true, false}, GateCase{"BKW", true, false},
                                           GateCase{"PKR10-100", false, true}, GateCase{"RWP", false, true},
                                           GateCase{"XYZ9", true, true}),
                         ModelTestName<::testing::TestParamInfo<GateCase>>);

}  // namespace
