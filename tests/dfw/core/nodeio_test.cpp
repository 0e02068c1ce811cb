// The node's instrument I/O helpers over a scripted session: the running method's command as it
// stands, the time-outs each step passes, and the outputs left alone on failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dfw/core/assertrecorder.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "tests/dfw/session/scriptedsession.h"
#include "tests/dfw/core/testnode.h"

namespace {

using Events = std::vector<std::string>;

class NodeIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(session.Start(), S_OK);
        node.session = &session;
    }
    ScriptedSession session;
    CTestDriverNode node;
};

TEST_F(NodeIoTest, WriteCommandSendsTheTopCommandAsItStands)
{
    EXPECT_EQ(node.WriteCommand(), S_OK);  // an empty stack: nothing but the poll
    EXPECT_TRUE(session.Sent().empty());
    EXPECT_EQ(session.poller.polls, 1);

    CCommandScope scope(node, "SYST:COMM \"100%s %d\"", nullptr);
    EXPECT_EQ(node.WriteCommand(), S_OK);
    EXPECT_EQ(node.WriteCommandNoPoll(), S_OK);
    EXPECT_EQ(node.PrintfCommand(0, 1, 2), S_OK);
    EXPECT_EQ(node.PrintfCommandNoPoll(0), S_OK);
    const std::string sent = "SYST:COMM \"100%s %d\"\n|END";
    EXPECT_EQ(session.Sent(), (Events{sent, sent, sent, sent}));
    EXPECT_EQ(session.poller.polls, 3);
}

TEST_F(NodeIoTest, QueryCommandScansTheReplyIntoEveryOutput)
{
    CCommandScope scope(node, "MEAS:ALL? \"50%\"", "%ld,%lf");
    session.device.answers = {"7,2.5\n"};
    LONG whole = 0;
    double real = 0;
    EXPECT_EQ(node.QueryCommand(-2, &whole, &real), S_OK);
    EXPECT_EQ(whole, 7);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(session.Sent(), Events{"MEAS:ALL? \"50%\"\n|END"});
    EXPECT_EQ(session.poller.polls, 1);
}

TEST_F(NodeIoTest, TypedQueriesWriteWithoutTheCallersTimeoutAndReadWithIt)
{
    CCommandScope scope(node, "VOLT?", nullptr);
    session.device.answers = {"1.25\n", "3\n", "text\n"};
    double volts = 0;
    const size_t first = session.device.events.size();
    session.device.transferTimeouts.clear();
    EXPECT_EQ(node.QueryNumber(&volts, 5000), S_OK);
    EXPECT_EQ(volts, 1.25);
    // The command goes by the session's time-out, the reply by the caller's; the session's own
    // setting is never changed.
    EXPECT_EQ(session.Events(first), (Events{"get timeout", "write 6", "read 4096", "poll"}));
    ASSERT_EQ(session.device.transferTimeouts.size(), 2u);
    EXPECT_GT(session.device.transferTimeouts[0], 1000);
    EXPECT_LE(session.device.transferTimeouts[0], 2000);
    EXPECT_GT(session.device.transferTimeouts[1], 4000);
    EXPECT_LE(session.device.transferTimeouts[1], 5000);
    EXPECT_EQ(session.timeout, 2000);
    BYTE small = 0;
    EXPECT_EQ(node.QueryNumber(std::string("N?"), &small, -2), S_OK);
    EXPECT_EQ(small, 3);
    std::string text;
    EXPECT_EQ(node.QueryString(text, 0, -2), S_OK);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(session.Sent(), (Events{"VOLT?\n|END", "N?\n|END", "VOLT?\n|END"}));
}

TEST_F(NodeIoTest, FormattedHelpersUseTheirFormatsAndEndTheMessage)
{
    session.device.answers = {"ok\n", "12\n", "Tavrolen,TVN40-15,SN42\n"};
    EXPECT_EQ(node.Printf("VOLT %d", 5), S_OK);
    std::string text;
    EXPECT_EQ(node.QueryfString("CH%d:NAME?", text, 0, 2), S_OK);
    EXPECT_EQ(text, "ok");
    LONG value = 0;
    EXPECT_EQ(node.QueryfNumber("CH%d:VAL?", &value, 3), S_OK);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(node.QueryResponse("*IDN?", text, 100, -2), S_OK);
    EXPECT_EQ(text, "Tavrolen,TVN40-15,SN42");
    EXPECT_EQ(session.Sent(), (Events{"VOLT 5\n|END", "CH2:NAME?\n|END", "CH3:VAL?\n|END", "*IDN?\n|END"}));
}

