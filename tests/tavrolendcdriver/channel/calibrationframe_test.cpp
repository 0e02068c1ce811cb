// The calibration members' frame and shapes without an instrument: the order of the first checks,
// the sub-interface getters on a channel that no driver holds, what each shape does while
// simulating, and the refusals of points, D/A codes, enumeration values and texts, which come
// before anything is sent and so hold in simulation too.
#include <string>
#include <vector>

#include "tests/tavrolendcdriver/channel/calibrationtesting.h"

namespace {

using namespace calibrationtesting;

// The description that goes with MessageResult(12) in these tests, both for a channel that is not
// initialized and for a member that needs a session while simulating.
const char* const kNotInitialized = "TavrolenDC: A connection to the instrument has not been established.";

// Builds the full description expected with MessageResult(8). The value goes in unescaped, so a
// refused text with a line break is expected to show that break. Point 6 gives "Invalid value '6'
// for method 'SetPoint', parameter 'Point'." after the prefix.
std::string InvalidValue(const std::string& value, const std::string& method, const std::string& parameter)
{
    return "TavrolenDC: Invalid value '" + value + "' for method '" + method + "', parameter '" + parameter + "'.";
}

// Every calibration sub-interface getter, reached from the channel, answers the same object.
void ExpectGettersAnswerTheSameObject(IUnknown* channel)
{
    // COM promises one IUnknown pointer per object, while its other interface pointers may differ
    // from one another. The comparisons below therefore query for IUnknown first; comparing the
    // interface pointers directly could fail on one and the same object.
    CComPtr<IUnknown> identity = QueryAs<IUnknown>(channel);
    CComPtr<ITavrolenDCChannelCalibration> calibration;
    ASSERT_EQ(QueryAs<ITavrolenDCChannel>(channel)->get_Calibration(&calibration), S_OK);
    ASSERT_TRUE(calibration);
    EXPECT_EQ(QueryAs<IUnknown>(calibration).p, identity.p);
    CComPtr<ITavrolenDCChannelCalibrationMeasure> measure;
    CComPtr<ITavrolenDCChannelCalibrationOutput> output;
    CComPtr<ITavrolenDCChannelCalibrationModel> model;
    CComPtr<ITavrolenDCChannelCalibrationInitial> initial;
    CComPtr<ITavrolenDCChannelCalibrationMeasureCurrent> measureCurrent;
    CComPtr<ITavrolenDCChannelCalibrationMeasureVoltage> measureVoltage;
    CComPtr<ITavrolenDCChannelCalibrationOutputCurrent> outputCurrent;
    CComPtr<ITavrolenDCChannelCalibrationOutputVoltage> outputVoltage;
    CComPtr<ITavrolenDCChannelCalibrationOutputVoltageProtection> protection;
    // These are ASSERTs because later lines call through the pointers: measure and output have to
    // be filled before their Current and Voltage getters, and outputVoltage before get_Protection.
    // A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(calibration->get_Measure(&measure), S_OK);
    ASSERT_EQ(calibration->get_Output(&output), S_OK);
    ASSERT_EQ(calibration->get_Model(&model), S_OK);
    ASSERT_EQ(calibration->get_Initial(&initial), S_OK);
    ASSERT_EQ(measure->get_Current(&measureCurrent), S_OK);
    ASSERT_EQ(measure->get_Voltage(&measureVoltage), S_OK);
    ASSERT_EQ(output->get_Current(&outputCurrent), S_OK);
    ASSERT_EQ(output->get_Voltage(&outputVoltage), S_OK);
    ASSERT_EQ(outputVoltage->get_Protection(&protection), S_OK);
    for (IUnknown* answered : std::vector<IUnknown*>{measure, output, model, initial, measureCurrent, measureVoltage,
                                                      outputCurrent, outputVoltage, protection}) {
        ASSERT_NE(answered, nullptr);
        EXPECT_EQ(QueryAs<IUnknown>(answered).p, identity.p);
    }
    // The way back: the protection interface answers the voltage interface of the same channel.
    EXPECT_EQ(QueryAs<IUnknown>(QueryAs<ITavrolenDCChannelCalibrationOutputVoltage>(protection)).p, identity.p);
    // A null output is refused by name, before or after Initialize alike.
    EXPECT_EQ(calibration->get_Measure(nullptr), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'get_Measure', parameter 'val'.");
}

TEST_F(RootTest, CalibrationGettersWorkOnAChannelNoDriverHolds)
{
    CComPtr<IUnknown> fresh;
    CNode* created = TavrolenDCOutputChannel::CreateOutputChannel();
    ASSERT_NE(created, nullptr);
    // The factory hands back a CNode pointer, so two downcasts lead to CComObject, the ATL class
    // that supplies QueryInterface. static_cast checks nothing at run time and is right only while
    // the factory creates exactly that type. The query then puts a counted reference in fresh,
    // which releases it at the end of the test.
    auto* object = static_cast<CComObject<TavrolenDCOutputChannel>*>(static_cast<TavrolenDCOutputChannel*>(created));
    object->QueryInterface(IID_OF(IUnknown), reinterpret_cast<void**>(&fresh));
    ASSERT_TRUE(fresh);
    ExpectGettersAnswerTheSameObject(fresh);

    // Not initialized comes first: a null output of a traced query is message 12, not 22.
    CComPtr<ITavrolenDCChannelCalibration> calibration = QueryAs<ITavrolenDCChannelCalibration>(fresh);
    EXPECT_EQ(calibration->get_MaximumCurrent(nullptr), MessageResult(12));
    EXPECT_EQ(TakeErrorDescription(), kNotInitialized);
}

TEST_F(RootTest, CalibrationGettersWorkOnAChannelKeptAfterClose)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 2);
    // The reference in channel keeps the object alive past Close. Its sub-interface getters must
    // still answer, while members that need the connection, a query with a null output as well as
    // a write, report message 12.
    ASSERT_EQ(root->Close(), S_OK);
    ExpectGettersAnswerTheSameObject(channel);
    Calibration c = CalibrationOf(channel);
    EXPECT_EQ(c.root->get_MaximumVoltage(nullptr), MessageResult(12));
    EXPECT_EQ(TakeErrorDescription(), kNotInitialized);
    EXPECT_EQ(c.protection->put_Gain(1), MessageResult(12));
    EXPECT_EQ(TakeErrorDescription(), kNotInitialized);
}

