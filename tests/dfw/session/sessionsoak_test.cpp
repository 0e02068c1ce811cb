// Ten thousand queries through the VISA-COM session against a simulated instrument that answers
// late, garbled, endless or cut at random one time in twenty. Every reply carries the query's tag:
// a query with a sound reply must succeed with its own answer, whatever went wrong before it. Over
// a raw socket a late reply is let arrive before the next command, since one that comes after it
// cannot be told from that command's reply there.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/dfw/session/taggedinstrument.h"

namespace {

using tdcsim::ReplyFault;
using Clock = std::chrono::steady_clock;

constexpr int kQueries = 10000;
constexpr int kBadPercent = 5;
// Bad replies are met with a short time-out, sound ones with a long one, so that a busy machine
// cannot fail a sound reply.
constexpr LONG kShortTimeoutMs = 2;
constexpr LONG kLongTimeoutMs = 2000;
constexpr LONGLONG kMaxResponse = 16 * 1024;

class NoPoll : public IInstrErrorPoller {
public:
    HRESULT PollInstrErrors() override { return S_OK; }
};

struct Outcome {
    HRESULT hr = E_FAIL;
    LONG tag = -1;
};

// Query n in one of three forms; the tag that came back.
Outcome Ask(CVisaComSession& session, int n, LONG lTimeout)
{
    Outcome out;
    const std::string command = "TAG? " + std::to_string(n);
    switch (n % 3) {
    case 0: {
        std::string reply;
        out.hr = session.QueryString(command, reply, lTimeout);
        const std::string expected = std::to_string(n) + "|0";
        out.tag = reply == expected ? n : -1;
        break;
    }
    case 1:
        out.hr = session.QueryNumber(command, &out.tag, true, lTimeout);
        break;
    default: {
        LONG zero = -1;
        out.hr = session.QueryfWithTimeout("TAG? %d", "%ld|%ld", lTimeout, n, &out.tag, &zero);
        if (zero != 0) out.tag = -1;
        break;
    }
    }
    return out;
}

class SessionSoak : public ::testing::TestWithParam<bool> {};

TEST_P(SessionSoak, EverySoundReplyAnswersItsOwnQuery)
{
    const bool vxi11 = GetParam();
    TaggedInstrument instrument(vxi11);
    const std::string resource = instrument.ResourceName();
    tdcsim::ReplyFaults* faults = &instrument.Replies();

    FakeReporter reporter;
    FakeEnumFormatter enums;
    NoPoll poller;
    CVisaComSession session;
    ASSERT_EQ(session.Initialize(resource, &poller, &reporter, &enums), S_OK);
    ASSERT_EQ(session.SetTimeout(kLongTimeoutMs), S_OK);
    ASSERT_EQ(session.SetMaxResponseSize(kMaxResponse), S_OK);

    const ReplyFault kinds[] = {ReplyFault::Late, ReplyFault::Garbled, ReplyFault::Endless, ReplyFault::Cut,
                                ReplyFault::NoTerminator};
    std::mt19937 random(20261214);
    int bad = 0, soundFailed = 0, wrongAnswers = 0;
    std::string firstProblem;
    int lastFault = -1;  // the kind of the last bad reply, for the message of a failure
    for (int n = 0; n < kQueries; ++n) {
        const bool faulty = static_cast<int>(random() % 100) < kBadPercent;
        if (faulty) {
            ++bad;
            lastFault = static_cast<int>(random() % std::size(kinds));
            // Over a raw socket an endless reply ends after a while (well within what the
            // connection's buffers hold): the session reads it away or drops it.
            faults->Queue(kinds[lastFault], 3 * kShortTimeoutMs, vxi11 ? 0 : 2 * kMaxResponse);
        }
        const auto start = Clock::now();
        const Outcome out = Ask(session, n, faulty ? kShortTimeoutMs : -2);
        ASSERT_LT(Clock::now() - start, std::chrono::milliseconds(kLongTimeoutMs)) << "query " << n;
        if (faulty) {
            // Whatever the bad reply did, it is out before the next command goes.
            if (!vxi11) {
                for (int i = 0; i < 2000 && faults->Pending() > 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // What the instrument has sent reaches this end of the loopback a moment later
                // when the machine is busy.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            continue;
        }
        if (FAILED(out.hr)) {
            ++soundFailed;
            if (firstProblem.empty())
                firstProblem = "query " + std::to_string(n) + " failed after bad reply kind " + std::to_string(lastFault);
        } else if (out.tag != n) {
            ++wrongAnswers;
            if (firstProblem.empty())
                firstProblem = "query " + std::to_string(n) + " got the answer to " + std::to_string(out.tag) +
                               " after bad reply kind " + std::to_string(lastFault);
        }
    }
    EXPECT_GT(bad, kQueries * kBadPercent / 200);
    EXPECT_EQ(soundFailed, 0) << firstProblem;
    EXPECT_EQ(wrongAnswers, 0) << firstProblem;
    session.Close();
}

std::string TransportName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Vxi11" : "RawSocket"; }
INSTANTIATE_TEST_SUITE_P(, SessionSoak, ::testing::Values(true, false), TransportName);

}  // namespace
