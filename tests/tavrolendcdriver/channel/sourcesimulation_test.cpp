// The source, source-current, source-voltage, program and output-delay members while simulating:
// what each answers, that none pauses; then their model gates over several models, and the
// reference channel refused in every mode.
#include "tests/tavrolendcdriver/channel/wirecase.h"

namespace {

using namespace roottesting;

using Source = ITavrolenDCChannelSource;
using Current = ITavrolenDCChannelSourceCurrent;
using Voltage = ITavrolenDCChannelSourceVoltage;
using Program = ITavrolenDCChannelProgram;
using Delay = ITavrolenDCChannelOuputDelay;

using ChannelCall = std::function<HRESULT(ITavrolenDCChannel*)>;

// A null text is what a text getter answers while simulating, unless its row gives a text.
const BSTR kNull = nullptr;

// Turns a text getter into a table row that passes when the getter succeeds and answers null. Rows
// like this one, together with value reads and grouped writes, are run by the tests below against
// a channel of a simulating driver, and S_OK from a row means that its call and its answer were
// both as expected. The row queries the channel for the interface it needs, so one table can mix
// several interfaces. The member pointer is captured by value and stays valid after this function
// has returned.
template <class I>
ChannelCall ReadsNull(HRESULT (I::*member)(BSTR*))
{
    return [=](ITavrolenDCChannel* channel) {
        // Starting from a non-null value tells a getter that wrote null from one that left its
        // output alone. It has to be a raw BSTR: a CComBSTR would try to free address 1 if the
        // getter did not replace it.
        BSTR value = reinterpret_cast<BSTR>(1);  // never freed: the body overwrites it first
        // CComPtr has no operator for member pointers, hence the raw pointer. The temporary that
        // owns it lives until the end of the statement, so the interface stays referenced during
        // the call.
        HRESULT hr = (QueryAs<I>(channel).p->*member)(&value);
        return Expect(hr, value, kNull);
    };
}

// The rows run in order on one channel. Within each interface the reads come before the writes, so
// no row shows what a read answers after a write. The output-delay members have their own table
// further down, because they need a model that serves them.
const std::pair<const char*, ChannelCall> kSimulated[] = {
    {"Online", Read(&Source::get_Online, VARIANT_FALSE)},
    {"Timeout", Read(&Source::get_Timeout, VARIANT_FALSE)},
    {"Power", Read(&Source::get_Power, 0)},
    {"PowerLimit", Read(&Source::get_PowerLimit, 0)},
    // Answered by the body, before any command is formatted.
    {"PowerMax", Read(&Source::get_PowerMAX, 0)},
    {"PutPower", Call(&Source::put_Power, 500)},
    {"PutPowerLimit", Call(&Source::put_PowerLimit, 500)},

    {"CurrentQueryRamp", Read(&Current::QueryRamp, 0)},
    {"CurrentRegulationMode", Read(&Current::RegulationMode, 0)},
    {"CurrentAmplitude", Read(&Current::get_Amplitude, 0.0)},
    {"CurrentTriggeredAmplitude", Read(&Current::get_TriggeredAmplitude, 0.0)},
    {"CurrentLimit", Read(&Current::get_Limit, 0.0)},
    {"CurrentProgramFsc", Read(&Current::get_ProgramFSC, 0.0)},
    {"CurrentProgramFscr", Read(&Current::get_ProgramFSCR, 0.0)},
    {"CurrentMonitorFsc", Read(&Current::get_ProgramIMON_FSC, 0)},
    {"CurrentProgramMode", ReadsNull(&Current::get_ProgramMode)},
    {"CurrentRampQuery", ReadsNull(&Current::get_ConfigureRampQuery)},
    {"CurrentRampHTriggeredQuery", ReadsNull(&Current::get_ConfigureRampHTriggeredQuery)},
    {"CurrentRampTriggeredQuery", ReadsNull(&Current::get_ConfigureRampTriggeredQuery)},
    {"CurrentProgramSource", ReadsNull(&Current::get_ProgramSource)},
    {"CurrentWrites", [](ITavrolenDCChannel* c) {
         CComPtr<Current> i = QueryAs<Current>(c);
         // The braced list makes all the calls, left to right, before FirstNotOk receives the
         // results, so a failing write does not keep the later ones from running.
         return FirstNotOk({i->ClearTriggerMode(), i->RampAbort(), i->ConfigureRamp(1, 2),
                            i->ConfigureRampTriggered(1, 2), i->ConfigureRampHTriggered(1, 2), i->put_Amplitude(1),
                            i->put_TriggeredAmplitude(1), i->put_Limit(1), i->put_ProgramMode(CComBSTR("EXT")),
                            i->put_ProgramFSC(1), i->put_ProgramFSCR(1), i->put_ProgramSource(CComBSTR("VOLT")),
                            i->put_ProgramIMON_FSC(1)});
     }},

    {"VoltageQueryRamp", Read(&Voltage::QueryRamp, 0)},
    {"VoltageProtectionEnabledQuery", Read(&Voltage::ProtectionEnabledQuery, 0)},
    {"VoltageAmplitude", Read(&Voltage::get_Amplitude, 0.0)},
    {"VoltageTriggeredAmplitude", Read(&Voltage::get_TriggeredAmplitude, 0.0)},
    {"VoltageLimit", Read(&Voltage::get_Limit, 0.0)},
    {"VoltageProtectionLevel", Read(&Voltage::get_ProtectionLevel, 0.0)},
    {"VoltageProgramFsc", Read(&Voltage::get_ProgramFSC, 0.0)},
    {"VoltageProgramFscr", Read(&Voltage::get_ProgramFSCR, 0.0)},
    {"VoltageMonitorFsc", Read(&Voltage::get_ProgramVMON_FSC, 0)},
    {"VoltageProtectionEnabled", Read(&Voltage::get_ProtectionEnabled, VARIANT_FALSE)},
    {"VoltageProgramMode", ReadsNull(&Voltage::get_ProgramMode)},
    {"VoltageRampQuery", ReadsNull(&Voltage::get_ConfigureRampQuery)},
    {"VoltageRampHTriggeredQuery", ReadsNull(&Voltage::get_ConfigureRampHTriggeredQuery)},
    {"VoltageRampTriggeredQuery", ReadsNull(&Voltage::get_ConfigureRampTriggeredQuery)},
    {"VoltageProgramSource", ReadsNull(&Voltage::get_ProgramSource)},
    {"VoltageProtectionTripped", ReadsNull(&Voltage::get_ProtectionTripped)},
    {"VoltageWrites", [](ITavrolenDCChannel* c) {
         CComPtr<Voltage> i = QueryAs<Voltage>(c);
         // The last call, put_ProtectionEnabled, depends on the model: it is refused on BKF and
         // BKW, so this table cannot simply be run on the model the output-delay test uses.
         return FirstNotOk({i->ClearTriggerMode(), i->RampAbort(), i->ConfigureRamp(1, 2),
                            i->ConfigureRampTriggered(1, 2), i->ConfigureRampHTriggered(1, 2), i->put_Amplitude(1),
                            i->put_TriggeredAmplitude(1), i->put_Limit(1), i->put_ProtectionLevel(1),
                            i->put_ProgramFSC(1), i->put_ProgramFSCR(1), i->put_ProgramVMON_FSC(1),
                            i->put_ProgramMode(CComBSTR("EXT")), i->put_ProgramSource(CComBSTR("VOLT")),
                            i->put_ProtectionEnabled(VARIANT_TRUE)});
     }},

    {"ProgramQueryDefine", [](ITavrolenDCChannel* c) {
         // QueryDefine also takes a step number, so its signature does not fit ReadsNull; the row
         // repeats the same non-null start by hand.
         BSTR value = reinterpret_cast<BSTR>(1);
         HRESULT hr = QueryAs<Program>(c)->QueryDefine(1, &value);
         return Expect(hr, value, kNull);
     }},
    {"ProgramState", ReadsNull(&Program::StateOuery)},
    {"ProgramCatalog", Read(&Program::get_Catalog, "Not available while simulating")},
    {"ProgramName", Read(&Program::get_Name, "Not available while simulating")},
    {"ProgramArm", Read(&Program::get_Arm, VARIANT_TRUE)},
    {"ProgramInitializing", Read(&Program::get_Initializing, 0)},
    {"ProgramWrites", [](ITavrolenDCChannel* c) {
         CComPtr<Program> i = QueryAs<Program>(c);
         // One text serves the five calls that take a name or a state. It must outlive the whole
         // list, and it is freed when the row returns.
         CComBSTR name("SEQA");
         return FirstNotOk({i->Execute(), i->DefineVIMode(1, 1, 1, 1, 1), i->DefineRampVoltage(1, 1, 1, 1, 1, 1),
                            i->DefineRampCurrent(1, 1, 1, 1, 1, 1), i->DefinePowerMode(1, 1, 1, 1, 1, 1),
                            i->DefineRepeat(1), i->DefineSubCall(1, name), i->DefineReturn(1), i->DefineLoop(1, 2),
                            i->DefineNext(1), i->DefineStop(1), i->DefineGoto(1, name), i->DefinePause(1),
                            i->DefineNoOperation(1), i->DeleteAll(), i->MemoryAllocate(), i->NameChannel(name, 1),
                            i->SaveSelected(), i->SaveAll(), i->ExecuteVIMode(1, 1, 1),
                            i->ExecuteVoltageRamp(1, 1, 1, 1, 1), i->ExecuteCurrentRamp(1, 1, 1, 1, 1),
                            i->ExecutePowerMode(1, 1, 1, 1), i->DeleteSelected(), i->put_Arm(VARIANT_TRUE),
                            i->put_Name(name), i->put_State(name)});
     }},
};

// No model is named in the options, so the rows run on the driver's default, which must admit the
// gated protection enable for the voltage rows to pass.
TEST_F(RootTest, SourceAndProgramSimulationAnswers)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 7);
    // A failing row does not stop the loop, and SCOPED_TRACE puts its name in the report. The
    // error description is taken only when the comparison fails, since gtest does not evaluate the
    // streamed part otherwise.
    for (const auto& [name, call] : kSimulated) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(channel), S_OK) << TakeErrorDescription();
    }
    CComPtr<Current> current;
    CComPtr<Voltage> voltage;
    EXPECT_EQ(QueryAs<Source>(channel)->get_Current(&current), S_OK);
    EXPECT_EQ(QueryAs<Source>(channel)->get_Voltage(&voltage), S_OK);
    // COM promises one IUnknown pointer per object, so equal pointers here prove that the current
    // and voltage interfaces belong to the channel object itself. Comparing the interface pointers
    // directly would prove nothing, as they may differ on one object.
    EXPECT_EQ(QueryAs<IUnknown>(current).p, QueryAs<IUnknown>(channel).p);
    EXPECT_EQ(QueryAs<IUnknown>(voltage).p, QueryAs<IUnknown>(channel).p);
    // Checked once for the whole table. Nearly all of the program writes pause when they go to an
    // instrument, so a total of zero shows that simulating skips those pauses.
    EXPECT_EQ(Slept(), 0u);
}

