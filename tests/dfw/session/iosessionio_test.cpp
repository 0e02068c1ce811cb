// Typed queries and reads, raw, string and number writes: which forms poll, the bytes they send,
// the values they read and the reports they make.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "tests/dfw/session/scriptedsession.h"

namespace {

using Events = std::vector<std::string>;

// Lets a unique_ptr own a SAFEARRAY, so an array is freed on every way out of a test. The pointer
// type calls it only when it holds an array.
struct ArrayDeleter {
    void operator()(SAFEARRAY* psa) const { SafeArrayDestroy(psa); }
};
using ArrayPtr = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

// Makes a one-dimensional byte array from the text, without a terminating zero; its length is that
// of the text. The caller owns the result.
ArrayPtr Bytes(const std::string& text)
{
    ArrayPtr psa(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size())));
    void* data = nullptr;
    SafeArrayAccessData(psa.get(), &data);
    std::copy(text.begin(), text.end(), static_cast<char*>(data));
    // Ends the access begun above: an array that is still locked cannot be destroyed.
    SafeArrayUnaccessData(psa.get());
    return psa;
}

// ------------------------------------------------------------------ plain and NoPoll forms

// When the plain form polls after its NoPoll form succeeded.
enum class Poll { IfFlushed, Always };

// One row of the poll table: a family of overloads, the rule for its plain form, and a call that
// runs either form with the same arguments.
struct Family {
    const char* name;
    Poll poll;
    // The flush argument is passed on only by families whose methods take one; the others ignore
    // it, so their rows must behave alike for both values.
    std::function<HRESULT(ScriptedSession&, bool plain, bool flush)> run;
};

// The plain and the NoPoll member of a family with the same arguments.
#define BOTH(op, args)                                                  \
    [](ScriptedSession& s, bool plain, [[maybe_unused]] bool flush) { \
        return plain ? s.op args : s.op##NoPoll args;                   \
    }

// Written out rather than made with BOTH because the array that the read hands over has to be
// destroyed after the call, whichever form ran.
HRESULT ReadIntoArray(ScriptedSession& s, bool plain, bool flush)
{
    SAFEARRAY* psa = nullptr;
    const HRESULT hr = plain ? s.Read(&psa, 2, flush, -2) : s.ReadNoPoll(&psa, 2, flush, -2);
    SafeArrayDestroy(psa);
    return hr;
}

// The flush parameter has no name because ReadString takes none; it is there only to fit the
// signature of Family::run.
HRESULT ReadBstr(ScriptedSession& s, bool plain, bool)
{
    BSTR text = nullptr;
    const HRESULT hr = plain ? s.ReadString(&text, -2) : s.ReadStringNoPoll(&text, -2);
    // SysFreeString accepts null, so this also holds when the read failed and delivered no string.
    SysFreeString(text);
    return hr;
}

// As with ReadBstr, the caller owns the string, so it is freed here and only the result code goes
// back to the table.
HRESULT QueryBstr(ScriptedSession& s, bool plain, bool)
{
    BSTR text = nullptr;
    const HRESULT hr = plain ? s.QueryString("*IDN?", &text, -2) : s.QueryStringNoPoll("*IDN?", &text, -2);
    SysFreeString(text);
    return hr;
}

