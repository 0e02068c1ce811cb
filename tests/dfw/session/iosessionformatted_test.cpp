// The formatted session operations: where the message ends, what a query discards, and the order
// of time-out changes, transfers and the instrument-status poll.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/dfw/session/scriptedsession.h"

namespace {

using Events = std::vector<std::string>;

// The events that show order: reads of the session's time-out, transfers, drains and polls.
Events Steps(const ScriptedSession& s)
{
    Events steps;
    for (const std::string& e : s.device.events) {
        if (e.rfind("termchar", 0) != 0) steps.push_back(e);
    }
    return steps;
}

// Runs a V form over an argument list made of the values after the marker.
template <class Call>
HRESULT WithList(Call call, int marker, ...)
{
    va_list args;
    va_start(args, marker);
    const HRESULT hr = call(&args);
    va_end(args);
    return hr;
}

TEST(IoSessionFormatted, OnlyThePlainPrintfEndsTheMessage)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    EXPECT_EQ(s.PrintfNoPoll("VOLT %d", 5), S_OK);
    EXPECT_TRUE(s.Sent().empty());
    EXPECT_EQ(s.FlushWrite(true, -2), S_OK);
    EXPECT_EQ(s.Printf("CURR %.1f", 0.5), S_OK);
    EXPECT_EQ(s.Sent(), (Events{"VOLT 5\n|END", "CURR 0.5\n|END"}));
    EXPECT_EQ(s.poller.polls, 1);
}

TEST(IoSessionFormatted, PrintfAsksForTheStatusAfterTheCommandWhileQueryingIsOn)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    EXPECT_EQ(s.Printf("OUTP %{VARIANT_BOOL}s", -1), S_OK);  // querying off: no "*ESR?"
    s.poller.esrSession = &s;
    s.device.answers = {"0\n", "32\n"};
    EXPECT_EQ(s.Printf("VOLT %d", 1), S_OK);
    EXPECT_EQ(s.Printf("VOLT %d", 99), FakeReportHr(MSG_INSTRUMENT_STATUS));  // the poll failed
    EXPECT_EQ(s.Sent(), (Events{"OUTP ON\n|END", "VOLT 1\n|END", "*ESR?\n|END", "VOLT 99\n|END", "*ESR?\n|END"}));
}

TEST(IoSessionFormatted, ScanNoPollLeavesTheRestAndThePlainScanDiscardsIt)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.device.responses = {"1,2,3\n", "4,5\n", "6\n"};
    LONG a = 0, b = 0, c = 0;
    EXPECT_EQ(s.ScanfNoPoll("%ld,", &a), S_IO_MORE_DATA);
    EXPECT_EQ(s.ScanfNoPoll("%ld", &b), S_IO_MORE_DATA);  // the next scan continues there
    EXPECT_EQ(s.Scanf(",%ld", &c), S_OK);
    EXPECT_EQ(s.Scanf("%ld", &a), S_OK);  // takes 4, drops ",5"
    EXPECT_EQ(s.ScanfNoPoll("%ld", &b), S_OK);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(s.poller.polls, 2);
}

TEST(IoSessionFormatted, AQueryDiscardsUnreadInputAndLeavesItsOwnRest)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.device.responses = {"9,OLD STUFF\n"};
    s.device.answers = {"1.5,2.5\n", "7\n"};
    LONG old = 0;
    ASSERT_EQ(s.ScanfNoPoll("%ld", &old), S_IO_MORE_DATA);
    double first = 0;
    LONG count = 3;
    EXPECT_EQ(s.QueryfNoPoll("MEAS:ARR? %d", "%lf", count, &first), S_IO_MORE_DATA);
    EXPECT_EQ(first, 1.5);
    LONG next = 0;
    EXPECT_EQ(s.Queryf("COUN?", "%ld", &next), S_OK);  // ",2.5" of the last reply is dropped first
    EXPECT_EQ(next, 7);
    EXPECT_EQ(s.Sent(), (Events{"MEAS:ARR? 3\n|END", "COUN?\n|END"}));
}

TEST(IoSessionFormatted, AQueryWhoseCommandCannotBeFormattedSendsNothing)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.device.responses = {"1,waiting\n"};
    LONG value = 0;
    ASSERT_EQ(s.ScanfNoPoll("%ld", &value), S_IO_MORE_DATA);
    EXPECT_EQ(s.Queryf("MODE %{NoSuchEnum}s?", "%ld", 1, &value), FakeEnumFormatter::kUnknownName);
    EXPECT_TRUE(s.Sent().empty());
    EXPECT_EQ(s.poller.polls, 0);
    // What was waiting was discarded before the engine ran.
    s.device.responses = {"NEXT\n"};
    std::string reply;
    EXPECT_EQ(s.ReadStringNoPoll(reply, -2), S_OK);
    EXPECT_EQ(reply, "NEXT");
}