// BKF is named because a model such as BKV would refuse these members with message 47. The reads
// again come before the writes, so OutputState is read before it is set to false.
TEST_F(RootTest, OutputDelaySimulationAnswersOnAMultiOutputModel)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Model=BKF"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 2);
    const std::pair<const char*, ChannelCall> answers[] = {
        {"OutputState", Read(&Delay::get_OutputState, VARIANT_TRUE)},
        {"ReferenceChannelQuery", Read(&Delay::get_ReferenceChannelQuery, 0)},
        {"DelayQuery", ReadsNull(&Delay::DelayQuery)},
        {"EnableChannelQuery", ReadsNull(&Delay::EnableChannelQuery)},
        {"Writes", [](ITavrolenDCChannel* c) {
             CComPtr<Delay> i = QueryAs<Delay>(c);
             return FirstNotOk({i->Delay(1, 2, 3), i->EnableChannels(1, 1, 0), i->DisableChannel(),
                                i->ReferenceChannel(TavrolenDCReferenceChannel3), i->put_OutputState(VARIANT_FALSE)});
         }},
    };
    for (const auto& [name, call] : answers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(channel), S_OK) << TakeErrorDescription();
    }
    EXPECT_EQ(Slept(), 0u);
}

// A channel kept after Close: every member answers message 12 and sends nothing, but the
// sub-interface getters, which hand out the interface whatever the driver's state.
TEST_F(RootTest, SourceAndProgramMembersNeedAnInitializedDriver)
{
    // BKF serves the output-delay members, so while the driver is open their gate would let the
    // two Delay calls below through.
    ASSERT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Model=BKF"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 1);
    ASSERT_EQ(root->Close(), S_OK);
    VARIANT_BOOL flag = 0;
    LONG number = 0;
    CComBSTR text;
    // The lambdas delay each call until the loop runs it, so its error description is taken before
    // the next call is made. The output variables are shared because only the result is examined.
    // ReferenceChannel gets a valid value, since a wrong one has a refusal of its own, message 8.
    const std::function<HRESULT()> calls[] = {
        [&] { return QueryAs<Source>(channel)->get_PowerMAX(&number); },
        [&] { return QueryAs<Source>(channel)->put_Power(1); },
        [&] { return QueryAs<Current>(channel)->QueryRamp(&number); },
        [&] { return QueryAs<Voltage>(channel)->put_Amplitude(1); },
        [&] { return QueryAs<Program>(channel)->get_Arm(&flag); },
        [&] { return QueryAs<Program>(channel)->put_Arm(VARIANT_TRUE); },
        [&] { return QueryAs<Program>(channel)->get_Name(&text); },
        [&] { return QueryAs<Delay>(channel)->Delay(1, 2, 3); },
        [&] { return QueryAs<Delay>(channel)->ReferenceChannel(TavrolenDCReferenceChannel1); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(), MessageResult(12));
        EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: A connection to the instrument has not been established.");
    }
    CComPtr<Current> current;
    EXPECT_EQ(QueryAs<Source>(channel)->get_Current(&current), S_OK);
    EXPECT_TRUE(current);
}