TEST(IoSession, PlainFormsPollAfterSuccessAsTheirFamilyRules)
{
    // Static because the lambdas made by BOTH capture nothing; they can name these variables only
    // while they have static storage.
    static std::string cstring = "OUTP ON";
    static char byte, buf[8];
    static double real;
    static LONG whole;
    static std::string text;
    const Family families[] = {
        {"Write SAFEARRAY", Poll::IfFlushed,
         [](ScriptedSession& s, bool plain, bool flush) {
             // The array is held by this local until the write has returned, so it outlives the
             // call that reads from it.
             ArrayPtr data = Bytes("*TRG");
             return plain ? s.Write(data.get(), 4, nullptr, flush, -2)
                          : s.WriteNoPoll(data.get(), 4, nullptr, flush, -2);
         }},
        {"Write bytes", Poll::IfFlushed, BOTH(Write, ("*TRG", 4, nullptr, flush, -2))},
        {"Write character", Poll::IfFlushed, BOTH(Write, ('X', flush, -2))},
        {"WriteString C string", Poll::IfFlushed, BOTH(WriteString, ("*CLS", flush, -2))},
        {"WriteString BSTR", Poll::IfFlushed, BOTH(WriteString, (static_cast<BSTR>(nullptr), flush, -2))},
        {"WriteString CString", Poll::IfFlushed, BOTH(WriteString, (cstring, flush, -2))},
        {"WriteNumber value", Poll::IfFlushed, BOTH(WriteNumber, (2.5, flush, -2))},
        {"WriteNumber command", Poll::IfFlushed, BOTH(WriteNumber, (std::string("VOLT "), LONG{3}, flush, -2))},
        {"Read SAFEARRAY", Poll::IfFlushed, ReadIntoArray},
        {"Read bytes", Poll::IfFlushed, BOTH(Read, (buf, 2, nullptr, flush, -2))},
        {"Read character", Poll::Always, BOTH(Read, (&byte, -2))},
        {"ReadString BSTR", Poll::Always, ReadBstr},
        {"ReadString CString", Poll::Always, BOTH(ReadString, (text, -2))},
        {"ReadNumber", Poll::IfFlushed, BOTH(ReadNumber, (&real, flush, -2))},
        {"QueryString BSTR", Poll::Always, QueryBstr},
        {"QueryString CString", Poll::Always, BOTH(QueryString, ("*IDN?", text, -2))},
        {"QueryNumber", Poll::IfFlushed, BOTH(QueryNumber, ("VOLT?", &whole, flush, -2))},
        {"Printf", Poll::Always, BOTH(Printf, ("VOLT %d", 3))},
        {"Scanf", Poll::Always, BOTH(Scanf, ("%ld", &whole))},
        {"ScanfWithTimeout", Poll::Always, BOTH(ScanfWithTimeout, ("%ld", 100, &whole))},
        {"Queryf", Poll::Always, BOTH(Queryf, ("VOLT?", "%ld", &whole))},
        {"QueryfWithTimeout", Poll::Always, BOTH(QueryfWithTimeout, ("VOLT?", "%ld", 100, &whole))},
        {"LowLevelWrite", Poll::Always, BOTH(LowLevelWrite, ("*TRG\n", 5, nullptr, -2))},
    };
    for (const Family& f : families) {
        for (bool plain : {true, false}) {
            for (bool flush : {true, false}) {
                SCOPED_TRACE(std::string(f.name) + (plain ? " plain" : " NoPoll") + (flush ? " flushed" : ""));
                // A new session for each combination lets the poll count start at 0 and keeps
                // unread input or unsent text from reaching the next combination.
                ScriptedSession s;
                ASSERT_EQ(s.Start(), S_OK);
                // One response serves all the reading families: it starts with a number, is long
                // enough for the two-byte reads, and can be taken whole as text.
                s.device.responses = {"12,34\n"};
                // Not compared with S_OK, since a read that stops inside the response returns the
                // success code S_IO_MORE_DATA.
                EXPECT_TRUE(SUCCEEDED(f.run(s, plain, flush)));
                // For example, the plain one-character read polls with and without the flush flag,
                // the plain two-byte read only with it, and a NoPoll form in neither case.
                const bool polls = plain && (flush || f.poll == Poll::Always);
                EXPECT_EQ(s.poller.polls, polls ? 1 : 0);
            }
        }
    }
}

// Covers a failure on the write side and one on the read side of a query whose command did go out.
// Both return the device's own error, and the count at the end shows that neither asked for the
// status.
TEST(IoSession, APlainFormWhoseIoFailsDoesNotPoll)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.device.failNextWrite = E_FAKE_IO;
    EXPECT_EQ(s.WriteString("*RST", true, -2), E_FAKE_IO);
    s.device.failNextRead = E_FAKE_IO;
    std::string reply;
    EXPECT_EQ(s.QueryString("*IDN?", reply, -2), E_FAKE_IO);
    EXPECT_EQ(s.poller.polls, 0);
}

