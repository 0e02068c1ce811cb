// Every call ends by its deadline however the bytes keep coming: a reply that never ends on a raw
// socket and on a serial line, and a VXI-11 device that hands out one byte per device_read whatever
// time-out the read carries. The failing query returns the time-out while the instrument is still
// sending (its own count of replies not yet sent says so), and the next query gets its own answer
// within two time-outs. The instrument tags each reply with the last word of its query.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/dfw/session/taggedinstrument.h"
#include "tests/instrument/unhurried.h"
#include "tests/platform/com/errortext.h"

namespace {

using tdcsim::ReplyFault;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 300;
// What a loaded machine may add to a call that ends at its deadline: giving back the memory a
// flood filled costs a sanitizer build on a busy machine up to about 200 ms, and with every core
// busy a call has been seen to end near 300 ms late. A call that reads on while a device hands
// out a byte at a time lasts seconds.
constexpr milliseconds kLoadMargin{500};
// Room for what a flood brings within the time-out, so that the time-out ends the read.
constexpr LONGLONG kMaxResponse = LONGLONG{1} << 30;

struct DeadlineRow {
    const char* name;
    Line line;
    size_t bytesPerRead;  // what the VXI-11 device hands out per device_read (0: what was asked)
};

const DeadlineRow kRows[] = {
    {"endless reply", Line::RawSocket, 0},
    {"endless reply", Line::Serial, 0},
    {"one byte per device_read", Line::Vxi11, 1},
};

class DeadlineTable : public ::testing::TestWithParam<size_t> {
protected:
    const DeadlineRow& Row() const { return kRows[GetParam()]; }
    void SetUp() override
    {
        if (Row().bytesPerRead > 0) instrument.Vxi11Device()->SetBytesPerRead(Row().bytesPerRead);
        ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, kMaxResponse), S_OK);
        // A busy machine can hold the opening probe's answer past the first command: its identity
        // then stands in front of the endless reply, where the direct read takes it, as a direct
        // read takes whatever arrives.
        ASSERT_EQ(tagged.Settle(), S_OK);
    }
    // The string query "TAG? n" under `timeout` (-2: the session's), its status and how long it took.
    HRESULT Query(int n, std::string& reply, Clock::duration* pTook, LONG timeout = -2)
    {
        const auto start = Clock::now();
        const HRESULT hr = tagged.session.QueryString("TAG? " + std::to_string(n), reply, timeout);
        *pTook = Clock::now() - start;
        return hr;
    }
    static long long Ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

    TaggedInstrument instrument{Row().line};
    TaggedSession tagged;
};

TEST_P(DeadlineTable, TheFailingCallEndsByItsDeadlineAndTheNextGetsItsOwnAnswerInTime)
{
    instrument.Replies().Queue(ReplyFault::Endless);
    std::string reply;
    Clock::duration took{};
    EXPECT_EQ(Query(1, reply, &took), kVisaTimeout);
    // The failure's description, taken off the thread, names the time-out.
    const std::string why = TakeErrorDescription();
    EXPECT_NE(why.find("imeout"), std::string::npos) << why;
    // The instrument was still sending when the call gave up.
    EXPECT_EQ(instrument.Replies().Pending(), 1);
    EXPECT_LT(took, milliseconds(kTimeoutMs) + kLoadMargin);
    const long long failingMs = Ms(took);

    // The next query reads past what the flood left in flight, which a busy machine may take
    // longer than a time-out to do: its own time-out is not what it is about, and the bound
    // still tells a call that waits for the flood to end.
    EXPECT_EQ(Query(2, reply, &took, tdcsim::kUnhurriedMs), S_OK);
    EXPECT_EQ(reply, "2|0");
    EXPECT_LT(took, milliseconds(2 * kTimeoutMs) + kLoadMargin);
    const long long nextMs = Ms(took);
    RecordProperty("failing_call_ms", std::to_string(failingMs));
    RecordProperty("next_call_ms", std::to_string(nextMs));
    std::printf("%s %s: failing call %lld ms, next call %lld ms (time-out %d ms)\n", LineName(Row().line),
                Row().name, failingMs, nextMs, static_cast<int>(kTimeoutMs));
}

// A direct whole-response read is one call as well: its reads of 4 KB share one deadline, so that a
// reply that keeps coming ends it by the time-out (each read on its own always finds bytes).
TEST_P(DeadlineTable, ADirectReadOfAReplyThatKeepsComingEndsByItsDeadline)
{
    instrument.Replies().Queue(ReplyFault::Endless);
    ASSERT_EQ(tagged.session.WriteString(std::string("TAG? 1\n")), S_OK);
    SAFEARRAY* bytes = nullptr;
    const auto start = Clock::now();
    EXPECT_EQ(tagged.session.ReadBytes(&bytes), kVisaTimeout);
    const auto took = Clock::now() - start;
    EXPECT_EQ(bytes, nullptr);
    const std::string why = TakeErrorDescription();
    EXPECT_NE(why.find("imeout"), std::string::npos) << why;
    EXPECT_LT(took, milliseconds(kTimeoutMs) + kLoadMargin);

    std::string reply;
    Clock::duration next{};
    EXPECT_EQ(Query(2, reply, &next, tdcsim::kUnhurriedMs), S_OK);
    EXPECT_EQ(reply, "2|0");
    std::printf("%s %s, direct read: failing read %lld ms, next call %lld ms\n", LineName(Row().line), Row().name,
                Ms(took), Ms(next));
}

std::string CaseName(const ::testing::TestParamInfo<size_t>& info)
{
    return LineRowName(kRows[info.param].line, kRows[info.param].name);
}

INSTANTIATE_TEST_SUITE_P(, DeadlineTable, ::testing::Range<size_t>(0, std::size(kRows)), CaseName);

}  // namespace
