// The over-voltage protection set-up and reset with the instrument refusing one step at a time:
// what goes out, what is left out, and the result with the error object of the first failure.
#include "tests/tavrolendcdriver/channel/classoutputtesting.h"

namespace {

using namespace classoutputtesting;

const char* const kStatusError = "TavrolenDC: Instrument error detected.  Use ErrorQuery() to determine error(s).";

struct StepCase {
    const char* refused;  // the message the instrument refuses
    Wire wire;            // what it receives, the refused message included
};

class ClassOutputSteps : public ClassOutputTest {
protected:
    // The instrument status is checked after every message, so a refused one fails its step.
    void SetUp() override { Connect("TVN40-15", "QueryInstrStatus=true"); }

    void RunSteps(const std::function<HRESULT(Output*)>& call, std::span<const StepCase> cases)
    {
        CComPtr<Output> output = ClassOutput(root, 2);
        for (const StepCase& c : cases) {
            SCOPED_TRACE(c.refused);
            instrument.Logic().Handle("*CLS");
            instrument.Logic().Handle("SOUR2:VOLT 12.5");
            instrument.Logic().ClearReceived();
            instrument.Logic().Refuse(c.refused);
            EXPECT_EQ(call(output), MessageResult(3));
            EXPECT_EQ(TakeErrorDescription(), kStatusError);
            EXPECT_EQ(Received(instrument.Logic()), c.wire);
            // A failed amplitude read never programs 0 V.
            EXPECT_EQ(instrument.Logic().Setting("SOUR2:VOLT"), std::optional<std::string>("12.5"));
        }
    }
};

TEST_F(ClassOutputSteps, ConfigureOVPGoesOnAfterAFailedStep)
{
    const Wire all = {"SOUR2:VOLT:PROT 33", "SOUR2:VOLT?", "SOUR2:VOLT 12.5", "SOUR2:VOLT:PROT:STAT 1"};
    const StepCase cases[] = {
        {"SOUR2:VOLT:PROT 33", all},
        // Nothing to re-write after a failed read.
        {"SOUR2:VOLT?", {"SOUR2:VOLT:PROT 33", "SOUR2:VOLT?", "SOUR2:VOLT:PROT:STAT 1"}},
        {"SOUR2:VOLT 12.5", all},
        {"SOUR2:VOLT:PROT:STAT 1", all},
    };
    RunSteps([](Output* o) { return o->ConfigureOVP(VARIANT_TRUE, 33.0); }, cases);
}

TEST_F(ClassOutputSteps, ResetOutputProtectionSwitchesTheOutputOnOnlyWhenAllWorked)
{
    const Wire upToRewrite = {"OUTP2:STAT 0",           "OUTP2:PROT:FOLD 0", "*CLS",           "STAT2:PROT:EVEN?",
                              "SOUR2:VOLT:PROT:STAT 0", "SOUR2:VOLT?",       "SOUR2:VOLT 12.5"};
    Wire all = upToRewrite;
    all.push_back("OUTP2:STAT 1");
    const StepCase cases[] = {
        {"OUTP2:STAT 0", upToRewrite},
        {"OUTP2:PROT:FOLD 0", upToRewrite},
        {"*CLS", upToRewrite},
        {"STAT2:PROT:EVEN?", upToRewrite},
        {"SOUR2:VOLT:PROT:STAT 0", upToRewrite},
        {"SOUR2:VOLT?", {"OUTP2:STAT 0", "OUTP2:PROT:FOLD 0", "*CLS", "STAT2:PROT:EVEN?", "SOUR2:VOLT:PROT:STAT 0",
                         "SOUR2:VOLT?"}},
        {"SOUR2:VOLT 12.5", upToRewrite},
        {"OUTP2:STAT 1", all},
    };
    RunSteps([](Output* o) { return o->ResetOutputProtection(); }, cases);
}

// On a model that lacks the protection enable, a step the instrument refuses is still the result,
// and the output stays off after a failed reset.
TEST_F(ClassOutputSteps, AFailureIsTheResultWhereAStepIsLeftOut)
{
    root->Close();
    Connect("BKW", "QueryInstrStatus=true");
    CComPtr<Output> output = ClassOutput(root, 2);
    instrument.Logic().Handle("SOUR2:VOLT 12.5");
    instrument.Logic().ClearReceived();
    instrument.Logic().Refuse("SOUR2:VOLT:PROT 5");
    EXPECT_EQ(output->ConfigureOVP(VARIANT_TRUE, 5.0), MessageResult(3));
    EXPECT_EQ(TakeErrorDescription(), kStatusError);
    EXPECT_EQ(Received(instrument.Logic()), (Wire{"SOUR2:VOLT:PROT 5", "SOUR2:VOLT?", "SOUR2:VOLT 12.5"}));
    instrument.Logic().Handle("*CLS");
    instrument.Logic().ClearReceived();
    instrument.Logic().Refuse("OUTP2:PROT:FOLD 0");
    EXPECT_EQ(output->ResetOutputProtection(), MessageResult(3));
    EXPECT_EQ(TakeErrorDescription(), kStatusError);
    EXPECT_EQ(Received(instrument.Logic()),
              (Wire{"OUTP2:STAT 0", "OUTP2:PROT:FOLD 0", "*CLS", "STAT2:PROT:EVEN?", "SOUR2:VOLT?", "SOUR2:VOLT 12.5"}));
    EXPECT_EQ(instrument.Logic().Setting("OUTP2:STAT"), std::optional<std::string>("0"));
}

// A failure inside a calibration getter is reported under its own interface: its identity is on
// top of the call-context stack while it runs for the class member.
TEST_F(ClassOutputSteps, TheMaximumsFailAsTheCalibrationGetters)
{
    CComPtr<Output> output = ClassOutput(root, 2);
    for (const char* refused : {"CAL2:MOD:CURR?", "CAL2:MOD:VOLT?"}) {
        SCOPED_TRACE(refused);
        instrument.Logic().Refuse(refused);
        double value = 1;
        const HRESULT hr = std::string(refused) == "CAL2:MOD:CURR?" ? output->QueryCurrentLimitMax(0, &value)
                                                                    : output->QueryVoltageLevelMax(0, &value);
        EXPECT_EQ(hr, MessageResult(3));
        CComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        GUID guid{};
        ASSERT_EQ(info->GetGUID(&guid), S_OK);
        EXPECT_TRUE(IsEqualIID(guid, GetTavrolenDCId("ITavrolenDCChannelCalibration")));
        EXPECT_EQ(Received(instrument.Logic()), Wire{refused});
    }
}

// The class trigger is held off by one channel on the immediate trigger: message 49 with its help
// context, and nothing sent.
TEST_F(ClassOutputSteps, TheClassTriggerNeedsEveryChannelOnTheSoftwareTrigger)
{
    CComPtr<IIviDCPwrTrigger> trigger = QueryAs<IIviDCPwrTrigger>(root);
    ASSERT_EQ(trigger->Initiate(), S_OK);
    ASSERT_EQ(ClassOutput(root, 31)->put_TriggerSource(IviDCPwrTriggerSourceImmediate), S_OK);
    instrument.Logic().ClearReceived();
    EXPECT_EQ(trigger->SendSoftwareTrigger(), MessageResult(49));
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    DWORD help = 0;
    ASSERT_EQ(info->GetHelpContext(&help), S_OK);
    EXPECT_EQ(help, 3u);
    CComBSTR description;
    ASSERT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(Text(description), "TavrolenDC: The trigger source is not set to software trigger.");
    EXPECT_EQ(Received(instrument.Logic()), Wire{});
    // Back on the software trigger, the trigger of all goes out.
    ASSERT_EQ(ClassOutput(root, 31)->put_TriggerSource(IviDCPwrTriggerSourceSwTrigFunc), S_OK);
    EXPECT_EQ(trigger->SendSoftwareTrigger(), S_OK);
    EXPECT_EQ(Received(instrument.Logic()), Wire{"TRIG0:TYP 3"});
}

}  // namespace