TEST(IoSession, OneCharacterReadPollsAlthoughTheResponseGoesOn)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.device.responses = {"ABC\n"};
    char ch = 0;
    // The NoPoll form shows the read's own status after 'A': the response goes on. The plain read
    // below meets the same situation at 'B' but returns what the poll returned.
    EXPECT_EQ(s.ReadNoPoll(&ch, -2), S_IO_MORE_DATA);
    EXPECT_EQ(s.Read(&ch, -2), S_OK);  // the poll's result
    EXPECT_EQ(ch, 'B');
    EXPECT_EQ(s.poller.polls, 1);
}

// ------------------------------------------------------------------ writes

TEST(IoSession, NumbersAreWrittenAsTheirTypesText)
{
    struct Case {
        const char* name;
        std::function<HRESULT(ScriptedSession&)> write;
        const char* text;
    };
    // Floating-point values are written in fixed notation with six decimals, so 1e-7 becomes
    // "0.000000" and negative zero keeps its sign. A BYTE is written as digits, not as the
    // character with that code.
    const Case cases[] = {
        {"BYTE 200", [](ScriptedSession& s) { return s.WriteNumberNoPoll(BYTE{200}, true, -2); }, "200"},
        {"short -5", [](ScriptedSession& s) { return s.WriteNumberNoPoll(SHORT{-5}, true, -2); }, "-5"},
        {"long max", [](ScriptedSession& s) { return s.WriteNumberNoPoll(LONG{2147483647}, true, -2); }, "2147483647"},
        {"float 0.1", [](ScriptedSession& s) { return s.WriteNumberNoPoll(0.1f, true, -2); }, "0.100000"},
        {"double 1e-7", [](ScriptedSession& s) { return s.WriteNumberNoPoll(1e-7, true, -2); }, "0.000000"},
        {"double -0.0", [](ScriptedSession& s) { return s.WriteNumberNoPoll(-0.0, true, -2); }, "-0.000000"},
        {"double 123456789.125", [](ScriptedSession& s) { return s.WriteNumberNoPoll(123456789.125, true, -2); },
         "123456789.125000"},
        {"command and long", [](ScriptedSession& s) { return s.WriteNumber(std::string("VOLT "), LONG{3}, true, -2); },
         "VOLT 3"},
        {"command and double",
         [](ScriptedSession& s) { return s.WriteNumberNoPoll(std::string("CURR "), 5.0, true, -2); },
         "CURR 5.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own session, so Sent() holds exactly the one message of that row.
        ScriptedSession s;
        ASSERT_EQ(s.Start(), S_OK);
        EXPECT_EQ(c.write(s), S_OK);
        // One transfer: command, value and terminator together.
        EXPECT_EQ(s.Sent(), Events{std::string(c.text) + "\n|END"});
    }
}

TEST(IoSession, WritesEndTheCommandOnlyWhenFlushed)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    // Neither sent nor polled for: the character waits in the buffer until the flushed 'Y'
    // completes the message.
    EXPECT_EQ(s.Write('X', false, -2), S_OK);
    EXPECT_TRUE(s.Sent().empty());
    EXPECT_EQ(s.Write('Y', true, -2), S_OK);
    EXPECT_EQ(s.WriteString("*CLS\n", true, -2), S_OK);  // already terminated
    EXPECT_EQ(s.WriteString("", true, -2), S_OK);        // nothing to send, still polls
    // One newline ends "*CLS" because the text already had it, and the empty string produced no
    // message of its own.
    EXPECT_EQ(s.Sent(), (Events{"XY\n|END", "*CLS\n|END"}));
    // One each for 'Y', "*CLS\n" and the empty string; the unflushed 'X' adds none.
    EXPECT_EQ(s.poller.polls, 3);

    LONG taken = -1;
    EXPECT_EQ(s.WriteNoPoll("ab\0c", 4, &taken, true, -2), S_OK);
    // Counts the caller's bytes only, the embedded zero included; the terminator that is sent
    // after them is left out.
    EXPECT_EQ(taken, 4);
    BSTR wide = BstrFromNarrow("MEAS?");
    EXPECT_EQ(s.WriteStringNoPoll(wide, true, -2), S_OK);
    SysFreeString(wide);
    // The length is given because of the zero byte: 4 bytes of data and 5 for "\n|END".
    EXPECT_EQ(s.Sent()[2], std::string("ab\0c\n|END", 9));
    EXPECT_EQ(s.Sent()[3], "MEAS?\n|END");
}

