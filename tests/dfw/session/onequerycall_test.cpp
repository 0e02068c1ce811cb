// A driver's query through the node's helpers is one session call: its command, its reply and the
// realignment that the command needs first share one deadline, so that after a failed exchange the
// query ends within two time-outs, however long the realignment took. Over a raw socket and a
// serial line against the simulated instrument, whose replies are tagged with the last word of
// their query: the reply a failed query left behind comes in pieces, the last almost two time-outs
// into the next query, and the marker's answer only behind it. The session notes the deadline of
// every transfer: none of the query's lies more than two time-outs after its first transfer (a
// read of its own with a deadline of its own would end a time-out after the realignment).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>

#include "tests/dfw/core/testnode.h"
#include "tests/dfw/session/taggedinstrument.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 500;
// What a loaded machine may add to a call that ends at its deadline.
constexpr milliseconds kLoadMargin{250};

// The driver's session, noting the deadline of each transfer while asked to.
class DeadlineNotingSession : public CVisaComSession {
public:
    HRESULT LowLevelReadArrivedNoPoll(char* pBuf, LONG cbCount, LONG* pcbArrived, const IoDeadline& deadline) override
    {
        Note(deadline);
        return CVisaComSession::LowLevelReadArrivedNoPoll(pBuf, cbCount, pcbArrived, deadline);
    }
    HRESULT LowLevelWriteSentNoPoll(const char* pBuf, LONG cbCount, LONG* pcbSent, const IoDeadline& deadline) override
    {
        Note(deadline);
        return CVisaComSession::LowLevelWriteSentNoPoll(pBuf, cbCount, pcbSent, deadline);
    }
    void StartNoting()
    {
        noting = true;
        transfers = 0;
        neverEnds = false;
    }
    void StopNoting() { noting = false; }

    bool noting = false;
    int transfers = 0;
    Clock::time_point firstTransfer;
    Clock::time_point latestDeadline;
    bool neverEnds = false;

private:
    void Note(const IoDeadline& deadline)
    {
        if (!noting) return;
        if (transfers++ == 0) {
            firstTransfer = Clock::now();
            latestDeadline = deadline.When();
        }
        latestDeadline = std::max(latestDeadline, deadline.When());
        neverEnds = neverEnds || deadline.IsNever();
    }
};

enum class Family { String, FormattedNumber, Scanned };

struct OneCallRow {
    const char* name;
    Line line;
    Family family;
    bool refused;  // the instrument does not know the query and never answers it
};

const OneCallRow kRows[] = {
    {"string query answered", Line::RawSocket, Family::String, false},
    {"string query answered", Line::Serial, Family::String, false},
    {"formatted number query refused", Line::RawSocket, Family::FormattedNumber, true},
    {"scanned query refused", Line::Serial, Family::Scanned, true},
};

class OneQueryCall : public ::testing::TestWithParam<size_t> {
protected:
    const OneCallRow& Row() const { return kRows[GetParam()]; }
    void SetUp() override
    {
        ASSERT_EQ(session.Initialize(instrument.ResourceName(), &poller, &reporter, &enums), S_OK);
        // The identity the driver's Initialize reads, which a stream line comes back in step by.
        std::string identity;
        ASSERT_EQ(session.QueryString("*IDN?", identity, tdcsim::kUnhurriedMs), S_OK);
        ASSERT_EQ(session.SetTimeout(kTimeoutMs), S_OK);
        node.session = &session;
    }
    void TearDown() override
    {
        session.Close();
        SetErrorInfo(0, nullptr);
    }
    // The row's query of tag 2 through the node: what it returned, and the reply it read.
    HRESULT NodeQuery(std::string& reply)
    {
        const char* header = Row().refused ? "NOPE" : "TAG";
        switch (Row().family) {
        case Family::String: {
            CCommandScope scope(node, std::string(header) + "? 2", nullptr);
            return node.QueryString(reply, 0, kIoKeepTimeout);
        }
        case Family::FormattedNumber: {
            LONG value = 0;
            const HRESULT hr = node.QueryfNumber((std::string(header) + "? %d").c_str(), &value, 2);
            reply = std::to_string(value);
            return hr;
        }
        case Family::Scanned: {
            CCommandScope scope(node, std::string(header) + "? 2", "%ld|%ld");
            LONG tag = 0, value = 0;
            const HRESULT hr = node.QueryCommand(kIoKeepTimeout, &tag, &value);
            reply = std::to_string(tag) + "|" + std::to_string(value);
            return hr;
        }
        }
        return E_UNEXPECTED;
    }

    TaggedInstrument instrument{Row().line};
    FakeReporter reporter;
    FakeEnumFormatter enums;
    TaggedSession::NoPoll poller;
    DeadlineNotingSession session;
    CTestDriverNode node;
};

TEST_P(OneQueryCall, AQueryAfterAFailureEndsWithinTwoTimeoutsOfItsStart)
{
    // The reply to the first query: "1" 1.3 time-outs after it was due, "|" at 1.95 and "0" with
    // its terminator at 2.6, each less than a time-out after the byte before, so that no second
    // marker goes out and the marker's answer, right behind the reply, comes 1.6 time-outs into
    // the next query.
    const auto at = [](double timeouts) { return static_cast<int>(timeouts * kTimeoutMs); };
    instrument.Replies().QueueReplacement({{"1", at(1.3)}, {"|", at(1.95)}, {"0", at(2.6)}});
    std::string reply;
    EXPECT_EQ(session.QueryString("TAG? 1", reply, kIoKeepTimeout), kVisaTimeout);

    session.StartNoting();
    const auto start = Clock::now();
    const HRESULT hr = NodeQuery(reply);
    const auto took = Clock::now() - start;
    session.StopNoting();
    if (Row().refused) {
        EXPECT_EQ(hr, kVisaTimeout);
    } else {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(reply, "2|0");
    }
    EXPECT_LT(took, milliseconds(2 * kTimeoutMs) + kLoadMargin);
    // One deadline: the command's realignment, the command and its reply all run by two
    // time-outs from the call's first transfer.
    ASSERT_GT(session.transfers, 0);
    EXPECT_FALSE(session.neverEnds);
    EXPECT_LE(session.latestDeadline - session.firstTransfer, milliseconds(2 * kTimeoutMs));
    std::printf("%s %s: %lld ms (time-out %d ms)\n", LineName(Row().line), Row().name,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()),
                static_cast<int>(kTimeoutMs));

    // The marker's answer, and every later reply, where it belongs.
    EXPECT_EQ(session.QueryString("TAG? 3", reply, kIoKeepTimeout), S_OK);
    EXPECT_EQ(reply, "3|0");
}

std::string CaseName(const ::testing::TestParamInfo<size_t>& info)
{
    return LineRowName(kRows[info.param].line, kRows[info.param].name);
}

INSTANTIATE_TEST_SUITE_P(, OneQueryCall, ::testing::Range<size_t>(0, std::size(kRows)), CaseName);

}  // namespace
