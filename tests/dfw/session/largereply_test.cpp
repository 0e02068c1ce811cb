// Replies longer than the session's read block, over every transport of the simulated instrument:
// read whole into a string (whatever that string held before), read in parts, read as a block into
// the caller's array, cut off by a time-out or by the maximum response size. The bytes, statuses and
// what a failure leaves behind are those of a response read block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/dfw/session/taggedinstrument.h"
#include "tests/instrument/unhurried.h"

namespace {

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kBlock = 4096;
constexpr unsigned long kDeviceRead = 12;

// Text without terminators, quotes or "#", so that no line ends it early.
std::string Payload(size_t size, char first = 'a')
{
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 26);
    return text;
}

class LargeReply : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override { instrument.Replies().TagReplies(false); }
    HRESULT Open(LONG lTimeoutMs = tdcsim::kUnhurriedMs, LONGLONG cbMaxResponse = LONGLONG{64} << 20)
    {
        return tagged.Open(instrument, lTimeoutMs, cbMaxResponse);
    }
    IIoSession& Session() { return tagged.session; }
    // A reply scripted under a query of its own.
    std::string Script(const std::string& query, const std::string& reply)
    {
        instrument.Logic().ScriptReply(query, reply);
        return query;
    }

    TaggedInstrument instrument{GetParam()};
    TaggedSession tagged;
};

TEST_P(LargeReply, EverySizeAroundTheReadBlockComesWholeIntoAStringThatHeldAnyOtherReply)
{
    ASSERT_EQ(Open(), S_OK);
    const std::vector<size_t> sizes = {1,        kBlock - 1,     kBlock,        kBlock + 1,    2 * kBlock - 1,
                                       2 * kBlock, 3 * kBlock + 1, 65536 + 5,   300000};
    // Up, down and up again through one string: its earlier contents must never show.
    std::vector<size_t> order = sizes;
    order.insert(order.end(), sizes.rbegin(), sizes.rend());
    order.insert(order.end(), sizes.begin(), sizes.end());
    std::string result = "left over";
    for (size_t i = 0; i < order.size(); ++i) {
        const std::string reply = Payload(order[i], static_cast<char>('a' + i % 3));
        const std::string query = Script("DATA" + std::to_string(i) + "?", reply);
        ASSERT_EQ(Session().QueryString(query, result, -2), S_OK) << order[i] << " bytes";
        ASSERT_EQ(result.size(), reply.size());
        EXPECT_TRUE(result == reply) << order[i] << " bytes";
    }
}

// A new string each time, as a caller's results are: a long reply after a short one and the
// reverse, replies growing by a byte around the length of the last long one, a block after text
// and text after a block, each comes whole and exactly; a short reply after a long one holds no
// room for the long one, and a long one no more than about itself.
TEST_P(LargeReply, ReplyAfterReplyOfAnyLengthComesWholeIntoANewStringSizedByWhatCame)
{
    ASSERT_EQ(Open(), S_OK);
    constexpr size_t kLong = 300000;
    struct Step {
        size_t size;
        bool block;
    };
    const Step steps[] = {{10, false},       {kLong, false},     {10, false},        {kLong, false},
                          {kLong + 1, false}, {kLong + 2, false}, {kLong + 64, false}, {70000, false},
                          {65536, false},     {65537, false},     {kLong, true},       {12, false},
                          {kLong / 2, true},  {2 * kLong, false}, {5, false},          {kLong, false}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(std::to_string(step.size) + (step.block ? " byte block" : " bytes") + ", step " + std::to_string(i));
        std::string reply = Payload(step.size, static_cast<char>('a' + i % 3));
        if (step.block) reply = "#6" + std::to_string(1000000 + step.size).substr(1) + reply;
        const std::string query = Script("DATA" + std::to_string(i) + "?", reply);
        std::string result;
        ASSERT_EQ(Session().QueryString(query, result, -2), S_OK);
        ASSERT_EQ(result.size(), reply.size());
        EXPECT_TRUE(result == reply);
        EXPECT_LE(result.capacity(), std::max<size_t>(2 * reply.size(), 64 << 10) + 2 * kBlock);
    }
}

TEST_P(LargeReply, AReadInPartsGoesOnWhereTheLastOneStopped)
{
    ASSERT_EQ(Open(), S_OK);
    const std::string reply = Payload(30000);
    ASSERT_EQ(Session().WriteString(Script("DATA?", reply), true, -2), S_OK);
    std::string first(10000, '\0'), rest(100000, '\0');
    LONG got = 0;
    EXPECT_EQ(Session().Read(first.data(), 10000, &got, false, -2), S_IO_MORE_DATA);
    EXPECT_EQ(got, 10000);
    EXPECT_EQ(Session().Read(rest.data(), 100000, &got, false, -2), S_OK);
    ASSERT_EQ(got, 20000);
    EXPECT_TRUE(first + rest.substr(0, 20000) == reply);
}