TEST(IoSession, WriteRefusalsNameTheirParameters)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.reporter.SetRunningMethod("ITavrolenDCSystem", "WriteBytes");
    // Two dimensions of two elements each: four bytes in all, so the count of 4 would fit, and it
    // is the shape that gets refused.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    ArrayPtr matrix(SafeArrayCreate(VT_UI1, 2, bounds));
    EXPECT_EQ(s.Write(matrix.get(), 4, nullptr, true, -2), FakeReporter::kInvalidValue);
    EXPECT_EQ(s.Write("ab", -1, nullptr, true, -2), FakeReporter::kInvalidValue);
    // The cast picks the C string overload; a bare nullptr would fit the BSTR one as well.
    EXPECT_EQ(s.WriteString(static_cast<const char*>(nullptr), true, -2), FakeReporter::kNullPointer);
    EXPECT_EQ(s.Write(static_cast<const char*>(nullptr), 2, nullptr, true, -2), FakeReporter::kNullPointer);
    // In the order of the calls above. An array has no printable value, so its text says '<Unknown
    // Value>' and gives the reason on a second line.
    const Events expected = {
        "TavrolenDC: Invalid value '<Unknown Value>' for method 'WriteBytes', parameter 'psa'.\r\n"
        "SAFEARRAY is not one-dimensional.",
        "TavrolenDC: Invalid value '-1' for method 'WriteBytes', parameter 'lCount'.",
        "TavrolenDC: Null pointer passed for method 'WriteBytes', parameter 'pszBuf'.",
        "TavrolenDC: Null pointer passed for method 'WriteBytes', parameter 'pBuf'.",
    };
    Events raised;
    for (const auto& r : s.reporter.raised) raised.push_back(r.description);
    EXPECT_EQ(raised, expected);
    EXPECT_TRUE(s.Sent().empty());
    // The plain forms are used on purpose, so this also shows that a refused call does not poll.
    EXPECT_EQ(s.poller.polls, 0);
}

// ------------------------------------------------------------------ typed queries and reads

TEST(IoSession, NumberReadsCheckTheRangeOfTheirType)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.reporter.SetRunningMethod("ITavrolenDCChannelMeasure", "Voltage");

    // The number is read as floating point and then cut to the type asked for: 1234.56 becomes
    // 1234. The flush flag removes ",7", so the next read starts at a new response.
    s.device.responses = {"+1.23456E+03,7\n"};
    LONG whole = 0;
    EXPECT_EQ(s.QueryNumber("MEAS?", &whole, true, -2), S_OK);
    EXPECT_EQ(whole, 1234);
    EXPECT_EQ(s.Sent(), (Events{"MEAS?\n|END"}));

    s.device.responses = {"-7.9\n"};
    SHORT small = 0;
    EXPECT_EQ(s.ReadNumber(&small, true, -2), S_OK);
    // The fraction is dropped toward zero; rounding down would give -8.
    EXPECT_EQ(small, -7);

    // 300 is above the 255 a BYTE can hold. The 9 set below has to survive, because a refused
    // value is not stored.
    s.device.responses = {"300,4\n", "5\n"};
    BYTE byte = 9;
    EXPECT_EQ(s.ReadNumber(&byte, true, -2), FakeReporter::kIoError);
    EXPECT_EQ(byte, 9);
    // Fatal on failure, because the next check indexes the first raised error.
    ASSERT_EQ(s.reporter.raised.size(), 1u);
    EXPECT_EQ(s.reporter.raised[0].description,
              "TavrolenDC: IO error: Overflow or underflow reading value of '3.000000e+002' into a BYTE.");
    // With bFlush the rest of the refused response is gone.
    EXPECT_EQ(s.ReadNumber(&byte, true, -2), S_OK);
    EXPECT_EQ(byte, 5);

    // Above the largest single-precision value, about 3.4e38, although it is an ordinary double.
    s.device.responses = {"1e39\n"};
    float single = 0;
    EXPECT_EQ(s.ReadNumberNoPoll(&single, true, -2), FakeReporter::kIoError);
    EXPECT_EQ(s.reporter.raised.back().description,
              "TavrolenDC: IO error: "
              "Overflow or underflow reading value of '1.000000e+039' into a single-precision float.");
    EXPECT_EQ(s.poller.polls, 3);  // the two successes and the query
}

