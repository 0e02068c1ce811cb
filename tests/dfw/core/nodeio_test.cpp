// The node's instrument I/O helpers over a scripted session: the running method's command as it
// stands, the time-outs each step passes, and the outputs left alone on failure.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/dfw/core/assertrecorder.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "tests/dfw/session/scriptedsession.h"
#include "tests/dfw/core/testnode.h"

namespace {

using Events = std::vector<std::string>;

// Fixture whose node talks to a scripted session. GoogleTest builds a new one for each test, so
// sent text, events and poll counts start afresh. The node holds a plain pointer to the session;
// the session is declared first and so is destroyed after the node.
class NodeIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on with a session
        // that did not start.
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
    // The poll runs even though there was no command to send.
    EXPECT_EQ(session.poller.polls, 1);

    // The command holds percent sequences on purpose. Were it taken as a format, "%s %d" would
    // pick up arguments; it has to reach the device character for character.
    CCommandScope scope(node, "SYST:COMM \"100%s %d\"", nullptr);
    EXPECT_EQ(node.WriteCommand(), S_OK);
    EXPECT_EQ(node.WriteCommandNoPoll(), S_OK);
    // The extra arguments 1 and 2 match the "%s" and "%d" in the text but must not appear in what
    // is sent.
    EXPECT_EQ(node.PrintfCommand(0, 1, 2), S_OK);
    EXPECT_EQ(node.PrintfCommandNoPoll(0), S_OK);
    const std::string sent = "SYST:COMM \"100%s %d\"\n|END";
    EXPECT_EQ(session.Sent(), (Events{sent, sent, sent, sent}));
    // One poll came from the empty stack; of the four sends, the two NoPoll forms add none and the
    // other two add one each, which makes 3.
    EXPECT_EQ(session.poller.polls, 3);
}