// Keeps a simulated session open on channel 1. channel and c belong to the current session, so
// Open replaces them together. A Step receives c as an argument when it runs, so a table of steps
// built once stays usable after the session is reopened.
class SimulatedCalibration : public RootTest {
protected:
    void SetUp() override { Open("Simulate=true"); }
    void Open(const char* options)
    {
        // A test may call Open again with other options, so the session that SetUp opened is
        // closed first. If Initialize fails, the ASSERT returns before channel and c are replaced,
        // and such a failure during SetUp keeps the test body from running.
        if (Initialized()) root->Close();
        ASSERT_EQ(Initialize(root, "x", options), S_OK);
        channel = Channel(root, 1);
        c = CalibrationOf(channel);
    }
    bool Initialized()
    {
        VARIANT_BOOL on = VARIANT_FALSE;
        // A failed query counts as not initialized. VARIANT_TRUE is -1, so the flag is tested for
        // being non-zero, not compared with 1.
        return SUCCEEDED(root->get_Initialized(&on)) && on;
    }
    // Reaches the implementation class behind the interface, for GetCurrentCommand and
    // GetCurrentResponse. The cast is unchecked: channel must be non-null and must point to a
    // TavrolenDCOutputChannel.
    TavrolenDCOutputChannel& Object() { return *static_cast<TavrolenDCOutputChannel*>(channel.p); }

    CComPtr<ITavrolenDCChannel> channel;
    Calibration c;
};