TEST(IoSession, NumberReadWithoutFlushLeavesTheRestForTheNextRead)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.device.responses = {"1,2\n"};
    double first = 0, second = 0;
    EXPECT_EQ(s.ReadNumberNoPoll(&first, false, -2), S_OK);  // not the scan's more-data status
    char comma = 0;
    // Reads the separator as a single character, which shows that the number read stopped right
    // behind the 1 and kept the rest of the response.
    EXPECT_EQ(s.ReadNoPoll(&comma, -2), S_IO_MORE_DATA);
    EXPECT_EQ(s.ReadNumberNoPoll(&second, false, -2), S_OK);
    EXPECT_EQ(comma, ',');
    EXPECT_EQ(first, 1.0);
    EXPECT_EQ(second, 2.0);
}

TEST(IoSession, ReadStringTakesTheWholeResponseStraightIntoTheString)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    // Makes the read block 8 bytes, well below the 36 characters of the reply.
    ASSERT_EQ(s.SetBufferSize(0, 8), S_OK);
    const std::string longReply = "0123456789abcdefghijklmnopqrstuvwxyz";
    s.device.responses = {longReply + "\n"};
    // The old content has to be replaced; a read that appended would give "old0123...".
    std::string reply = "old";
    EXPECT_EQ(s.ReadString(reply, -2), S_OK);
    EXPECT_EQ(reply, longReply);
    // However small the read block, the response comes in one device read: a whole-response
    // read asks for as much as it can take.
    EXPECT_EQ(s.device.reads, 1);

    // Embedded zero bytes stay in the string form; the BSTR form ends at the first.
    s.device.responses = {std::string("ab\0cd\n", 6), std::string("ab\0cd\n", 6)};
    EXPECT_EQ(s.ReadStringNoPoll(reply, -2), S_OK);
    EXPECT_EQ(reply, std::string("ab\0cd", 5));
    BSTR text = nullptr;
    EXPECT_EQ(s.ReadStringNoPoll(&text, -2), S_OK);
    EXPECT_EQ(NarrowFromBstr(text), "ab");
    SysFreeString(text);
}

// A reply that opens with a definite-length block is read into a result made its length at once;
// whatever the header claims, whatever follows the block and whatever the string held before, the
// string is the reply. An instrument that ends its lines with CR LF: the CR that ends the response
// is the line's end, unless it is payload of a block that opens the message and runs to its end.
TEST(IoSession, ReadStringTakesEveryReplyWholeIntoANewOrAUsedString)
{
    const std::string hundred(100, 'b');
    struct Row {
        const char* name;
        std::string reply;
        std::optional<std::string> text = std::nullopt;  // when it is not the reply
    };
    // The CR rows turn on where the payload ends. In "#13ab\r" the CR is the third payload byte
    // and stays; in "#12ab\r" it follows the two counted bytes and is dropped as part of the line
    // end. "#0" gives no length, so the block runs to the end and keeps its CR. Of two CRs in
    // plain text only the last goes. Header lengths that do not match what arrives change nothing
    // in the text.
    const Row rows[] = {
        {"short block", "#15he\nlo"},
        {"block past the read block", "#3100" + hundred},
        {"text after the block", "#3100" + hundred + ",tail"},
        {"header longer than what comes", "#3900" + hundred},
        {"header past the maximum response size", "#9999999999" + hundred},
        {"indefinite block", "#0" + hundred},
        {"header cut short", "#3" + hundred.substr(0, 1)},
        {"header without digits", "#2ab" + hundred},
        {"no block", hundred + hundred},
        {"CR LF line", "10.0.0.1\r", "10.0.0.1"},
        {"CR LF line past the read block", hundred + "\r", hundred},
        {"CR inside a CR LF line", "a\rb\r", "a\rb"},
        {"two CRs before the LF", "ab\r\r", "ab\r"},
        {"empty CR LF line", "\r", ""},
        {"block ending in a CR", "#13ab\r"},
        {"block past the read block ending in a CR", "#3101" + hundred + "\r"},
        {"CR after a block", "#12ab\r", "#12ab"},
        {"indefinite block ending in a CR", "#0ab\r"},
    };
    // Empty, shorter than the replies, and longer than every one of them: with the last, a read
    // that did not shorten the string would leave old characters behind the reply.
    const std::string before[] = {"", "old", std::string(300, 'o')};
    // One session serves all rows, so a byte left over from one reply would spoil the next.
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    ASSERT_EQ(s.SetBufferSize(0, 8), S_OK);
    for (const Row& row : rows) {
        // Rows without a text of their own expect the reply unchanged; the newline added below is
        // never part of the result.
        const std::string expected = row.text.value_or(row.reply);
        for (const std::string& held : before) {
            SCOPED_TRACE(std::string(row.name) + " into a string of " + std::to_string(held.size()));
            // One copy for the std::string form and one for the BSTR form, which must agree.
            s.device.responses = {row.reply + "\n", row.reply + "\n"};
            std::string reply = held;
            EXPECT_EQ(s.ReadString(reply, -2), S_OK);
            EXPECT_EQ(reply, expected);
            BSTR text = nullptr;
            EXPECT_EQ(s.ReadString(&text, -2), S_OK);
            EXPECT_EQ(NarrowFromBstr(text), expected);
            SysFreeString(text);
        }
    }
}