TEST_F(NodeIoTest, QueryCommandScansTheReplyIntoEveryOutput)
{
    // The second string is the scan format for the reply: "7,2.5" gives 7 to the LONG through %ld
    // and 2.5 to the double through %lf, the comma matching itself.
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

// Each query is one call: its command and its reply go by one deadline, the caller's time-out (or
// the session's, read once) from the call's first transfer; the session's own setting is never
// changed, and the status poll comes after the call.
TEST_F(NodeIoTest, EachQueryIsOneCallByOneDeadlineWithThePollAfterIt)
{
    // One row per query form: a label for the trace, the call, the kinds of event it must cause in
    // order, and the time-out its transfers start from.
    struct Query {
        const char* what;
        std::function<HRESULT()> run;
        Events events;
        LONG timeout;
    };
    CCommandScope scope(node, "VOLT?", "%lf");
    double volts = 0;
    LONG whole = 0;
    std::string text;
    BSTR bstr = nullptr;
    // What happened, without the counts: the time-out read once for a call under the session's.
    const auto kinds = [](const Events& events) {
        Events kinds;
        // Keeps the first word of an event. For an event without a space, find gives npos and
        // substr then keeps it whole.
        for (const std::string& event : events) kinds.push_back(event.substr(0, event.find(' ')));
        return kinds;
    };
    // With a time-out from the caller there is no "get", so the session's setting is not even
    // read.
    const Events topCommand{"write", "read", "poll"};
    const Events sessionTimeout{"get", "write", "read", "poll"};
    const Query queries[] = {
        {"number", [&] { return node.QueryNumber(&volts, 5000); }, topCommand, 5000},
        {"string", [&] { return node.QueryString(text, 0, 5000); }, topCommand, 5000},
        {"BSTR", [&] { return node.QueryString(&bstr, 5000); }, topCommand, 5000},
        {"scanned", [&] { return node.QueryCommand(5000, &volts); }, topCommand, 5000},
        {"formatted string", [&] { return node.QueryfString("CH%d:V?", text, 0, 2); }, sessionTimeout, 2000},
        {"formatted number", [&] { return node.QueryfNumber("CH%d:V?", &whole, 3); },
         sessionTimeout, 2000},
    };
    for (const Query& query : queries) {
        SCOPED_TRACE(query.what);
        session.device.answers = {"1.25\n"};
        // The event log runs on through all rows, so its length now marks where this row's events
        // begin. The recorded time-outs are cleared instead, which lets the count below be this
        // row's alone.
        const size_t first = session.device.events.size();
        session.device.transferTimeouts.clear();
        EXPECT_EQ(query.run(), S_OK);
        EXPECT_EQ(kinds(session.Events(first)), query.events);
        // One transfer for the write and one for the read.
        ASSERT_EQ(session.device.transferTimeouts.size(), 2u);
        for (LONG timeout : session.device.transferTimeouts) {
            // Time already spent shortens what a later transfer is given, so the check is a window
            // and not an equality: for 5000 it accepts 4001 to 5000.
            EXPECT_GT(timeout, query.timeout - 1000);
            EXPECT_LE(timeout, query.timeout);
        }
    }
    // The BSTR row left an allocated string here, and the caller has to free it.
    SysFreeString(bstr);
    EXPECT_EQ(volts, 1.25);
    // The LONG takes only the whole part of "1.25".
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(text, "1.25");
    // Still the value the two formatted rows ran under, so passing 5000 in the other rows did not
    // alter the session.
    EXPECT_EQ(session.timeout, 2000);
    EXPECT_EQ(session.Sent(), (Events{"VOLT?\n|END", "VOLT?\n|END", "VOLT?\n|END", "VOLT?\n|END", "CH2:V?\n|END",
                                      "CH3:V?\n|END"}));

    // A one-byte destination, with the command given as text and not taken from the scope.
    BYTE small = 0;
    session.device.answers = {"3\n"};
    EXPECT_EQ(node.QueryNumber(std::string("N?"), &small, -2), S_OK);
    EXPECT_EQ(small, 3);
}

TEST_F(NodeIoTest, FormattedHelpersUseTheirFormatsAndEndTheMessage)
{
    // Three answers for four messages: Printf asks nothing, so "ok" is still there for the first
    // query.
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
    // With the last argument false the line feed stays in the text, and the session's terminator
    // must read "\n" again afterwards.
    session.device.responses = {"abc\n"};
    std::string text;
    EXPECT_EQ(node.ReadString(text, 0, -2, false), S_OK);
    EXPECT_EQ(text, "abc\n");
    EXPECT_EQ(session.GetReadTerminator(), "\n");
    // The restoring must also happen on the error path; otherwise one failed read would change how
    // later reads end.
    session.device.failNextRead = E_FAKE_IO;
    EXPECT_EQ(node.ReadString(text, 0, -2, false), E_FAKE_IO);
    EXPECT_EQ(session.GetReadTerminator(), "\n");
}

TEST_F(NodeIoTest, StatusByteIsLeftAloneOnFailureAndANodeWithoutSessionDoesNothing)
{
    // An arbitrary marker: if the failing call wrote to its output, 77 would be gone.
    LONG status = 77;
    EXPECT_EQ(node.ReadStatusByte(&status), E_NOTIMPL);  // the scripted device has no status byte
    EXPECT_EQ(status, 77);

    node.session = nullptr;
    // A command is on the stack here, so the refusal below comes from the absent session and not
    // from having nothing to send.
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
    // Collects the conditions raised for refused types, so they can be compared below.
    AssertRecorder asserts;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = -4;
    EXPECT_EQ(node.WriteNumber(value, true, -2), S_OK);
    value.vt = VT_R4;
    value.fltVal = 0.5f;
    EXPECT_EQ(node.WriteNumber(value, true, -2), S_OK);
    // A string is no number to WriteNumber: it is refused with a diagnostic, and the list of sent
    // messages shows that nothing went out for it.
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
    // By reference, the variant holds the address of the array pointer. It owns nothing, so the
    // array is destroyed once through psa and the variant is not cleared.
    array.vt = VT_ARRAY | VT_BYREF | VT_I4;
    array.pparray = &psa;
    EXPECT_EQ(node.WriteList(array, ";", true, -2), S_OK);
    EXPECT_EQ(node.WriteBinaryBlock(std::string("B "), psa, true, -2), S_OK);
    SafeArrayDestroy(psa);
    // Index 2, because the two accepted numbers took 0 and 1 and the refused one sent nothing.
    EXPECT_EQ(session.Sent()[2], "1;2\n|END");
}

TEST_F(NodeIoTest, FacadeReadsNewArraysIntoVariantsAndRefusesOtherTypes)
{
    AssertRecorder asserts;
    // One response per successful read, in order. In "#14abcd" the 1 says that one length digit
    // follows, and the 4 is the byte count, so "abcd" fills two VT_I2 elements.
    session.device.responses = {"a,b\n", "#14abcd\n", "2.5\n"};
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(node.ReadList(VT_BSTR, &out, ",", -2), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_BSTR);
    // Each array read belongs to the variant; clearing it frees the array before the next read
    // reuses the variant.
    VariantClear(&out);
    EXPECT_EQ(node.ReadBinaryBlock(VT_I2, &out, false, true, -2), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_I2);
    VariantClear(&out);
    EXPECT_EQ(node.ReadNumber(VT_I4, &out, true, -2), S_OK);
    // VT_I4 was asked for, yet the number arrives as VT_R8, so 2.5 keeps its fraction.
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 2.5);

    // The three refusals need no response from the device; each raises one diagnostic, in call
    // order.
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