TEST_F(SimulatedCalibration, ANullOutputNamesTheDeclaredMemberAndVal)
{
    // The session is open here, so the initialization check passes and the null pointer is what
    // gets refused: get_MaximumCurrent(nullptr) gave message 12 on a fresh channel and gives 22
    // now. The string parameter is there to fit Step and stays unused, as there is no output to
    // record.
    const std::pair<Step, const char*> cases[] = {
        {[](Calibration& c, std::string&) { return c.root->get_MaximumCurrent(nullptr); }, "get_MaximumCurrent"},
        {[](Calibration& c, std::string&) { return c.measureVoltage->get_ADC(nullptr); }, "get_ADC"},
        {[](Calibration& c, std::string&) { return c.outputCurrent->SetPointQuery(nullptr); }, "SetPointQuery"},
        {[](Calibration& c, std::string&) { return c.outputVoltage->get_EXTI_Offset(nullptr); }, "get_EXTI_Offset"},
        {[](Calibration& c, std::string&) { return c.model->QueryLastCalDate(nullptr); }, "QueryLastCalDate"},
        {[](Calibration& c, std::string&) { return c.initial->get_ProtectionFoldbackMode(nullptr); },
         "get_ProtectionFoldbackMode"},
        {[](Calibration& c, std::string&) { return c.outputVoltage->get_Protection(nullptr); }, "get_Protection"},
    };
    for (const auto& [call, member] : cases) {
        std::string read;
        EXPECT_EQ(call(c, read), MessageResult(22)) << member;
        EXPECT_EQ(TakeErrorDescription(),
                  "TavrolenDC: Null pointer passed for method '" + std::string(member) + "', parameter 'val'.");
    }
}

// The members that reach the session whatever the simulate flag says fail there, where none is
// open; all others answer without I/O.
TEST_F(SimulatedCalibration, TheMembersThatAlwaysTalkToTheInstrumentFailWhileSimulating)
{
    // Reads and writes are listed side by side, since both directions need the session. The
    // division runs by member, not by interface: get_EXTI_FSC of outputCurrent fails here, while
    // get_Gain of the same interface answers 0 in the next test.
    const Step always[] = {
        Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::IMON_FSC, 2.5),
        Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::IMON_Offset, 2.5),
        Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::SetPointQuery),
        Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_EXTV_FSC),
        Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_EXTV_FSC, 1),
        Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_EXTI_FSC),
        Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_EXTI_FSC, 1),
        Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_EXTI_Offset),
        Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_EXTI_Offset, 1),
        Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_EXTV_Offset),
        Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_EXTV_Offset, 1),
        Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::VMON_FSC, 2.5),
        Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::VMON_Offset, 2.5),
        Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::SetPointQuery),
        Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_EXTI_FSC),
        Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_EXTI_FSC, 1),
        Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_EXTI_Offset),
        Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_EXTI_Offset, 1),
        Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_EXTV_FSC),
        Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_EXTV_FSC, 1),
        Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_EXTV_Offset),
        Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_EXTV_Offset, 1),
        Read(&Calibration::model, &ITavrolenDCChannelCalibrationModel::InitialOutputStateQuery),
        Call(&Calibration::model, &ITavrolenDCChannelCalibrationModel::put_InitialOutputState, VARIANT_TRUE),
    };
    for (const Step& call : always) {
        // A new string for each call keeps an output recorded by an earlier step from satisfying
        // the check below.
        std::string read;
        EXPECT_EQ(call(c, read), MessageResult(12));
        EXPECT_EQ(TakeErrorDescription(), kNotInitialized);
        // The output keeps what the body set: 0 or a null text.
        EXPECT_TRUE(read.empty() || read == "0" || read == "(null)") << read;
    }
    // The total is read after the whole list, so neither a failed read nor a failed write may have
    // added a pause.
    EXPECT_EQ(Slept(), 0u);
}

