// The root's triggers: the class-compliant trigger armed on the driver side and fired through the
// instrument-wide trigger, and the instrument-wide trigger's exact commands.
#include "tests/tavrolendcdriver/root/rootinstrument.h"

namespace {

using namespace roottesting;

TEST_F(RootOverTcp, TheClassTriggerFiresOnlyOnceInitiated)
{
    CComPtr<IIviDCPwrTrigger> trigger = QueryAs<IIviDCPwrTrigger>(root);
    ASSERT_TRUE(trigger);
    // Before Initiate neither sends anything.
    EXPECT_EQ(trigger->SendSoftwareTrigger(), S_OK);
    EXPECT_EQ(trigger->Abort(), S_OK);
    EXPECT_EQ(Sent(), Wire{});
    EXPECT_EQ(Slept(), 0u);

    EXPECT_EQ(trigger->Initiate(), S_OK);
    EXPECT_EQ(Sent(), Wire{});
    // Armed, it fires every time, voltage and current together, each with its pause.
    EXPECT_EQ(trigger->SendSoftwareTrigger(), S_OK);
    EXPECT_EQ(trigger->SendSoftwareTrigger(), S_OK);
    EXPECT_EQ(Sent(), (Wire{"TRIG0:TYP 3", "TRIG0:TYP 3"}));
    EXPECT_EQ(Slept(), 200u);

    EXPECT_EQ(trigger->Abort(), S_OK);
    EXPECT_EQ(trigger->Abort(), S_OK);
    EXPECT_EQ(trigger->SendSoftwareTrigger(), S_OK);
    EXPECT_EQ(Sent(), Wire{"TRIG0:ABOR"});
    EXPECT_EQ(Slept(), 300u);

    // A reset disarms it without a word to the instrument.
    EXPECT_EQ(trigger->Initiate(), S_OK);
    EXPECT_EQ(QueryAs<IIviDriverUtility>(root)->Reset(), S_OK);
    Sent();
    EXPECT_EQ(trigger->Abort(), S_OK);
    EXPECT_EQ(Sent(), Wire{});
}

TEST_F(RootOverTcp, TheInstrumentWideTriggerSendsTheCommandOfItsType)
{
    CComPtr<ITavrolenDCTrigger> trigger;
    ASSERT_EQ(root->get_Trigger(&trigger), S_OK);
    struct Case {
        TavrolenDCTriggerTypeEnum type;
        const char* command;
    };
    const Case cases[] = {
        {TavrolenDCTriggerTypeRamp, "TRIG0:RAMP"},
        {TavrolenDCTriggerTypeVoltage, "TRIG0:TYP 1"},
        {TavrolenDCTriggerTypeCurrent, "TRIG0:TYP 2"},
        {TavrolenDCTriggerTypeVoltageAndCurrent, "TRIG0:TYP 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trigger->SendSoftwareTriggerAll(c.type), S_OK);
        EXPECT_EQ(Sent(), Wire{c.command});
    }
    EXPECT_EQ(trigger->AbortAll(), S_OK);
    EXPECT_EQ(Sent(), Wire{"TRIG0:ABOR"});
    EXPECT_EQ(Slept(), 500u);
    // The instrument took every one of them.
    LONG code = 1;
    CComBSTR message;
    EXPECT_EQ(QueryAs<IIviDriverUtility>(root)->ErrorQuery(&code, &message), S_OK);
    EXPECT_EQ(code, 0) << Text(message);
}

// A type outside 0 to 3 is refused whatever range checking says, in simulation too.
TEST_F(SimulatedRoot, ABadTriggerTypeIsRefusedEvenInSimulation)
{
    ASSERT_EQ(QueryAs<IIviDriverOperation>(root)->put_RangeCheck(VARIANT_FALSE), S_OK);
    CComPtr<ITavrolenDCTrigger> trigger;
    ASSERT_EQ(root->get_Trigger(&trigger), S_OK);
    for (LONG type : {4, -1}) {
        EXPECT_EQ(trigger->SendSoftwareTriggerAll(static_cast<TavrolenDCTriggerTypeEnum>(type)), MessageResult(8));
        EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '" + std::to_string(type) +
                                              "' for method 'SendSoftwareTriggerAll', parameter 'TriggerType'.");
    }
    EXPECT_EQ(trigger->SendSoftwareTriggerAll(TavrolenDCTriggerTypeCurrent), S_OK);
    EXPECT_EQ(trigger->AbortAll(), S_OK);
    CComPtr<IIviDCPwrTrigger> classTrigger = QueryAs<IIviDCPwrTrigger>(root);
    EXPECT_EQ(classTrigger->Initiate(), S_OK);
    EXPECT_EQ(classTrigger->SendSoftwareTrigger(), S_OK);
    EXPECT_EQ(classTrigger->Abort(), S_OK);
    EXPECT_EQ(Slept(), 0u);
}

TEST_F(RootTest, TriggersBeforeInitializeAreNotInitialized)
{
    CComPtr<ITavrolenDCTrigger> trigger;
    ASSERT_EQ(root->get_Trigger(&trigger), S_OK);
    EXPECT_EQ(trigger->AbortAll(), MessageResult(12));
    EXPECT_EQ(trigger->SendSoftwareTriggerAll(TavrolenDCTriggerTypeRamp), MessageResult(12));
    CComPtr<IIviDCPwrTrigger> classTrigger = QueryAs<IIviDCPwrTrigger>(root);
    for (HRESULT hr : {classTrigger->Initiate(), classTrigger->SendSoftwareTrigger(), classTrigger->Abort()})
        EXPECT_EQ(hr, MessageResult(12));
}

}  // namespace
