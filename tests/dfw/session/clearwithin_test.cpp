// The device clear that the session's exchange makes before a call's command (ClearWithin) takes
// only what is left of the call's time: on VXI-11, a device that holds the clear past its
// io_timeout fails it with VISA's time-out by the call's deadline, and so does one that answers a
// clear asked for when nothing is left later than the slack; a clear answered in time succeeds.
// After each the session is back with the next query.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/dfw/session/taggedinstrument.h"
#include "tests/instrument/unhurried.h"
#include "tests/platform/com/errortext.h"
// After the COM types: the RPC headers define TRUE and FALSE as macros.
#include "platform/visa/vxi11.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 300;
// What a loaded machine may add to a call that ends at its deadline: with every core busy and
// sanitizers on, a call has been seen to end near 300 ms late.
constexpr milliseconds kLoadMargin{500};

struct ClearRow {
    const char* name;
    int heldPastMs;  // how long past its io_timeout the device holds the clear; -1: not at all
    LONG leftMs;     // of the call's time when the clear starts
    HRESULT result;
};

const ClearRow kRows[] = {
    {"clear held past the deadline", 200, kTimeoutMs, kVisaTimeout},
    {"clear with no time left, answered late", 50, 0, kVisaTimeout},
    {"clear answered in time", -1, kTimeoutMs, S_OK},
};

class ClearWithin : public ::testing::TestWithParam<ClearRow> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, CIoExchange::kDefaultMaxResponseSize), S_OK);
        ASSERT_EQ(tagged.Settle(), S_OK);
    }

    TaggedInstrument instrument{Line::Vxi11};
    TaggedSession tagged;
};

TEST_P(ClearWithin, GivesUpByTheCallsDeadlineAndTheSessionComesBack)
{
    const ClearRow& row = GetParam();
    tdcsim::Vxi11Instrument& device = *instrument.Vxi11Device();
    const size_t clearsBefore = device.CallsOf(device_clear);
    if (row.heldPastMs >= 0) device.HoldReplies(device_clear, row.heldPastMs);
    const IoDeadline deadline = IoDeadline::After(IoClock::now(), row.leftMs);
    const HRESULT hr = tagged.session.ClearWithin(deadline);
    const auto late = Clock::now() - deadline.When();
    device.HoldReplies(device_clear, -1);

    EXPECT_EQ(hr, row.result);
    EXPECT_LE(late, visa::Vxi11Transport::kDeadlineSlack + kLoadMargin);
    EXPECT_TRUE(device.AwaitCalls(device_clear, clearsBefore + 1));
    if (FAILED(hr)) {
        const std::string why = TakeErrorDescription();
        EXPECT_NE(why.find("imeout"), std::string::npos) << why;
    }
    std::printf("%s: ended %lld ms past its deadline\n", row.name,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(late).count()));

    // The next query gets its own answer once the device has answered what it held; after a
    // failure the caller's own clear waits for that under the session's time-out, here a minute.
    ASSERT_EQ(tagged.session.SetTimeout(tdcsim::kUnhurriedMs), S_OK);
    if (FAILED(hr)) {
        ASSERT_EQ(tagged.session.Clear(), S_OK);
    }
    std::string reply;
    EXPECT_EQ(tagged.session.QueryString("TAG? 2", reply, -2), S_OK);
    EXPECT_EQ(reply, "2|0");
}

INSTANTIATE_TEST_SUITE_P(, ClearWithin, ::testing::ValuesIn(kRows), [](const auto& info) {
    return LineRowName(Line::Vxi11, info.param.name);
});

}  // namespace
