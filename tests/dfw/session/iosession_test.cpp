// The session core: life, the initialized test, terminators, time-outs, buffer settings and the
// polled raw transfers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dfw/session/dfwtimeoutoverride.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "tests/dfw/session/scriptedsession.h"

namespace {

using Events = std::vector<std::string>;

const char kNotInitializedText[] = "TavrolenDC: A connection to the instrument has not been established.";

// One call of every kind of operation that needs the buffer.
struct Operation {
    const char* name;
    // Takes the interface, so that the same list runs on a session in whatever state the test has
    // put it.
    std::function<HRESULT(IIoSession&)> call;
};

// VPrintfNoPoll wants a pointer to a va_list, which only a variadic function can build from plain
// arguments. The result is held back until va_end has run.
HRESULT CallVPrintf(IIoSession& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const HRESULT hr = s.VPrintfNoPoll(format, &args, -2);
    va_end(args);
    return hr;
}

// The lambdas throw away what they read, because the tests look only at the status, the device's
// events and the reports. A new operation that needs the buffer belongs in this list, and both
// halves of the test below then cover it.
const std::vector<Operation>& BufferOperations()
{
    static const std::vector<Operation> ops = {
        {"FlushWrite", [](IIoSession& s) { return s.FlushWrite(true, -2); }},
        {"FlushRead", [](IIoSession& s) { return s.FlushRead(-2); }},
        {"SetBufferSize", [](IIoSession& s) { return s.SetBufferSize(2, 100); }},
        {"GetReadBufferSize", [](IIoSession& s) { LONG n; return s.GetReadBufferSize(&n); }},
        {"PollInstrErrors", [](IIoSession& s) { return s.PollInstrErrors(); }},
        {"Printf", [](IIoSession& s) { return s.Printf("*RST"); }},
        {"VPrintfNoPoll", [](IIoSession& s) { return CallVPrintf(s, "VOLT %d", 3); }},
        {"Scanf", [](IIoSession& s) { LONG v; return s.Scanf("%d", &v); }},
        {"ScanfWithTimeout", [](IIoSession& s) { LONG v; return s.ScanfWithTimeout("%d", 500, &v); }},
        {"Queryf", [](IIoSession& s) { LONG v; return s.Queryf("VOLT?", "%d", &v); }},
        {"QueryfWithTimeoutNoPoll", [](IIoSession& s) { LONG v; return s.QueryfWithTimeoutNoPoll("A?", "%d", 9, &v); }},
        {"QueryString", [](IIoSession& s) { std::string r; return s.QueryString("*IDN?", r, -2); }},
        {"QueryString BSTR", [](IIoSession& s) { BSTR r = nullptr; return s.QueryStringNoPoll("*IDN?", &r, -2); }},
        {"QueryNumber", [](IIoSession& s) { double v; return s.QueryNumber("VOLT?", &v, true, -2); }},
        {"Write", [](IIoSession& s) { return s.Write("ab", 2, nullptr, true, -2); }},
        {"Write char", [](IIoSession& s) { return s.Write('x', true, -2); }},
        {"WriteString", [](IIoSession& s) { return s.WriteString("*CLS", true, -2); }},
        {"WriteNumber", [](IIoSession& s) { return s.WriteNumber(std::string("VOLT "), 5.0, true, 5000); }},
        {"Read", [](IIoSession& s) { char b[4]; return s.Read(b, 4, nullptr, true, -2); }},
        {"Read char", [](IIoSession& s) { char c; return s.Read(&c, -2); }},
        {"ReadStringNoPoll", [](IIoSession& s) { std::string r; return s.ReadStringNoPoll(r, -2); }},
        {"ReadStringNoPoll BSTR", [](IIoSession& s) { BSTR r = nullptr; return s.ReadStringNoPoll(&r, -2); }},
        {"ReadNumberNoPoll", [](IIoSession& s) { SHORT v; return s.ReadNumberNoPoll(&v, false, -2); }},
        {"LowLevelWrite", [](IIoSession& s) {
             LONG n;
             // IIoSession doesn't lead to the raw transfers, so this casts across to the session's
             // other interface. On a reference a failed cast throws std::bad_cast, which fails the
             // test instead of passing a null pointer on.
             return dynamic_cast<ILowLevelIo&>(s).LowLevelWrite("ab", 2, &n, -2);
         }},
        {"LowLevelReadString", [](IIoSession& s) {
             std::string r;
             return dynamic_cast<ILowLevelIo&>(s).LowLevelReadString(r, 10, -2);
         }},
    };
    return ops;
}

TEST(IoSession, WithoutABufferEveryOperationAnswersMessage12AndDoesNoIo)
{
    // Never initialized and closed: no reporter to report through, the HRESULT alone.
    for (bool closed : {false, true}) {
        for (const Operation& op : BufferOperations()) {
            SCOPED_TRACE(std::string(op.name) + (closed ? " after Close" : " before Initialize"));
            // A new session for each operation, so that no event or report of one can count
            // against the next.
            ScriptedSession s;
            // A reply lies ready, so an operation that got as far as the device would have
            // something to read and would leave an event.
            s.device.responses = {"1\n"};
            if (closed) {
                ASSERT_EQ(s.Start(), S_OK);
                ASSERT_EQ(s.Close(), S_OK);
            }
            // The bare code is expected here, while the second half expects the reporter's own,
            // kNotInitialized: which of them comes back tells whether the session still holds a
            // reporter.
            EXPECT_EQ(op.call(s), E_IVI_NOT_INITIALIZED);
            EXPECT_TRUE(s.device.events.empty());
            EXPECT_TRUE(s.reporter.raised.empty());
        }
    }
    // A repeated Initialize that could not create its buffer keeps the earlier reporter.
    for (const Operation& op : BufferOperations()) {
        SCOPED_TRACE(op.name);
        ScriptedSession s;
        s.device.responses = {"1\n"};
        ASSERT_EQ(s.Start(), S_OK);
        // Set only after a first successful start, so that the session already has a reporter when
        // the second start fails.
        s.failBufferCreation = true;
        EXPECT_EQ(s.Start(), FakeReporter::kOutOfMemory);
        // Only growth matters from here on, so the count is compared and the list need not be
        // empty.
        const size_t before = s.device.events.size();
        // Drops the out-of-memory report of the failed start; the one report left must then be the
        // operation's.
        s.reporter.raised.clear();
        EXPECT_EQ(op.call(s), FakeReporter::kNotInitialized);
        EXPECT_EQ(s.device.events.size(), before);
        ASSERT_EQ(s.reporter.raised.size(), 1u);
        EXPECT_EQ(s.reporter.raised[0].description, kNotInitializedText);
    }
}

// The failure must not be final either: the same session starts and writes normally once a buffer
// can be created.
TEST(IoSession, FailedBufferCreationIsMessage20AndLeavesTheSessionUninitialized)
{
    ScriptedSession s;
    s.failBufferCreation = true;
    EXPECT_EQ(s.Start(), FakeReporter::kOutOfMemory);
    ASSERT_EQ(s.reporter.raised.size(), 1u);
    EXPECT_EQ(s.reporter.raised[0].description,
              "TavrolenDC: Could not allocate necessary memory.\r\n"
              "Failed to create the formatted I/O read and write buffers.");
    EXPECT_EQ(s.FlushRead(-2), E_IVI_NOT_INITIALIZED);  // the pointers were not stored
    s.failBufferCreation = false;
    EXPECT_EQ(s.Start(), S_OK);
    EXPECT_EQ(s.WriteString("*CLS", true, -2), S_OK);
    EXPECT_EQ(s.Sent(), (Events{"*CLS\n|END"}));
}

TEST(IoSession, InitializeRefusesNullPointersWithoutReportAndKeepsTheOldBuffer)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    // The false holds the text back in the buffer, so that it can later show whether this buffer
    // survived.
    EXPECT_EQ(s.WriteStringNoPoll("VOLT 1", false, -2), S_OK);  // unsent bytes in the old buffer
    // One pointer is null in each of the three calls, so each check is tried alone. Nothing may be
    // reported, although a reporter is known from the first start.
    EXPECT_EQ(s.Initialize("x", &s.poller, nullptr, &s.enums), E_POINTER);
    EXPECT_EQ(s.Initialize("x", nullptr, &s.reporter, &s.enums), E_POINTER);
    EXPECT_EQ(s.Initialize("x", &s.poller, &s.reporter, nullptr), E_POINTER);
    EXPECT_TRUE(s.reporter.raised.empty());
    // The text written before the refused calls goes out only now, which shows that they left the
    // buffer in place.
    EXPECT_EQ(s.FlushWrite(true, -2), S_OK);
    EXPECT_EQ(s.Sent(), (Events{"VOLT 1\n|END"}));
    // A successful repeat drops what the old buffer held.
    EXPECT_EQ(s.WriteStringNoPoll("lost", false, -2), S_OK);
    EXPECT_EQ(s.Start(), S_OK);
    EXPECT_EQ(s.FlushWrite(true, -2), S_OK);
    // Still the one transfer from before: "lost" went with the old buffer, and flushing the new,
    // empty one sent nothing.
    EXPECT_EQ(s.Sent().size(), 1u);
    EXPECT_EQ(s.Close(), S_OK);
    // Closing a closed session succeeds as well.
    EXPECT_EQ(s.Close(), S_OK);
}