TEST_F(SimulatedCalibration, TheOtherMembersAnswerWithoutIoAndWithoutAPause)
{
    // The second member is the output expected as text, or null where only the result code counts.
    // A null text output reads as "(null)", while numbers, Booleans and enumerations read as "0".
    // SetPoint uses point 3, within 1 to 5, because range checking is on by default and would
    // otherwise refuse the call before the simulation answers.
    const std::pair<Step, const char*> answered[] = {
        {Call(&Calibration::root, &ITavrolenDCChannelCalibration::Configure, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0), nullptr},
        {Call(&Calibration::root, &ITavrolenDCChannelCalibration::CalibrateStore), nullptr},
        {Call(&Calibration::root, &ITavrolenDCChannelCalibration::CalibrateUnlock), nullptr},
        {Read(&Calibration::root, &ITavrolenDCChannelCalibration::get_MaximumCurrent), "0"},
        {Read(&Calibration::root, &ITavrolenDCChannelCalibration::get_MaximumVoltage), "0"},
        {Read(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::get_ADC), "0"},
        {Call(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::SetPoint, 3, 1.0), nullptr},
        {Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_Gain), "0"},
        {Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_Gain, 1.5), nullptr},
        {Call(&Calibration::protection, &ITavrolenDCChannelCalibrationOutputVoltageProtection::Calculate), nullptr},
        {Read(&Calibration::protection, &ITavrolenDCChannelCalibrationOutputVoltageProtection::get_Offset), "0"},
        {Call(&Calibration::model, &ITavrolenDCChannelCalibrationModel::ConfigureLastCalDate, 13, 0, 2025), nullptr},
        {Read(&Calibration::model, &ITavrolenDCChannelCalibrationModel::QueryNextCalDate),
         "Not available while simulating"},
        {Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::VoltageMON), nullptr},
        {Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_Power), "0"},
        {Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_CurrentProgramMode), "(null)"},
        {Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_RemoteInhibit), "0"},
        {Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_ProtectionFoldbackMode), "0"},
        {Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_MeasureVoltageAverege, 100), nullptr},
    };
    for (const auto& [call, expected] : answered) {
        std::string read;
        EXPECT_EQ(call(c, read), S_OK) << TakeErrorDescription();
        if (expected != nullptr) {
            EXPECT_EQ(read, expected);
        }
    }
    EXPECT_EQ(Slept(), 0u);
    EXPECT_EQ(Object().GetCurrentCommand(), "");
    EXPECT_EQ(Object().GetCurrentResponse(), "");
}

// Points 1 to 5 and D/A codes 1 to 65999, only while range checking is on; the refusal comes before
// the simulation answer, so it holds while simulating.
TEST_F(SimulatedCalibration, PointsAndDacCodesAreCheckedOnlyWhileRangeCheckingIsOn)
{
    using MC = ITavrolenDCChannelCalibrationMeasureCurrent;
    using MV = ITavrolenDCChannelCalibrationMeasureVoltage;
    using OC = ITavrolenDCChannelCalibrationOutputCurrent;
    using OV = ITavrolenDCChannelCalibrationOutputVoltage;
    using PR = ITavrolenDCChannelCalibrationOutputVoltageProtection;
    // One member with a checked argument. call turns a value into a Step, so the same row serves
    // for each value and can run again after the session is reopened; method and parameter are the
    // names the refusal has to quote.
    struct Bound {
        std::function<Step(LONG)> call;
        const char* method;
        const char* parameter;
        std::vector<LONG> accepted;
        std::vector<LONG> refused;
    };
    // The accepted values are the two ends of each range, and the refused ones start right beside
    // them: 0 and 6 for points, 0 and 66000 for codes. An off-by-one in either limit would
    // therefore show up.
    const std::vector<LONG> points{1, 5};
    const std::vector<LONG> badPoints{0, 6, -1};
    const std::vector<LONG> codes{1, 65999};
    const std::vector<LONG> badCodes{0, 66000, -1, 66001, 70000};
    const Bound bounds[] = {
        {[](LONG p) { return Call(&Calibration::measureCurrent, &MC::SetPoint, p, 1.25); }, "SetPoint", "Point", points,
         badPoints},
        {[](LONG p) { return Call(&Calibration::measureVoltage, &MV::SetPoint, p, 1.25); }, "SetPoint", "Point", points,
         badPoints},
        {[](LONG p) { return Call(&Calibration::outputCurrent, &OC::SetPoint, p, 0.5); }, "SetPoint", "Point", points,
         badPoints},
        {[](LONG p) { return Call(&Calibration::outputVoltage, &OV::SetPoint, p, 5.0); }, "SetPoint", "Point", points,
         badPoints},
        {[](LONG v) { return Call(&Calibration::outputCurrent, &OC::put_DAC, v); }, "put_DAC", "val", codes, badCodes},
        {[](LONG v) { return Call(&Calibration::outputVoltage, &OV::put_DAC, v); }, "put_DAC", "val", codes, badCodes},
        {[](LONG v) { return Call(&Calibration::protection, &PR::put_DAC, v); }, "put_DAC", "val", codes, badCodes},
    };
    for (const Bound& bound : bounds) {
        std::string read;
        for (LONG value : bound.accepted) EXPECT_EQ(bound.call(value)(c, read), S_OK) << value;
        for (LONG value : bound.refused) {
            EXPECT_EQ(bound.call(value)(c, read), MessageResult(8)) << value;
            EXPECT_EQ(TakeErrorDescription(), InvalidValue(std::to_string(value), bound.method, bound.parameter));
        }
    }
    // Open closes the first session and refills c, which the rows then use. Without range checking
    // the values refused above, such as point 6 or code 70000, must answer S_OK.
    Open("Simulate=true, RangeCheck=false");
    for (const Bound& bound : bounds) {
        std::string read;
        for (LONG value : bound.refused) EXPECT_EQ(bound.call(value)(c, read), S_OK) << value;
    }
}

