// Queries through the VISA-COM session against a simulated instrument that takes 5 ms for every
// answer, as a measurement does, and answers hostile one time in twenty: late (up to twenty
// time-outs), still streaming when the time-out ends (until the next message, or for three
// time-outs whatever comes), cut short, garbled, without terminator, endless up to a bound, twice
// at once, or once more unasked 5 ms later; and one time in a hundred late in a shape that looks
// like a marker query's answer. Every reply carries its query's tag: no query may succeed with
// another query's answer, and a query with a sound reply must succeed, whatever went wrong before
// it. Nothing here waits for the instrument: queries follow each other at once, and the session
// alone must keep in step, on a raw socket, a serial line and VXI-11 alike. A loaded machine can
// make a sound reply miss its time-out; such a query failed rightly, and only the instrument can
// tell: a sound query must have succeeded if its whole answer had gone out within the time-out.
//
// A reply sent unasked after the next command went out is that command's answer to any client.
// The answers it puts out of place are counted apart: the first, and every one after it while the
// instrument still answers each query only after the next one has gone out, since nothing then
// shows the session that it is one behind (the first failed exchange or stale reply ends that).
//
// TDC_SOAK_QUERIES sets the number of queries (1,000 by default; the full soak is 10,000).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/dfw/session/lookalikereplies.h"
#include "tests/dfw/session/taggedinstrument.h"

namespace {

using tdcsim::ReplyFault;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultQueries = 1000;
constexpr int kBadPercent = 5;
// Every hundredth reply is a look-alike.
constexpr int kLookAlikeEvery = 100;
constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 60;
constexpr LONGLONG kMaxResponse = 16 * 1024;
constexpr int kAnswerMs = 5;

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
    {"late 3 time-outs", ReplyFault::Late, 3 * kTimeoutMs},
    {"late 5 time-outs", ReplyFault::Late, 5 * kTimeoutMs},
    {"late 12 time-outs", ReplyFault::Late, 12 * kTimeoutMs},
    {"late 20 time-outs", ReplyFault::Late, 20 * kTimeoutMs},
    {"streaming", ReplyFault::Streaming, 3 * kTimeoutMs / 2},
    {"streaming 3 time-outs", ReplyFault::LongStream, 3 * kTimeoutMs},
    {"cut", ReplyFault::Cut, 0},
    {"garbled", ReplyFault::Garbled, 0},
    {"no terminator", ReplyFault::NoTerminator, 0},
    {"endless", ReplyFault::Endless, 0},
    {"extra", ReplyFault::Extra, 0},
    {"unasked late", ReplyFault::UnaskedLate, 5},
};

// The indices 0..count-1, each once in every round in an order of its own, so that a short soak
// meets every one.
class ShuffledRounds {
public:
    explicit ShuffledRounds(size_t count) : m_count(count) {}
    size_t Next(std::mt19937& random)
    {
        if (m_round.empty()) {
            m_round.resize(m_count);
            std::iota(m_round.begin(), m_round.end(), size_t{0});
            std::shuffle(m_round.begin(), m_round.end(), random);
        }
        const size_t next = m_round.back();
        m_round.pop_back();
        return next;
    }

private:
    size_t m_count;
    std::vector<size_t> m_round;
};

class SessionSoak : public ::testing::TestWithParam<Line> {};

