/*
 * Checks that a MessageFramer cuts a byte stream into messages at the terminator, but not at one
 * that lies inside a counted block. Frame feeds a stream to one framer in pieces and collects the
 * messages, and the parameterized tests compare its result with a table of expected cuts, then
 * with its own result for one-byte pieces. The search under test is chosen outside the framer, so
 * the fixture sets it before each test and puts it back afterwards. The last two tests call the
 * framer directly, for a reset inside a block and for a very large declared length.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/visa/messageframer.h"

namespace {

using visa::MessageFramer;

// The stream cut into messages, fed to one framer in pieces of `step` bytes (0: at one cut point
// `cut`); the bytes after the last ended message come last, marked as unfinished.
std::vector<std::string> Frame(const std::string& stream, char terminator, size_t step, size_t cut = 0)
{
    MessageFramer framer(static_cast<uint8_t>(terminator));
    // Starts with one empty string so that back() is valid from the first byte; the last element
    // is always the message still being gathered.
    std::vector<std::string> messages(1);
    auto feed = [&](size_t from, size_t to) {
        while (from < to) {
            // Scan may take fewer bytes than offered, since it stops where a message ends. It has
            // to take at least one, or this loop would not move on.
            size_t n = framer.Scan(reinterpret_cast<const uint8_t*>(stream.data()) + from, to - from);
            messages.back().append(stream, from, n);
            from += n;
            // Asked after every Scan, because the next one already belongs to the following
            // message. The framer is not reset in between.
            if (framer.MessageEnded()) messages.emplace_back();
        }
    };
    if (step == 0) {
        feed(0, cut);
        feed(cut, stream.size());
    } else {
        for (size_t at = 0; at < stream.size(); at += step) feed(at, std::min(stream.size(), at + step));
    }
    // The mark is added even when nothing is left over, so a stream that ended cleanly still
    // finishes with a bare "unfinished:".
    messages.back().insert(0, "unfinished:");
    return messages;
}

struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> messages;  // the last one is what is left unfinished
    char terminator = '\n';
};

std::vector<Case> Cases()
{
    // One digit of length, then five bytes: a, b, line feed, c, d. The line feed is payload and
    // must not end the message.
    std::string binary = "#15ab\ncd";
    std::string big = "#41000" + std::string(999, '\n') + "x";
    // In "3,#13" followed by four line feeds, the block takes three and the fourth ends the
    // message. If the quoted "#15" were taken for a block, it would want five bytes, find four and
    // leave the whole stream unfinished.
    return {
        {"plain replies", "1.5\n2.5\n", {"1.5\n", "2.5\n", "unfinished:"}},
        {"block holding the terminator", binary + "\n", {binary + "\n", "unfinished:"}},
        {"blocks after separators and white space", "3,#13\n\n\n\n1; #12\n\n\n\t#11\n\n",
         {"3,#13\n\n\n\n", "1; #12\n\n\n", "\t#11\n\n", "unfinished:"}},
        {"block with a larger header", big + "\n", {big + "\n", "unfinished:"}},
        {"hash and digit inside text", "CH#2 OK\n0\n", {"CH#2 OK\n", "0\n", "unfinished:"}},
        {"hash and digit inside a quoted string", "\"#15\"\n0\n", {"\"#15\"\n", "0\n", "unfinished:"}},
        {"single quotes and doubled quotes", "'a''#1',\"\"\"#2\"\n1\n", {"'a''#1',\"\"\"#2\"\n", "1\n", "unfinished:"}},
        {"hash with no digit count", "#a\n#\n", {"#a\n", "#\n", "unfinished:"}},
        {"header cut short by a letter", "#3a5\n1\n", {"#3a5\n", "1\n", "unfinished:"}},
        {"header cut short by the terminator", "#3\n1\n", {"#3\n", "1\n", "unfinished:"}},
        {"indefinite block ends at the terminator", "#0ab\n1\n", {"#0ab\n", "1\n", "unfinished:"}},
        {"empty block", "#10\n", {"#10\n", "unfinished:"}},
        {"unbalanced quote ends at the terminator", "say \"hi\n1\n", {"say \"hi\n", "1\n", "unfinished:"}},
        {"block not yet complete", "#15ab\n", {"unfinished:#15ab\n"}},
        {"text without its terminator", "12.345", {"unfinished:12.345"}},
        {"carriage return terminator", "#12\r\r\r1\r", {"#12\r\r\r", "1\r", "unfinished:"}, '\r'},
    };
}

// Each way of searching text the processor offers frames the same streams: the test runs on each.
class FramerSearchTest : public ::testing::TestWithParam<visa::FramerSearch> {
protected:
    void SetUp() override
    {
        if (!visa::SetFramerSearchForTesting(GetParam())) GTEST_SKIP() << "not offered by this processor";
    }
    void TearDown() override { visa::SetFramerSearchForTesting(visa::FramerSearch::Fastest); }
};

TEST_P(FramerSearchTest, EndsMessagesOnlyOutsideBlocksAtEverySplit)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, c.stream.size()})
            EXPECT_EQ(Frame(c.stream, c.terminator, step), c.messages) << "step " << step;
        // Both ends are included: a cut at 0 or at the stream's size makes one piece empty, and
        // the stream goes in whole.
        for (size_t cut = 0; cut <= c.stream.size(); ++cut)
            EXPECT_EQ(Frame(c.stream, c.terminator, 0, cut), c.messages) << "cut at " << cut;
    }
}

TEST_P(FramerSearchTest, LongScansFindWhatByteAtATimeScansFind)
{
    // Long scans look at many bytes at a time; one-byte scans cannot. Streams of pieces that
    // matter, at every distance from each other (long runs of text between them; '"' and '#'
    // differ in one bit, so their neighbours come too), must come out alike.
    const std::vector<std::string> pieces = {
        ",", ";", " ", "\"", "'", "#13\n\n\n", ",#13\n\n\n", " #210\n\"\n'#\n,\n\n\n", "#", "#0", "\n", "!",
        "$&\xA2\xA3", std::string(1, '\0')};
    // The fixed seed repeats the same streams on each run, so a failing round can be run again.
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        std::string stream;
        const int count = std::uniform_int_distribution<int>(1, 8)(random);
        for (int k = 0; k < count; ++k) {
            if (random() % 2) stream.append(std::uniform_int_distribution<size_t>(1, 80)(random), 'a');
            stream += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        }
        // A step longer than the stream hands it over in a single piece.
        ASSERT_EQ(Frame(stream, '\n', stream.size() + 1), Frame(stream, '\n', 1)) << "stream " << round;
    }
}

std::string SearchName(const ::testing::TestParamInfo<visa::FramerSearch>& info)
{
    // Indexed by the enumerator's value, so the order must follow FramerSearch, and a new
    // enumerator needs its name here.
    const char* const names[] = {"Fastest", "Avx2", "Sse2", "Bytewise"};
    return names[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(MessageFramer, FramerSearchTest,
                         ::testing::Values(visa::FramerSearch::Fastest, visa::FramerSearch::Avx2,
                                           visa::FramerSearch::Sse2, visa::FramerSearch::Bytewise),
                         SearchName);

TEST(MessageFramer, ResetForgetsTheMessageInProgress)
{
    MessageFramer framer;
    // Nine bytes are declared and three arrive. Without the reset, "1\n" would count towards the
    // six still owed and end nothing.
    const std::string partial = "#19abc";
    framer.Scan(reinterpret_cast<const uint8_t*>(partial.data()), partial.size());
    EXPECT_TRUE(framer.InBlock());
    framer.Reset();
    const std::string next = "1\n";
    EXPECT_EQ(framer.Scan(reinterpret_cast<const uint8_t*>(next.data()), next.size()), 2u);
    EXPECT_TRUE(framer.MessageEnded());
    EXPECT_FALSE(framer.InBlock());
}

TEST(MessageFramer, HugeDeclaredLengthsAreOnlyCounted)
{
    // Nine digits declare almost a gigabyte; nothing is allocated for it, the count just runs.
    MessageFramer framer;
    const std::string header = "#9999999999";
    EXPECT_EQ(framer.Scan(reinterpret_cast<const uint8_t*>(header.data()), header.size()), header.size());
    // Four chunks bring 262144 line feeds, far short of the 999999999 bytes declared, so each one
    // is payload.
    std::string chunk(1 << 16, '\n');
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(framer.Scan(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()), chunk.size());
    EXPECT_FALSE(framer.MessageEnded());
    EXPECT_TRUE(framer.InBlock());
}

}  // namespace