// An enumeration or Boolean value without a command word is refused while the command is formatted,
// whether range checking is on or not; so is a text that would split the command, and a null text
// fails the formatting without a description.
TEST_F(SimulatedCalibration, ValuesWithoutACommandWordAndUnsafeTextsAreRefused)
{
    using IN = ITavrolenDCChannelCalibrationInitial;
    struct Refusal {
        Step call;
        HRESULT result;
        std::string description;
    };
    // A VARIANT_BOOL is meant to be -1 or 0, so 2 has no command word. put_InitialOutputState
    // shows the order of the steps: while simulating it fails with message 12 for VARIANT_TRUE but
    // with message 8 for 2, so formatting comes before the session is used. In the text rows a
    // semicolon separates commands and a line break ends one, so "EXT;*RST" would reach the
    // instrument as two.
    const Refusal refusals[] = {
        {Call(&Calibration::initial, &IN::put_ProtectionFoldbackMode, 3), MessageResult(8),
         InvalidValue("3", "put_ProtectionFoldbackMode", "nVal")},
        {Call(&Calibration::initial, &IN::put_ProtectionFoldbackMode, -1), MessageResult(8),
         InvalidValue("-1", "put_ProtectionFoldbackMode", "nVal")},
        {Call(&Calibration::initial, &IN::put_RemoteInhibit, 2), MessageResult(8),
         InvalidValue("2", "put_RemoteInhibit", "nVal")},
        {Call(&Calibration::model, &ITavrolenDCChannelCalibrationModel::put_InitialOutputState, 2), MessageResult(8),
         InvalidValue("2", "put_InitialOutputState", "nVal")},
        {Call(&Calibration::initial, &IN::put_CurrentProgramMode, "EXT;*RST"), MessageResult(8),
         InvalidValue("EXT;*RST", "put_CurrentProgramMode", "val")},
        {Call(&Calibration::initial, &IN::put_VoltageProgramMode, "ADD\r\n"), MessageResult(8),
         InvalidValue("ADD\r\n", "put_VoltageProgramMode", "val")},
        {Call(&Calibration::initial, &IN::put_ProgramSource, "VOLT\n*RST"), MessageResult(8),
         InvalidValue("VOLT\n*RST", "put_ProgramSource", "val")},
        {[](Calibration& c, std::string&) { return c.initial->put_ProgramSource(nullptr); }, E_INVALIDARG, ""},
    };
    // The rows run under both settings and must give the same results: RangeCheck=false lifts the
    // limits on points and codes but not these refusals.
    for (const char* options : {"Simulate=true", "Simulate=true, RangeCheck=false"}) {
        Open(options);
        for (const Refusal& refusal : refusals) {
            std::string read;
            // COM keeps the last error object per thread. The null text row sets none, so without
            // this call a description left from an earlier row could be read as its own.
            SetErrorInfo(0, nullptr);
            EXPECT_EQ(refusal.call(c, read), refusal.result) << refusal.description;
            EXPECT_EQ(TakeErrorDescription(), refusal.description);
        }
    }
}

}  // namespace
