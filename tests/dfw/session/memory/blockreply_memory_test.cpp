// What a definite-length block costs a read into a new string: the heap this thread holds at the
// peak of the read is the reply and a small slack, never a second copy of it, counted by the
// program's own heap counter; and the string holds every byte of the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/dfw/session/taggedinstrument.h"
#include "tests/heapcount.h"

namespace {

constexpr size_t kPayload = size_t{4} << 20;
// The first piece a read of unknown length takes (the block's header is in it), the block to
// spare the result keeps, and small blocks beside them.
constexpr long long kSlack = 128 << 10;

// Every byte value, the terminator among them, as a block carries it.
std::string BlockReply()
{
    std::string reply = "#7" + std::to_string(kPayload);
    reply.reserve(reply.size() + kPayload);
    for (size_t i = 0; i < kPayload; ++i) reply.push_back(static_cast<char>(i * 7 % 256));
    return reply;
}

class BlockReplyMemory : public ::testing::TestWithParam<Line> {};

TEST_P(BlockReplyMemory, ANewStringHoldsTheReplyAndASmallSlackAtMost)
{
    const std::string block = BlockReply();
    TaggedInstrument instrument(GetParam());
    instrument.Replies().TagReplies(false);
    instrument.Logic().ScriptReply("DATA?", block);
    TaggedSession tagged;
    ASSERT_EQ(tagged.Open(instrument, 60000, LONGLONG{64} << 20), S_OK);
    // Without the termination character's own rule only the block's length ends the message.
    constexpr ULONG kTermCharEnabled = 0x3FFF0038;
    ASSERT_EQ(tagged.session.SetAttribute(kTermCharEnabled, false), S_OK);
    // The transport's first long reply sets up what it keeps for the session's life.
    std::string first;
    ASSERT_EQ(tagged.session.QueryString("DATA?", first, -2), S_OK);
    ASSERT_EQ(first.size(), block.size());
    ASSERT_TRUE(first == block) << "first difference at " << std::mismatch(first.begin(), first.end(), block.begin()).first - first.begin();
    first = std::string();

    HRESULT hr = E_FAIL;
    bool same = false;
    const long long peak = PeakHeapDuring([&] {
        std::string reply;
        hr = tagged.session.QueryString("DATA?", reply, -2);
        same = reply == block;
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(same);
    RecordProperty("PeakBytes", std::to_string(peak));
    const auto size = static_cast<long long>(block.size());
    EXPECT_GE(peak, size);
    EXPECT_LT(peak, size + kSlack);
}

INSTANTIATE_TEST_SUITE_P(, BlockReplyMemory, ::testing::Values(Line::RawSocket, Line::Serial, Line::Vxi11),
                         [](const ::testing::TestParamInfo<Line>& info) { return LineName(info.param); });

}  // namespace