// The gates, model by model, while simulating: the output-delay members serve only the
// multi-output models (and models no family lists), the protection enable all but them; the
// reference channel and the unconverted protection query have no gate.
struct GateCase {
    const char* model;
    // True when the gated output-delay members must answer, false when each must be refused. It
    // also decides which output state the test expects to read.
    bool outputDelay;
    // Covers get_ProtectionEnabled and put_ProtectionEnabled only; ProtectionEnabledQuery is
    // expected to succeed whatever this says.
    bool protectionEnabled;
};

// WithParamInterface adds just the parameter access. RootTest is already a gtest fixture, and
// TestWithParam would bring in a second Test base.
class SourceGates : public RootTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(SourceGates, RefusalsAreMessage47NamingTheMember)
{
    const GateCase& c = GetParam();
    ASSERT_EQ(Initialize(root, "x", std::string("Simulate=true, DriverSetup=Model=") + c.model), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 3);
    CComPtr<Delay> delay = QueryAs<Delay>(channel);
    CComPtr<Voltage> voltage = QueryAs<Voltage>(channel);
    // Both text queries can share this variable: while simulating they answer null, so the second
    // call finds no earlier text to overwrite.
    CComBSTR text;
    VARIANT_BOOL flag = 0;
    LONG number = 0;
    ExpectGate(delay->Delay(1, 2, 3), c.outputDelay, "Delay");
    ExpectGate(delay->DelayQuery(&text), c.outputDelay, "DelayQuery");
    ExpectGate(delay->EnableChannels(1, 1, 0), c.outputDelay, "EnableChannels");
    ExpectGate(delay->EnableChannelQuery(&text), c.outputDelay, "EnableChannelQuery");
    ExpectGate(delay->DisableChannel(), c.outputDelay, "DisableChannel");
    ExpectGate(delay->get_OutputState(&flag), c.outputDelay, "get_OutputState");
    // The flag starts false. On BKF the simulated answer turns it true; on BKV the refused call
    // must leave it false.
    EXPECT_EQ(flag, c.outputDelay ? VARIANT_TRUE : VARIANT_FALSE);
    ExpectGate(delay->put_OutputState(VARIANT_TRUE), c.outputDelay, "put_OutputState");
    ExpectGate(delay->get_ReferenceChannelQuery(&number), c.outputDelay, "get_ReferenceChannelQuery");
    ExpectGate(delay->ReferenceChannel(TavrolenDCReferenceChannel2), true, "ReferenceChannel");
    // Set to true first so that the check below means something: the getter has to write false
    // both when it answers, as on BKV, and when it is refused, as on BKF.
    flag = VARIANT_TRUE;
    ExpectGate(voltage->get_ProtectionEnabled(&flag), c.protectionEnabled, "get_ProtectionEnabled");
    EXPECT_EQ(flag, VARIANT_FALSE);
    ExpectGate(voltage->put_ProtectionEnabled(VARIANT_TRUE), c.protectionEnabled, "put_ProtectionEnabled");
    ExpectGate(voltage->ProtectionEnabledQuery(&number), true, "ProtectionEnabledQuery");
    EXPECT_EQ(Slept(), 0u);
}