TEST(IoSession, NullResultsAreRefusedBeforeAnythingIsSentOrRead)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    // Queued so that the last check can show that no refused read consumed it.
    s.device.responses = {"1\n"};
    s.reporter.SetRunningMethod("ITavrolenDCSystem", "ReadString");
    EXPECT_EQ(s.ReadString(static_cast<BSTR*>(nullptr), -2), FakeReporter::kNullPointer);
    // A query has a command to send, so its result pointer must be checked first: a command sent
    // for a refused call would leave a reply that nobody reads.
    EXPECT_EQ(s.QueryString("*IDN?", static_cast<BSTR*>(nullptr), -2), FakeReporter::kNullPointer);
    EXPECT_EQ(s.QueryNumber("VOLT?", static_cast<double*>(nullptr), true, -2), FakeReporter::kNullPointer);
    EXPECT_EQ(s.ReadNumber(static_cast<LONG*>(nullptr), true, -2), FakeReporter::kNullPointer);
    EXPECT_EQ(s.Read(static_cast<char*>(nullptr), -2), FakeReporter::kNullPointer);
    Events raised;
    for (const auto& r : s.reporter.raised) raised.push_back(r.description);
    EXPECT_EQ(raised, (Events{
                          "TavrolenDC: Null pointer passed for method 'ReadString', parameter 'pbstrResult'.",
                          "TavrolenDC: Null pointer passed for method 'ReadString', parameter 'pbstrResult'.",
                          "TavrolenDC: Null pointer passed for method 'ReadString', parameter 'pValue'.",
                          "TavrolenDC: Null pointer passed for method 'ReadString', parameter 'pValue'.",
                          "TavrolenDC: Null pointer passed for method 'ReadString', parameter 'pch'.",
                      }));
    // Neither a transfer nor a read of the session's time-out took place.
    EXPECT_TRUE(s.device.events.empty());
    EXPECT_EQ(s.device.responses.size(), 1u);
}

// The session never pipelines: what an earlier operation left unread answers nothing, and every
// query, typed or formatted, gets the reply to its own command.
TEST(IoSession, EveryQueryDiscardsLeftoversBeforeWriting)
{
    for (bool formatted : {false, true}) {
        SCOPED_TRACE(formatted ? "Queryf" : "QueryString");
        ScriptedSession s;
        ASSERT_EQ(s.Start(), S_OK);
        s.device.responses = {"1,LEFT\n", "NEW\n"};
        LONG first = 0;
        // Takes "1," and leaves "LEFT" unread, which the query below must not mistake for its
        // reply.
        ASSERT_EQ(s.ScanfNoPoll("%ld,", &first), S_IO_MORE_DATA);
        std::string reply;
        if (formatted)
            EXPECT_EQ(s.Queryf("*IDN?", "%$Cs", &reply), S_OK);
        else
            EXPECT_EQ(s.QueryString("*IDN?", reply, -2), S_OK);
        EXPECT_EQ(reply, "NEW");
        EXPECT_EQ(s.Sent(), (Events{"*IDN?\n|END"}));
    }
}