TEST(IoSession, TerminatorsCarryOverToTheNextBuffer)
{
    ScriptedSession s;
    s.SetReadTerminator("\r\n");  // before any buffer: kept for the first one
    ASSERT_EQ(s.Start(), S_OK);
    EXPECT_EQ(s.GetReadTerminator(), "\r\n");
    s.device.responses = {"abc\r\n"};
    std::string reply;
    EXPECT_EQ(s.ReadStringNoPoll(reply, -2), S_OK);
    EXPECT_EQ(reply, "abc");

    s.SetWriteTerminator("\r");
    EXPECT_EQ(s.GetWriteTerminator(), "\r");
    // The reply further down still ends in "\r\n" and must come back as "xyz", so the read
    // terminator set before the first start has to survive this second one too.
    ASSERT_EQ(s.Start(), S_OK);  // a new buffer
    EXPECT_EQ(s.WriteString("*CLS", true, -2), S_OK);
    s.device.responses = {"xyz\r\n"};
    EXPECT_EQ(s.ReadStringNoPoll(reply, -2), S_OK);
    EXPECT_EQ(reply, "xyz");
    EXPECT_EQ(s.Sent(), (Events{"*CLS\r|END"}));
}

TEST(IoSession, BigEndianFlagAndBufferSizesAreTheBuffers)
{
    ScriptedSession s;
    EXPECT_TRUE(s.GetInstrumentBigEndian());
    // Unlike a terminator, the flag isn't kept for the first buffer: after the start it reads true
    // again.
    s.SetInstrumentBigEndian(false);  // no buffer: dropped
    ASSERT_EQ(s.Start(), S_OK);
    EXPECT_TRUE(s.GetInstrumentBigEndian());
    s.SetInstrumentBigEndian(false);
    EXPECT_FALSE(s.GetInstrumentBigEndian());

    LONG read = 0, write = 0;
    // Mask 0 resizes the read buffer alone; the write buffer must keep its default capacity.
    EXPECT_EQ(s.SetBufferSize(0, 64), S_OK);
    EXPECT_EQ(s.GetReadBufferSize(&read), S_OK);
    EXPECT_EQ(s.GetWriteBufferSize(&write), S_OK);
    EXPECT_EQ(read, 64);
    EXPECT_EQ(write, CInstrBuffer::kDefaultCapacity);
    EXPECT_EQ(s.SetBufferSize(7, 10), S_OK);  // an unknown mask does nothing

    // The reporter puts this name into its texts. Both messages below therefore say SetBufferSize,
    // although the second error comes from GetReadBufferSize.
    s.reporter.SetRunningMethod("ITavrolenDCSystem", "SetBufferSize");
    EXPECT_EQ(s.SetBufferSize(2, 0), FakeReporter::kInvalidValue);
    EXPECT_EQ(s.GetReadBufferSize(nullptr), FakeReporter::kNullPointer);
    ASSERT_EQ(s.reporter.raised.size(), 2u);
    EXPECT_EQ(s.reporter.raised[0].description,
              "TavrolenDC: Invalid value '0' for method 'SetBufferSize', parameter 'lSize'.");
    EXPECT_EQ(s.reporter.raised[1].description,
              "TavrolenDC: Null pointer passed for method 'SetBufferSize', parameter 'plSize'.");
}

