// The driver object as the enumeration-placeholder hook of its own and its channels' calls.
#include <gtest/gtest.h>

#include "dfw/format/dfwcommandstringwriter.h"
#include "tavrolendcdriver/models/enumcommands.h"
#include "tests/tavrolendcdriver/testdriver.h"

namespace {

const CMethodIdentity kPutPolarity(GUID_NULL, "ITavrolenDCChannelOutput", "put_Polarity");
const CMethodIdentity kPutOutputEnabled(GUID_NULL, "ITavrolenDCChannelOutput", "put_OutputEnabled");
const CMethodIdentity kGetOutputEnabled(GUID_NULL, "ITavrolenDCChannelOutput", "get_OutputEnabled");

// A channel method's body that formats its template through the root driver's hook.
template <class... Args>
HRESULT FormatOnChannel(CTestChannel* channel, IEnumFormatter* hook, const CMethodIdentity& method,
                        std::string& out, const char* format, Args... args)
{
    ObjectLock lock(&channel->GetObjectLock());
    CCallContextScope context(channel->GetCallContextStack(), method);
    return FormatCommand(out, hook, format, channel->GetIndex() + 1, args...);
}

TEST_F(DriverTest, TheDriverIsTheHookOfItsChannelsCalls)
{
    InstallTavrolenDCEnumTypes();
    IEnumFormatter* hook = root;

    // Before Initialize the model is empty and the set for every model serves.
    std::string out;
    EXPECT_EQ(root->Traced(kPutPolarity,
                           [&] { return FormatCommand(out, hook, "OUTP%d:POL %{TavrolenDCPolarityEnum}s", 1, 1); }),
              S_OK);
    EXPECT_EQ(out, "OUTP1:POL INV");

    ASSERT_EQ(root->Init(u"GPIB0::5::INSTR", u"Simulate=true, DriverSetup=Model=BKF"), S_OK) << TakeErrorDescription();
    CTestChannel* second = root->Channel(1);
    ASSERT_NE(second, nullptr);

    out.clear();
    EXPECT_EQ(FormatOnChannel(second, hook, kPutPolarity, out, "OUTP%d:POL %{Polarity}s", TavrolenDCPolarityNormal),
              S_OK);
    EXPECT_EQ(out, "OUTP2:POL NORM");

    out.clear();
    EXPECT_EQ(FormatOnChannel(second, hook, kPutOutputEnabled, out, "OUTP%d:STAT %{VARIANT_BOOL}s", 2),
              MessageResult(8));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Invalid value '2' for method 'put_OutputEnabled', parameter 'nVal'.");

    // The node road on a channel: its root's model, the driver's call-context stack.
    ObjectLock lock(&second->GetObjectLock());
    CCallContextScope context(second->GetCallContextStack(), kGetOutputEnabled);
    VARIANT_BOOL on = 0;
    EXPECT_EQ(second->ReplyToEnumValue<VARIANT_BOOL>("1\n", &on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    EXPECT_EQ(second->ReplyToEnumValue<VARIANT_BOOL>("ON", &on), MessageResult(23));
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Unexpected response from the instrument.\r\n"
              "Method ITavrolenDCChannelOutput.OutputEnabled received unrecognized string 'ON'.");
}

}  // namespace