// BKFX begins like BKF but expects the protection enable to be accepted, so matching a family by
// prefix alone would fail here; it behaves like the unlisted XYZ9. TVN40-15 and PKR10-100 must be
// recognised with their numbers attached, or they would count as unlisted and accept the output
// delay. Hyphens are not allowed in gtest names, so ModelTestName cannot pass such models through
// unchanged.
INSTANTIATE_TEST_SUITE_P(Models, SourceGates,
                         ::testing::Values(GateCase{"TVN40-15", false, true}, GateCase{"BKV", false, true},
                                           GateCase{"BKF", true, false}, GateCase{"BKW", true, false},
                                           GateCase{"PKR10-100", false, true}, GateCase{"RWP", false, true},
                                           GateCase{"BKFX", true, true}, GateCase{"XYZ9", true, true}),
                         ModelTestName<::testing::TestParamInfo<GateCase>>);

// The reference channel takes 1, 2 or 3 only, in every mode: simulating or not, range checking on
// or off, on every model; a refused value sends nothing.
TEST_F(RootTest, TheReferenceChannelIsCheckedInEveryMode)
{
    // The first two option sets differ only in range checking; the third adds a model that serves
    // the output delay.
    for (const char* options : {"Simulate=true", "Simulate=true, RangeCheck=false",
                                "Simulate=true, RangeCheck=false, DriverSetup=Model=BKW"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(Initialize(root, "x", options), S_OK);
        CComPtr<Delay> delay = Channel<Delay>(root, 1);
        // 0 and 4 lie just outside the range at either end, and -1 must appear in the message with
        // its sign.
        for (LONG value : {0, 4, -1}) {
            EXPECT_EQ(delay->ReferenceChannel(static_cast<TavrolenDCReferenceChannelEnum>(value)), MessageResult(8));
            EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '" + std::to_string(value) +
                                                  "' for method 'ReferenceChannel', parameter 'RefChannel'.");
        }
        // The same root is initialized again in the next round, so each round closes it first.
        ASSERT_EQ(root->Close(), S_OK);
    }
}

}  // namespace
