// What a string read that fails after a long partial reply costs once its deadline has passed: no
// second copy of what came (what it read is not joined into the result), counted by the program's
// own heap counter. The reply is cut in half and then silent, so the instrument says exactly how
// much came. Once the reply goes on past its first chunk the new result takes the room of the last
// long reply (the whole reply's length), which holds the half that came; a second copy of that half
// would add half as much again.
#include <gtest/gtest.h>

#include <string>

#include "tests/dfw/session/taggedinstrument.h"
#include "tests/heapcount.h"
#include "tests/platform/com/errortext.h"

namespace {

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr size_t kReply = size_t{8} << 20;
constexpr long long kArrives = kReply / 2;
// Beside the room: the read block and what a transport grows once to its working size.
constexpr long long kSlack = (1 << 20) + (512 << 10);

class FailedReadMemory : public ::testing::TestWithParam<Line> {};

TEST_P(FailedReadMemory, KeepsNoSecondCopyOfWhatCame)
{
    TaggedInstrument instrument(GetParam());
    instrument.Replies().TagReplies(false);
    instrument.Logic().ScriptReply("DATA?", std::string(kReply, 'x'));
    TaggedSession tagged;
    // Long enough for the half that comes to come whole on a loaded machine before the silence
    // after it ends the read: with every core busy, 4 MiB over VXI-11 has taken over 6 s.
    ASSERT_EQ(tagged.Open(instrument, 20000, LONGLONG{64} << 20), S_OK);
    // The transport's first long reply sets up what it keeps for the session's life. It gets a
    // time-out of its own, since 8 MiB through a pseudo-terminal on a loaded machine can take longer
    // than the one the failing read below is meant to meet.
    std::string first;
    ASSERT_EQ(tagged.session.QueryString("DATA?", first, 60000), S_OK);
    ASSERT_EQ(first.size(), kReply);
    first = std::string();

    instrument.Replies().Queue(tdcsim::ReplyFault::Cut);
    HRESULT hr = S_OK;
    size_t kept = 0;
    const long long peak = PeakHeapDuring([&] {
        std::string reply;
        hr = tagged.session.QueryString("DATA?", reply, -2);
        kept = reply.size();
    });
    EXPECT_EQ(hr, kVisaTimeout);
    // The failure's description, taken off the thread, names the time-out.
    const std::string why = TakeErrorDescription();
    EXPECT_NE(why.find("imeout"), std::string::npos) << why;
    // The first bytes that came stay in the result.
    EXPECT_EQ(kept, size_t{64} << 10);
    RecordProperty("PeakBytes", std::to_string(peak));
    EXPECT_GT(peak, kArrives);
    EXPECT_LT(peak, static_cast<long long>(kReply) + kSlack);
}

INSTANTIATE_TEST_SUITE_P(, FailedReadMemory, ::testing::Values(Line::RawSocket, Line::Serial, Line::Vxi11),
                         [](const ::testing::TestParamInfo<Line>& info) { return LineName(info.param); });

}  // namespace
