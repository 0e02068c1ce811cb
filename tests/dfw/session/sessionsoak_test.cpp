// Queries through the VISA-COM session against a simulated instrument that answers hostile one time
// in twenty: late (within twice the time-out), still streaming when the time-out ends, cut short,
// garbled, without terminator, endless up to a bound, or twice. Every reply carries its query's
// tag: no query may succeed with another query's answer, and a query with a sound reply must
// succeed, whatever went wrong before it. Nothing here waits for the instrument: the session alone
// must keep in step, on a raw socket, a serial line and VXI-11 alike. A loaded machine can make a
// sound reply miss its time-out; such a query failed rightly, and only the instrument can tell:
// a sound query must have succeeded if its whole answer had gone out within the time-out.
//
// TDC_SOAK_QUERIES sets the number of queries (2,000 by default; the full soak is 10,000).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "tests/dfw/session/taggedinstrument.h"

namespace {

using tdcsim::ReplyFault;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultQueries = 2000;
constexpr int kBadPercent = 5;
constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 60;
constexpr LONGLONG kMaxResponse = 16 * 1024;

struct Outcome {
    HRESULT hr = E_FAIL;
    LONG tag = -1;  // whose answer came: the query's number, or -1 for no tagged answer
};

// Query n in one of three forms; the tag that came back.
Outcome Ask(CVisaComSession& session, int n)
{
    Outcome out;
    const std::string command = "TAG? " + std::to_string(n);
    switch (n % 3) {
    case 0: {
        std::string reply;
        out.hr = session.QueryString(command, reply, -2);
        const size_t bar = reply.find('|');
        if (bar != std::string::npos && reply.substr(bar) == "|0") out.tag = std::atol(reply.substr(0, bar).c_str());
        break;
    }
    case 1:
        out.hr = session.QueryNumber(command, &out.tag, true, -2);
        break;
    default: {
        LONG zero = -1;
        out.hr = session.Queryf("TAG? %d", "%ld|%ld", n, &out.tag, &zero);
        if (zero != 0) out.tag = -1;
        break;
    }
    }
    return out;
}

int QueryCount()
{
    const char* text = std::getenv("TDC_SOAK_QUERIES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : kDefaultQueries;
}

struct Kind {
    const char* name;
    ReplyFault fault;
    int ms;
};

const Kind kKinds[] = {
    {"late", ReplyFault::Late, 3 * kTimeoutMs / 2},
    {"streaming", ReplyFault::Streaming, 3 * kTimeoutMs / 2},
    {"cut", ReplyFault::Cut, 0},
    {"garbled", ReplyFault::Garbled, 0},
    {"no terminator", ReplyFault::NoTerminator, 0},
    {"endless", ReplyFault::Endless, 0},
    {"extra", ReplyFault::Extra, 0},
};

class SessionSoak : public ::testing::TestWithParam<Line> {};

TEST_P(SessionSoak, NoQuerySucceedsWithAnotherQuerysAnswer)
{
    const Line line = GetParam();
    TaggedInstrument instrument(line);
    TaggedSession tagged;
    ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, kMaxResponse), S_OK);
    CVisaComSession& session = tagged.session;

    const int queries = QueryCount();
    std::mt19937 random(20261214);
    std::map<std::string, int> bad;
    int soundFailed = 0, wrongAnswers = 0, faultyFailed = 0, soundTooSlow = 0;
    int lastFaultAt = -1;
    std::string firstProblem;
    const char* lastFault = "none";
    const auto start = Clock::now();
    for (int n = 0; n < queries; ++n) {
        const bool faulty = static_cast<int>(random() % 100) < kBadPercent;
        if (faulty) {
            const Kind& kind = kKinds[random() % std::size(kKinds)];
            lastFault = kind.name;
            lastFaultAt = n;
            ++bad[kind.name];
            // Over a stream line an endless reply ends after a while, within the line's buffers.
            instrument.Replies().Queue(kind.fault, kind.ms, line == Line::Vxi11 ? 0 : 2 * kMaxResponse);
        }
        const auto asked = Clock::now();
        const Outcome out = Ask(session, n);
        if (SUCCEEDED(out.hr) && out.tag >= 0 && out.tag != n) {
            ++wrongAnswers;
            if (firstProblem.empty())
                firstProblem = "query " + std::to_string(n) + " got the answer of " + std::to_string(out.tag) +
                               " after a fault of kind " + lastFault;
        } else if (faulty) {
            if (FAILED(out.hr)) ++faultyFailed;
        } else if (out.hr == kVisaTimeout &&
                   !instrument.Replies().SentBefore(std::to_string(n), asked + std::chrono::milliseconds(kTimeoutMs))) {
            ++soundTooSlow;  // the instrument (or this machine) was too slow for the time-out
        } else if (FAILED(out.hr) || out.tag != n) {
            ++soundFailed;
            if (firstProblem.empty()) {
                char status[16];
                std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(out.hr));
                firstProblem = "sound query " + std::to_string(n) + " failed (" + status + ", answer " +
                               std::to_string(out.tag) + ") after a fault of kind " + lastFault + " at query " +
                               std::to_string(lastFaultAt);
            }
        }
    }
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The instrument's own count: every hostile reply went out whole, or a device clear dropped it.
    EXPECT_TRUE(instrument.AllRepliesOut());

    int badTotal = 0;
    std::string kinds;
    for (const auto& [name, count] : bad) {
        badTotal += count;
        kinds += " " + std::string(name) + "=" + std::to_string(count);
    }
    std::cout << LineName(line) << ": " << queries << " queries, " << badTotal << " hostile replies (" << kinds
              << " ), " << faultyFailed << " hostile queries failed, " << soundFailed << " sound queries failed, "
              << wrongAnswers << " wrong answers, " << soundTooSlow << " sound queries answered too late, "
              << seconds << " s\n";
    EXPECT_EQ(bad.size(), std::size(kKinds)) << "every kind of hostile reply is met";
    EXPECT_EQ(wrongAnswers, 0) << firstProblem;
    EXPECT_EQ(soundFailed, 0) << firstProblem;
}

std::string TransportName(const ::testing::TestParamInfo<Line>& info) { return LineName(info.param); }
INSTANTIATE_TEST_SUITE_P(, SessionSoak, ::testing::Values(Line::RawSocket, Line::Serial, Line::Vxi11), TransportName);

}  // namespace