// Each operation is one call: its time-out argument reaches every transfer of it (the session's
// own where it has none, read once as the call first reaches the device), the session's time-out
// is never changed, and the poll follows the transfers.
TEST(IoSessionFormatted, TheCallsTimeoutReachesEachTransferAndTheSessionsStaysAsItWas)
{
    struct Case {
        const char* name;
        std::function<HRESULT(ScriptedSession&)> run;
        Events steps;
        LONG timeout;  // what each transfer was given at most
    };
    static LONG v;
    const Case cases[] = {
        {"Printf", [](ScriptedSession& s) { return s.Printf("A"); }, {"get timeout", "write 2", "poll"}, 2000},
        {"VPrintf",
         [](ScriptedSession& s) { return WithList([&](va_list* a) { return s.VPrintf("A", a, 10000); }, 0); },
         {"write 2", "poll"}, 10000},
        {"VPrintf -2 behaves like Printf",
         [](ScriptedSession& s) { return WithList([&](va_list* a) { return s.VPrintf("A", a, -2); }, 0); },
         {"get timeout", "write 2", "poll"}, 2000},
        {"ScanfWithTimeout", [](ScriptedSession& s) { return s.ScanfWithTimeout("%ld", 10000, &v); },
         {"read 4096", "poll"}, 10000},
        {"ScanfWithTimeoutNoPoll", [](ScriptedSession& s) { return s.ScanfWithTimeoutNoPoll("%ld", 10000, &v); },
         {"read 4096"}, 10000},
        {"VScanf",
         [](ScriptedSession& s) { return WithList([&](va_list* a) { return s.VScanf("%ld", a, 10000); }, 0, &v); },
         {"read 4096", "poll"}, 10000},
        {"QueryfWithTimeout", [](ScriptedSession& s) { return s.QueryfWithTimeout("A?", "%ld", 10000, &v); },
         {"write 3", "read 4096", "poll"}, 10000},
        {"VQueryf",
         [](ScriptedSession& s) {
             return WithList([&](va_list* a) { return s.VQueryf("A?", "%ld", a, 10000); }, 0, &v);
         },
         {"write 3", "read 4096", "poll"}, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s;
        ASSERT_EQ(s.Start(), S_OK);
        s.device.answers = {"42\n"};
        s.device.responses = {"42\n"};
        if (std::string(c.name).find("Query") != std::string::npos) s.device.responses.clear();
        s.device.transferTimeouts.clear();
        EXPECT_EQ(c.run(s), S_OK);
        EXPECT_EQ(Steps(s), c.steps);
        EXPECT_EQ(s.timeout, 2000);
        // One deadline for the call: what each transfer is given is what is left of it.
        ASSERT_FALSE(s.device.transferTimeouts.empty());
        for (LONG t : s.device.transferTimeouts) {
            EXPECT_LE(t, c.timeout);
            EXPECT_GT(t, c.timeout - 1000);
        }
    }
}

TEST(IoSessionFormatted, AFailingQueryLeavesTheSessionsTimeoutAsItWas)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.device.failNextRead = E_FAKE_IO;
    LONG v = 0;
    EXPECT_EQ(s.QueryfWithTimeout("A?", "%ld", 10000, &v), E_FAKE_IO);
    EXPECT_EQ(Steps(s), (Events{"write 3", "read 4096"}));
    EXPECT_EQ(s.timeout, 2000);
}

TEST(IoSessionFormatted, NullFormatsNameTheirParameters)
{
    ScriptedSession s;
    ASSERT_EQ(s.Start(), S_OK);
    s.reporter.SetRunningMethod("ITavrolenDCSystem", "Query");
    LONG v = 0;
    EXPECT_EQ(s.Printf(nullptr), FakeReporter::kNullPointer);
    EXPECT_EQ(s.Queryf(nullptr, "%ld", &v), FakeReporter::kNullPointer);
    EXPECT_EQ(s.QueryfNoPoll("A?", nullptr, &v), FakeReporter::kNullPointer);
    EXPECT_EQ(s.VScanfNoPoll("%ld", nullptr, -2), FakeReporter::kNullPointer);
    Events raised;
    for (const auto& r : s.reporter.raised) raised.push_back(r.description);
    EXPECT_EQ(raised, (Events{
                          "TavrolenDC: Null pointer passed for method 'Query', parameter 'pszFormat'.",
                          "TavrolenDC: Null pointer passed for method 'Query', parameter 'pszWriteFormat'.",
                          "TavrolenDC: Null pointer passed for method 'Query', parameter 'pszReadFormat'.",
                          "TavrolenDC: Null pointer passed for method 'Query', parameter 'pArgs'.",
                      }));
    EXPECT_TRUE(s.device.events.empty());
}

}  // namespace