TEST_F(NodeIoTest, ReadStringWithoutTheTerminatorRestoresIt)
{
    session.device.responses = {"abc\n"};
    std::string text;
    EXPECT_EQ(node.ReadString(text, 0, -2, false), S_OK);
    EXPECT_EQ(text, "abc\n");
    EXPECT_EQ(session.GetReadTerminator(), "\n");
    session.device.failNextRead = E_FAKE_IO;
    EXPECT_EQ(node.ReadString(text, 0, -2, false), E_FAKE_IO);
    EXPECT_EQ(session.GetReadTerminator(), "\n");
}

TEST_F(NodeIoTest, StatusByteIsLeftAloneOnFailureAndANodeWithoutSessionDoesNothing)
{
    LONG status = 77;
    EXPECT_EQ(node.ReadStatusByte(&status), E_NOTIMPL);  // the scripted device has no status byte
    EXPECT_EQ(status, 77);

    node.session = nullptr;
    CCommandScope scope(node, "*RST", nullptr);
    EXPECT_EQ(node.WriteCommand(), kNotInitializedResult);
    double value = 0;
    EXPECT_EQ(node.QueryNumber(&value, -2), kNotInitializedResult);
    EXPECT_EQ(node.ReadStatusByte(&status), kNotInitializedResult);
    EXPECT_TRUE(session.Sent().empty());
}

// ------------------------------------------------------------------ the typed facade

TEST_F(NodeIoTest, FacadeMapsVariantsToTheSessionsTypedForms)
{
    AssertRecorder asserts;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = -4;
    EXPECT_EQ(node.WriteNumber(value, true, -2), S_OK);
    value.vt = VT_R4;
    value.fltVal = 0.5f;
    EXPECT_EQ(node.WriteNumber(value, true, -2), S_OK);
    value.vt = VT_BSTR;
    value.bstrVal = nullptr;
    EXPECT_EQ(node.WriteNumber(value, true, -2), E_INVALIDARG);
    EXPECT_EQ(session.Sent(), (Events{"-4\n|END", "0.500000\n|END"}));
    EXPECT_EQ(asserts.Conditions(), std::vector<std::string>{"Unexpected data type."});

    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 2);
    LONG* data = nullptr;
    SafeArrayAccessData(psa, reinterpret_cast<void**>(&data));
    data[0] = 1;
    data[1] = 2;
    SafeArrayUnaccessData(psa);
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_BYREF | VT_I4;
    array.pparray = &psa;
    EXPECT_EQ(node.WriteList(array, ";", true, -2), S_OK);
    EXPECT_EQ(node.WriteBinaryBlock(std::string("B "), psa, true, -2), S_OK);
    SafeArrayDestroy(psa);
    EXPECT_EQ(session.Sent()[2], "1;2\n|END");
}

TEST_F(NodeIoTest, FacadeReadsNewArraysIntoVariantsAndRefusesOtherTypes)
{
    AssertRecorder asserts;
    session.device.responses = {"a,b\n", "#14abcd\n", "2.5\n"};
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(node.ReadList(VT_BSTR, &out, ",", -2), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_BSTR);
    VariantClear(&out);
    EXPECT_EQ(node.ReadBinaryBlock(VT_I2, &out, false, true, -2), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_I2);
    VariantClear(&out);
    EXPECT_EQ(node.ReadNumber(VT_I4, &out, true, -2), S_OK);
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 2.5);

    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(node.ReadBinaryBlock(VT_BSTR, &psa, false, true, -2), E_INVALIDARG);
    EXPECT_EQ(node.ReadList(VT_BOOL, &psa, ",", -2), E_INVALIDARG);
    EXPECT_EQ(node.SetBufferSize(8, 100), E_INVALIDARG);
    EXPECT_EQ(asserts.Conditions(),
              (std::vector<std::string>{"Unexpected data type.", "Unexpected data type.", "Unexpected buffer mask."}));
    EXPECT_EQ(node.SetBufferSize(48, 100), S_OK);
    LONG size = 0;
    EXPECT_EQ(session.GetWriteBufferSize(&size), S_OK);
    EXPECT_EQ(size, 100);
}

}  // namespace