// A reply that comes after its read timed out is drained before the next command goes out.
TEST(IoSession, ALateReplyIsNotTheAnswerToTheNextQuery)
{
    struct Case {
        const char* name;
        // Sends "VOLT?" and stores the reply as text, so all the ways of querying can be compared
        // with the same expected string.
        std::function<HRESULT(ScriptedSession&, std::string&)> query;
    };
    const Case cases[] = {
        {"QueryString", [](ScriptedSession& s, std::string& r) { return s.QueryString("VOLT?", r, -2); }},
        {"QueryNumber", [](ScriptedSession& s, std::string& r) {
             double v = 0;
             HRESULT hr = s.QueryNumber("VOLT?", &v, true, -2);
             // Brings the number into the form of the other rows: 2.0 becomes "2".
             r = std::to_string(static_cast<int>(v));
             return hr;
         }},
        {"Queryf", [](ScriptedSession& s, std::string& r) { return s.Queryf("VOLT?", "%$Cs", &r); }},
        {"write and read", [](ScriptedSession& s, std::string& r) {
             // Here the command and the read are separate calls, so the leftover has to be dealt
             // with by the write itself and not only by the query methods.
             HRESULT hr = s.WriteStringNoPoll("VOLT?", true, -2);
             return FAILED(hr) ? hr : s.ReadString(r, -2);
         }},
    };
    for (const Case& c : cases) {
        for (bool arrived : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (arrived ? "" : ", late reply never came"));
            ScriptedSession s;
            ASSERT_EQ(s.Start(), S_OK);
            // The command goes out but its reply is not read, which leaves the session owed a
            // reply that may still come.
            s.device.failNextRead = E_FAKE_IO;  // the first query's read times out
            std::string reply;
            EXPECT_EQ(c.query(s, reply), E_FAKE_IO);
            // The reply to the second command. The "1" below is the late one, already waiting when
            // that command is issued; without it the device stays silent until then.
            s.device.answers = {"2\n"};
            if (arrived) s.device.responses = {"1\n"};
            // Remembers where the second query begins, so the order checks below do not see the
            // first one's write.
            const size_t before = s.device.events.size();
            EXPECT_EQ(c.query(s, reply), S_OK);
            EXPECT_EQ(reply, "2");
            // The late reply is gone as well, not merely passed over.
            EXPECT_TRUE(s.device.responses.empty());
            EXPECT_EQ(s.Sent(), (Events{"VOLT?\n|END", "VOLT?\n|END"}));
            // The device is cleared before the next command, within what is left of the call's
            // time (the library's own time-out set around it), and nothing is waited for.
            const Events after = s.Events(before);
            const auto clear = std::find(after.begin(), after.end(), "clear");
            // Fatal on failure, because the next check needs a position to search up to.
            ASSERT_NE(clear, after.end());
            // The clear must precede the write; done afterwards, it could remove the reply to the
            // new command.
            EXPECT_TRUE(std::none_of(after.begin(), clear, [](const std::string& e) { return e.rfind("write", 0) == 0; }));
            EXPECT_EQ(std::count_if(after.begin(), after.end(),
                                    [](const std::string& e) { return e.rfind("drain", 0) == 0; }),
                      0);
        }
    }
}

// A read that fails in the middle of a response resumes it when read again; a new command after
// the failure drains the rest first.
TEST(IoSession, AReadAfterAFailedReadResumesTheResponse)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    // A read block smaller than the eight-character response.
    ASSERT_EQ(s.SetBufferSize(0, 4), S_OK);
    s.device.responses = {"ABCDEFGH\n", "NEXT\n"};
    s.device.failNextRead = E_FAKE_IO;
    std::string reply;
    // The failed read must not lose anything: the same call repeated returns the response from its
    // first character.
    EXPECT_EQ(s.ReadStringNoPoll(reply, -2), E_FAKE_IO);
    EXPECT_EQ(s.ReadStringNoPoll(reply, -2), S_OK);
    EXPECT_EQ(reply, "ABCDEFGH");
    // "NEXT" was queued before this command, so it arrives only because the resumed read finished
    // its response and left nothing to clear. In the test above, where no read followed the
    // failure, the waiting reply was removed.
    EXPECT_EQ(s.QueryStringNoPoll("Q?", reply, -2), S_OK);
    EXPECT_EQ(reply, "NEXT");
}

}  // namespace