TEST_P(SessionSoak, NoQuerySucceedsWithAnotherQuerysAnswer)
{
    const Line line = GetParam();
    TaggedInstrument instrument(line);
    TaggedSession tagged;
    ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, kMaxResponse), S_OK);
    CVisaComSession& session = tagged.session;
    instrument.Replies().SetAnswerTime(std::chrono::milliseconds(kAnswerMs));
    ASSERT_EQ(tagged.Settle(), S_OK);

    const int queries = QueryCount();
    std::mt19937 random(20261214);
    const std::vector<LookAlikeReply> lookAlikes = LookAlikeReplies(3 * kTimeoutMs / 2);
    ShuffledRounds nextKind(std::size(kKinds)), nextLookAlike(lookAlikes.size());
    std::map<std::string, int> bad;
    int soundFailed = 0, wrongAnswers = 0, faultyFailed = 0, soundTooSlow = 0;
    // The last query whose reply (or the marker's answer before it) was sent again unasked, and
    // the answers that put out of place.
    int sentTwiceAt = -10;
    int unaskedRuns = 0, unaskedWrong = 0, longestUnaskedRun = 0, run = 0;
    int lastFaultAt = -1;
    std::string firstProblem, firstSoundFailure;
    const char* lastFault = "none";
    const auto start = Clock::now();
    for (int n = 0; n < queries; ++n) {
        const bool lookAlike = n % kLookAlikeEvery == kLookAlikeEvery / 2;
        const bool faulty = lookAlike || static_cast<int>(random() % 100) < kBadPercent;
        if (lookAlike) {
            const LookAlikeReply& shape = lookAlikes[nextLookAlike.Next(random)];
            lastFault = shape.name;
            lastFaultAt = n;
            ++bad[shape.name];
            instrument.Replies().QueueReplacement(shape.pieces);
        } else if (faulty) {
            const Kind& kind = kKinds[nextKind.Next(random)];
            lastFault = kind.name;
            lastFaultAt = n;
            ++bad[kind.name];
            // A pseudo-terminal hands on an extra reply a little after the reply it follows, and
            // on a busy machine that can be after the next command went out: to the client it is
            // then an unasked reply, which nothing can tell apart.
            if (kind.fault == ReplyFault::UnaskedLate || (kind.fault == ReplyFault::Extra && line == Line::Serial))
                sentTwiceAt = n;
            // Over a stream line an endless reply ends after a while, within the line's buffers.
            instrument.Replies().Queue(kind.fault, kind.ms, line == Line::Vxi11 ? 0 : 2 * kMaxResponse);
        }
        const auto asked = Clock::now();
        const Outcome out = Ask(session, n);
        // A look-alike that comes within the call's time is that query's own (odd) answer.
        const bool wrong = SUCCEEDED(out.hr) && out.tag >= 0 && out.tag != n && !lookAlike;
        if (wrong && run == 0 && n - sentTwiceAt <= 1) ++unaskedRuns;
        // One behind, a query gets whatever its predecessor's reply was, a hostile one included,
        // until a query fails (and the line is brought back in step) or gets its own answer.
        const bool oneBehind = (run > 0 || (wrong && n - sentTwiceAt <= 1)) && SUCCEEDED(out.hr) && out.tag != n;
        const bool backInStep = run > 0 && !oneBehind;
        run = oneBehind ? run + 1 : 0;
        longestUnaskedRun = std::max(longestUnaskedRun, run);
        if (run > 0) {
            ++unaskedWrong;
        } else if (backInStep) {
            // The query that failed read its predecessor's reply; it says nothing of its own.
        } else if (wrong) {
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
            if (firstSoundFailure.empty()) {
                char status[16];
                std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(out.hr));
                firstSoundFailure = "sound query " + std::to_string(n) + " failed (" + status + ", answer " +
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
              << unaskedWrong << " answers put out of place by " << unaskedRuns << " unasked replies (at most "
              << longestUnaskedRun << " by one), " << seconds << " s\n";
    EXPECT_EQ(bad.size(), std::size(kKinds) + lookAlikes.size()) << "every kind of hostile reply is met";
    EXPECT_EQ(wrongAnswers, 0) << firstProblem;
    EXPECT_EQ(soundFailed, 0) << firstSoundFailure;
}

std::string TransportName(const ::testing::TestParamInfo<Line>& info) { return LineName(info.param); }
INSTANTIATE_TEST_SUITE_P(, SessionSoak, ::testing::Values(Line::RawSocket, Line::Serial, Line::Vxi11), TransportName);

}  // namespace