TEST_P(LargeReply, ABlockComesStraightIntoTheCallersArray)
{
    ASSERT_EQ(Open(), S_OK);
    // Every byte value, line feeds and zeros included, across many read blocks.
    std::string payload(300000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 256);
    ASSERT_EQ(Session().WriteString(Script("BLOCK?", "#6300000" + payload), true, -2), S_OK);
    std::vector<BYTE> data(400000, 0xEE);
    LONG got = 0;
    ASSERT_EQ(Session().ReadBinaryBlock(data.data(), static_cast<LONG>(data.size()), &got, false, true, -2), S_OK);
    ASSERT_EQ(got, 300000);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), data.begin(),
                           [](char a, BYTE b) { return static_cast<BYTE>(a) == b; }));
    EXPECT_EQ(data[300000], 0xEE);
}

TEST_P(LargeReply, ATimeOutKeepsTheWholeBlocksThatCameAndTheNextQueryGetsItsOwnAnswer)
{
    ASSERT_EQ(Open(), S_OK);
    const std::string reply = Payload(20000);
    // Half the reply comes (10,000 bytes), then nothing. The failing call's time-out ends it, and
    // must outlast the coming of that half on a busy machine.
    constexpr LONG kCutTimeoutMs = 2000;
    instrument.Replies().Queue(tdcsim::ReplyFault::Cut);
    std::string result;
    EXPECT_EQ(Session().QueryString(Script("DATA?", reply), result, kCutTimeoutMs), kVisaTimeout);
    EXPECT_EQ(result.size(), size_t{2 * kBlock});
    EXPECT_TRUE(result == reply.substr(0, 2 * kBlock));
    const std::string next = Payload(9000, 'k');
    EXPECT_EQ(Session().QueryString(Script("NEXT?", next), result, -2), S_OK);
    EXPECT_TRUE(result == next);
}

TEST_P(LargeReply, AReplyPastTheMaximumSizeFailsEmptyAndTheNextQueryGetsItsOwnAnswer)
{
    ASSERT_EQ(Open(tdcsim::kUnhurriedMs, 65536), S_OK);
    std::string result = "left over";
    EXPECT_EQ(Session().QueryString(Script("HUGE?", Payload(100000)), result, -2), FakeReporter::kIoError);
    EXPECT_TRUE(result.empty());
    const std::string fits = Payload(65536, 'k');
    EXPECT_EQ(Session().QueryString(Script("FITS?", fits), result, -2), S_OK);
    EXPECT_TRUE(result == fits);
}

INSTANTIATE_TEST_SUITE_P(Lines, LargeReply, ::testing::Values(Line::RawSocket, Line::Serial, Line::Vxi11),
                         [](const ::testing::TestParamInfo<Line>& info) { return LineName(info.param); });

// Over VXI-11 the first read of a message asks the device for as much as the link carries in one
// call, so that a reply within that size takes one device_read however the caller reads it.
TEST(LargeReplyVxi11, AReplyWithinTheLinksMaximumReceiveSizeTakesOneDeviceRead)
{
    TaggedInstrument instrument(Line::Vxi11);
    instrument.Replies().TagReplies(false);
    instrument.Vxi11Device()->SetMaxRecvSize(65536);
    TaggedSession tagged;
    ASSERT_EQ(tagged.Open(instrument, tdcsim::kUnhurriedMs, LONGLONG{64} << 20), S_OK);
    const std::string reply = Payload(30000);
    instrument.Logic().ScriptReply("DATA?", reply);
    ASSERT_EQ(tagged.session.WriteString("DATA?", true, -2), S_OK);
    auto reads = [&] {
        const std::vector<unsigned long> calls = instrument.Vxi11Device()->Calls();
        return std::count(calls.begin(), calls.end(), kDeviceRead);
    };
    const auto before = reads();
    // Small reads, each through the session's read block.
    std::string result;
    HRESULT hr = S_IO_MORE_DATA;
    while (hr == S_IO_MORE_DATA) {
        char part[1000];
        LONG got = 0;
        hr = tagged.session.Read(part, sizeof part, &got, false, -2);
        result.append(part, static_cast<size_t>(got));
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(result == reply);
    EXPECT_EQ(reads() - before, 1);
}

}  // namespace