// ------------------------------------------------------------------ time-out argument

TEST(TimeoutOverride, SetsAndRestoresOnlyFromMinusOneUp)
{
    struct Case {
        LONG timeout;
        // The whole expected sequence, so that an extra or missing call fails the case as well as
        // a wrong value.
        Events events;
    };
    // From -2 down the session's time-out isn't even read. From -1 up it is read, replaced and put
    // back, 2000 being what the scripted session starts with.
    const Case cases[] = {
        {-3, {}},
        {-2, {}},
        {-1, {"get timeout", "timeout -1", "timeout 2000"}},
        {0, {"get timeout", "timeout 0", "timeout 2000"}},
        {5000, {"get timeout", "timeout 5000", "timeout 2000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        ScriptedSession s;
        { CTimeoutOverride scope(&s, c.timeout); }
        // The inner braces have already destroyed the override, so its restoring call is in the
        // list.
        EXPECT_EQ(s.Events(), c.events);
    }
    ScriptedSession s;
    // Without the old value there is nothing to put back, so the override must not set the new
    // one.
    s.failGetTimeout = E_FAKE_IO;
    { CTimeoutOverride scope(&s, 5000); }
    EXPECT_EQ(s.Events(), (Events{"get timeout"}));  // nothing set, nothing restored
}

// A call's own time-out goes to its transfers as what is left of its deadline; the session's
// time-out is neither read nor changed, whether the transfer succeeds or fails.
TEST(IoSession, ACallsTimeoutReachesItsTransferAndLeavesTheSessionsAlone)
{
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing write" : "write");
        ScriptedSession s;
        ASSERT_EQ(s.Start(), S_OK);
        if (fail) s.device.failNextWrite = E_FAKE_IO;
        const HRESULT hr = s.WriteString("*RST", true, 5000);
        EXPECT_EQ(hr, fail ? E_FAKE_IO : S_OK);
        // "*RST" and its one-byte terminator make 5 bytes. The poll follows only a write that
        // succeeded.
        const Events expected = fail ? Events{"write 5"} : Events{"write 5", "poll"};
        EXPECT_EQ(s.Events(), expected);
        EXPECT_EQ(s.timeout, 2000);
        ASSERT_EQ(s.device.transferTimeouts.size(), 1u);
        // What is left of 5000 shrinks with the time already spent, so a range is tested. The
        // lower bound leaves a second for a slow machine and still rules out the session's own
        // 2000.
        EXPECT_LE(s.device.transferTimeouts[0], 5000);
        EXPECT_GT(s.device.transferTimeouts[0], 4000);
    }
}

// ------------------------------------------------------------------ polled raw transfers

TEST(IoSession, PolledRawTransfersPollOnlyAfterSuccess)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    LONG sent = 0;
    EXPECT_EQ(s.LowLevelWrite("*CLS\n", 5, &sent, -2), S_OK);
    EXPECT_EQ(sent, 5);
    s.device.failNextWrite = E_FAKE_IO;
    EXPECT_EQ(s.LowLevelWrite("*CLS\n", 5, &sent, -2), E_FAKE_IO);
    s.device.responses = {"12345"};
    // Splits the reply: the first read gets "12", and the second, with no load left to cap it,
    // gets "345".
    s.device.loads = {2};
    char buf[8];
    LONG got = 0;
    // The plain form's poll result replaces the more-data status.
    EXPECT_EQ(s.LowLevelReadNoPoll(buf, 8, &got, -2), S_IO_MORE_DATA);
    EXPECT_EQ(s.LowLevelRead(buf, 8, &got, -2), S_OK);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "345");
    // One poll for the write that succeeded and one for LowLevelRead. The failed write and the
    // NoPoll read add none.
    EXPECT_EQ(s.poller.polls, 2);
}

}  // namespace
