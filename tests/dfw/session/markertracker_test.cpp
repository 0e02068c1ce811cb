// The marker tracker alone: the exchange's steps written out as rows (markers sent, reads left
// open, bytes as they came), and what the tracker made of them.
#include "dfw/session/dfwmarkertracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = CMarkerTracker::LineKind;

// One thing the exchange does to the tracker.
struct Step {
    enum Op { Marker, OpenMidLine, OpenNothing, Feed } op;
    int queries = 0;
    std::string bytes;
};

Step M(int queries) { return {Step::Marker, queries, {}}; }
// A read failed inside a line, or before anything of its reply came.
const Step kCut{Step::OpenMidLine, 0, {}};
const Step kNothing{Step::OpenNothing, 0, {}};
Step F(std::string bytes) { return {Step::Feed, 0, std::move(bytes)}; }

// The steps applied; true when the last feed said the line is realigned.
bool Apply(CMarkerTracker& tracker, const std::vector<Step>& steps, size_t* pcbBehind = nullptr)
{
    bool bRealigned = false;
    for (const Step& step : steps) {
        switch (step.op) {
        case Step::Marker: tracker.MarkerSent(step.queries); break;
        case Step::OpenMidLine: tracker.ResponseLeftOpen(true); break;
        case Step::OpenNothing: tracker.ResponseLeftOpen(false); break;
        case Step::Feed: bRealigned = tracker.FeedWhileRealigning(step.bytes.data(), step.bytes.size(), pcbBehind); break;
        }
    }
    return bRealigned;
}

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Owed: return "Owed";
    case Kind::MarkerAnswer: return "MarkerAnswer";
    case Kind::Other: return "Other";
    }
    return "";
}

// What the tracker made of a row's steps: whether the last feed realigned the line, how its last
// line was taken, what it still waits for, and the count of the next marker.
struct Outcome {
    bool bRealigned;
    Kind last;
    size_t unanswered;
    size_t owed;
    int next;
};

struct Row {
    const char* name;
    std::vector<Step> steps;
    Outcome outcome;
};

void ExpectOutcomes(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMarkerTracker tracker;
        EXPECT_EQ(Apply(tracker, row.steps), row.outcome.bRealigned);
        EXPECT_STREQ(KindName(tracker.LastLine()), KindName(row.outcome.last));
        EXPECT_EQ(tracker.Unanswered(), row.outcome.unanswered);
        EXPECT_EQ(tracker.OwedReplies(), row.outcome.owed);
        EXPECT_EQ(tracker.NextMarkerQueries(), row.outcome.next);
    }
}

TEST(MarkerTracker, MarkerShapes)
{
    struct Row {
        int queries;
        const char* query;
        const char* answer;
    };
    const Row rows[] = {
        {3, "*OPC?;*OPC?;*OPC?", "1;1;1"},
        {4, "*OPC?;*OPC?;*OPC?;*OPC?", "1;1;1;1"},
        {6, "*OPC?;*OPC?;*OPC?;*OPC?;*OPC?;*OPC?", "1;1;1;1;1;1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.queries);
        EXPECT_EQ(CMarkerTracker::MarkerQuery(row.queries), row.query);
        EXPECT_EQ(CMarkerTracker::MarkerAnswer(row.queries), row.answer);
    }
}

// Never fewer than three queries, and never the count of a marker still known, unanswered or lost.
TEST(MarkerTracker, NextMarkerHasACountNoKnownMarkerHas)
{
    struct Row {
        const char* name;
        std::vector<Step> steps;
        int next;
        size_t unanswered;
    };
    const Row rows[] = {
        {"fresh", {}, 3, 0},
        {"one unanswered", {M(3)}, 4, 1},
        {"two unanswered", {M(3), M(4)}, 5, 2},
        {"the first answered", {M(3), M(4), F("1;1;1\n")}, 3, 1},
        {"all answered", {M(3), F("1;1;1\n")}, 3, 0},
        {"the first lost to the second's answer", {M(3), M(4), F("1;1;1;1\n")}, 4, 0},
        {"lost to another line", {M(3), F("5|0\n")}, 4, 0},
        {"a lost one's answer came after all", {M(3), F("5|0\n"), F("1;1;1\n")}, 3, 0},
        {"a count in the middle free", {M(3), M(4), M(5), F("1;1;1\n"), F("1;1;1;1\n")}, 3, 1},
        {"one answered in lines of its own", {M(3), F("1\n1\n1\n")}, 3, 0},
        {"one answered in the first line only, then a reply", {M(3), F("1\n"), F("5|0\n")}, 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMarkerTracker tracker;
        Apply(tracker, row.steps);
        EXPECT_EQ(tracker.NextMarkerQueries(), row.next);
        EXPECT_EQ(tracker.Unanswered(), row.unanswered);
    }
}

// Eight unanswered and eight lost are kept: the ninth unanswered makes the oldest lost, and the
// ninth lost is forgotten, so that counts stay below twenty.
TEST(MarkerTracker, KeepsEightUnansweredAndEightLost)
{
    struct Row {
        int sent;  // markers sent one after another, each with the count it was given
        int next;
        size_t unanswered;
        std::string line;  // then fed
        Kind kind;
        bool bRealigned;
    };
    const Row rows[] = {
        {8, 11, 8, "1;1;1\n", Kind::MarkerAnswer, false},
        // 3 is lost: its answer is still dropped.
        {9, 12, 8, "1;1;1\n", Kind::MarkerAnswer, false},
        // 3..11 sent, 3 lost: 4..11 is the newest's answer, the rest lost with it.
        {9, 12, 8, "1;1;1;1;1;1;1;1;1;1;1\n", Kind::MarkerAnswer, true},
        // 3..18: 3..10 lost, 11..18 unanswered.
        {16, 19, 8, "1;1;1;1;1;1;1;1;1;1\n", Kind::MarkerAnswer, false},
        // 3..19: 3 forgotten, its count free again, and its answer no longer known.
        {17, 3, 8, "1;1;1\n", Kind::Other, false},
        // The longest answer: nineteen elements, every one signed, and a carriage return.
        {17, 3, 8, "+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1;+1\r\n", Kind::MarkerAnswer, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        SCOPED_TRACE(row.sent);
        CMarkerTracker tracker;
        for (int i = 0; i < row.sent; ++i) tracker.MarkerSent(tracker.NextMarkerQueries());
        EXPECT_EQ(tracker.NextMarkerQueries(), row.next);
        EXPECT_EQ(tracker.Unanswered(), row.unanswered);
        size_t cbBehind = 99;
        EXPECT_EQ(tracker.FeedWhileRealigning(row.line.data(), row.line.size(), &cbBehind), row.bRealigned);
        EXPECT_STREQ(KindName(tracker.LastLine()), KindName(row.kind));
    }
}

// A marker of three queries is answered only by a whole line "1;1;1", its elements signed or not.
TEST(MarkerTracker, OnlyAWholeLineAnswers)
{
    const Kind A = Kind::MarkerAnswer;
    // Not an answer: the marker taken for lost.
    const Outcome kNone{false, Kind::Other, 0, 0, 4};
    ExpectOutcomes({
        {"1;1;1", {M(3), F("1;1;1\n")}, {true, A, 0, 0, 3}},
        {"+1;+1;+1", {M(3), F("+1;+1;+1\n")}, {true, A, 0, 0, 3}},
        {"+1;1;+1", {M(3), F("+1;1;+1\n")}, {true, A, 0, 0, 3}},
        {"1;1;1 CR", {M(3), F("1;1;1\r\n")}, {true, A, 0, 0, 3}},
        {"21;1;1", {M(3), F("21;1;1\n")}, kNone},
        {"R11;1;1", {M(3), F("R11;1;1\n")}, kNone},
        {"+5.001;1;1", {M(3), F("+5.001;1;1\n")}, kNone},
        {"1;1", {M(3), F("1;1\n")}, kNone},
        {"x1;1;1", {M(3), F("x1;1;1\n")}, kNone},
        {"space first", {M(3), F(" 1;1;1\n")}, kNone},
        {"space last", {M(3), F("1;1;1 \n")}, kNone},
        {"separator last", {M(3), F("1;1;1;\n")}, kNone},
        {"empty element", {M(3), F("1;;1;1\n")}, kNone},
        {"two signs", {M(3), F("++1;1;1\n")}, kNone},
        {"two carriage returns", {M(3), F("1;1;1\r\r\n")}, kNone},
        {"one element too many", {M(3), F("1;1;1;1\n")}, kNone},
        {"ends like the answer, begun in an earlier read", {M(3), F("5;"), F("1;1;1\n")}, kNone},
        // The rest of a line a failed read stopped inside: the tracker never saw its start.
        {"the rest of a cut reply, marker after the cut", {kCut, M(3), F("1;1;1\n")}, {false, Kind::Owed, 1, 0, 4}},
        {"the rest of a cut reply, marker before the cut", {M(3), kCut, F("1;1;1\n")}, {false, Kind::Owed, 0, 0, 4}},
        {"the answer on a line of its own after that rest",
         {kCut, M(3), F("1;1;1\n"), F("1;1;1\n")},
         {true, A, 0, 0, 3}},
    });
}

TEST(MarkerTracker, AnswersWithAnotherTerminator)
{
    CMarkerTracker tracker('\r');
    tracker.MarkerSent(3);
    // A line feed ends no line here: it is a byte of the line, which is then no answer.
    EXPECT_FALSE(tracker.FeedWhileRealigning("1;1;1\n\r", 7, nullptr));
    EXPECT_EQ(tracker.NextMarkerQueries(), 4);
    size_t cbBehind = 99;
    EXPECT_TRUE(tracker.FeedWhileRealigning("1;1;1\r", 6, &cbBehind));
    EXPECT_EQ(cbBehind, 0u);
}

// An answer settles its marker and everything owed before it, never what went out after it.
TEST(MarkerTracker, AnswersSettleWhatWentOutBeforeThem)
{
    const Kind A = Kind::MarkerAnswer;
    ExpectOutcomes({
        {"the newest settles all", {M(3), kNothing, M(4), F("1;1;1;1\n")}, {true, A, 0, 0, 4}},
        {"an owed reply before it", {kNothing, M(3), F("1;1;1\n")}, {true, A, 0, 0, 3}},
        {"a cut reply before it", {kCut, M(3), F("|0\n1;1;1\n")}, {true, A, 0, 0, 3}},
        {"an owed reply after it stays", {kNothing, M(3), kNothing, F("1;1;1\n")}, {false, A, 0, 1, 3}},
        {"a newer marker stays", {M(3), M(4), F("1;1;1\n")}, {false, A, 1, 0, 3}},
        {"an owed reply and a newer marker stay", {M(3), kNothing, M(4), F("1;1;1\n")}, {false, A, 1, 1, 3}},
        {"then the owed reply comes", {M(3), kNothing, M(4), F("1;1;1\n5|0\n")}, {false, Kind::Owed, 1, 0, 3}},
        {"then the newer answer", {M(3), kNothing, M(4), F("1;1;1\n5|0\n1;1;1;1\n")}, {true, A, 0, 0, 3}},
        {"an older answer after a newer is a lost one's", {M(3), M(4), F("1;1;1;1\n1;1;1\n")}, {true, A, 0, 0, 3}},
        {"a reply settles the oldest owed", {kNothing, kNothing, M(3), F("5|0\n")}, {false, Kind::Owed, 1, 1, 4}},
        {"a reply shows the markers before it lost", {M(3), kNothing, M(4), F("5|0\n")}, {false, Kind::Owed, 1, 0, 5}},
    });
}

// In front of a reply: what is owed and the markers' answers are dropped, chunk by chunk as the
// reads bring them; the first chunk that is none of them begins the reply, and with it nothing
// sent before its command is owed any longer.
TEST(MarkerTracker, DropsWhatIsOwedInFrontOfAReply)
{
    struct Chunk {
        std::string bytes;
        bool bDropped;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<Chunk> chunks;  // each ends a line when it ends with "\n"
    };
    const Row rows[] = {
        {"an owed reply", {kNothing}, {{"5|0\n", true}, {"6|0\n", false}}},
        {"the rest of a cut reply", {kCut}, {{"|0\n", true}, {"6|0\n", false}}},
        {"two owed replies", {kNothing, kNothing}, {{"5|0\n", true}, {"6|0\n", true}, {"7|0\n", false}}},
        {"an owed reply, then an unanswered marker's answer",
         {kNothing, M(3)},
         {{"5|0\n", true}, {"1;1;1\n", true}, {"6|0\n", false}}},
        {"an unanswered marker's answer, then an owed reply",
         {M(3), kNothing},
         {{"1;1;1\n", true}, {"5|0\n", true}, {"6|0\n", false}}},
        {"an owed reply that never came: a marker was answered after it",
         {kNothing, M(3)},
         {{"1;1;1\n", true}, {"6|0\n", false}}},
        {"a look-alike reply that is owed", {kNothing}, {{"1;1\n", true}, {"21;1;1\n", false}}},
        {"a look-alike reply when nothing is owed", {M(3), F("5|0\n")}, {{"1;1\n", false}}},
        {"a lost marker's answer", {M(3), F("5|0\n")}, {{"1;1;1\n", true}, {"6|0\n", false}}},
        {"a lost marker's answer in lines of its own",
         {M(3), F("5|0\n")},
         {{"1\n", false}}},
        {"an owed reply in two reads", {kNothing}, {{"5|", true}, {"0\n", true}, {"6|0\n", false}}},
        {"the rest of a cut reply in two reads", {kCut}, {{"5", true}, {"|0\n", true}, {"6|0\n", false}}},
        {"an answer in lines of its own", {M(3)}, {{"1\n", true}, {"+1\n", true}, {"1\n", true}, {"6|0\n", false}}},
        {"an answer in its first line only", {M(3)}, {{"1\n", true}, {"6|0\n", false}}},
        {"a reply after an unanswered marker", {M(3)}, {{"6|0\n", false}}},
        {"a reply in two reads after an owed reply", {kNothing, M(3)}, {{"5|0\n", true}, {"1;1;1\n", true}, {"6|", false}}},
        // A block's payload may hold line ends: the block is one reply.
        {"an owed block", {kNothing}, {{"#15\n", true}, {"1;1\n", true}, {"\n", true}, {"6|0\n", false}}},
        {"an owed block holding an answer", {kNothing, M(3)}, {{"#16\n", true}, {"1;1;1\n", true}, {"1;1;1\n", true}, {"6|0\n", false}}},
        {"the reply's own block", {M(3), F("5|0\n")}, {{"#15\n", false}}},
        // A read that ran out of time inside a line: only the line's end tells what it was.
        {"the start of an answer, then its end", {M(4)}, {{"+1;+1;", true}, {"+1;+1\n", true}, {"6|0\n", false}}},
        {"the start of a line that cannot be an answer", {M(3)}, {{"5|", false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMarkerTracker tracker;
        Apply(tracker, row.steps);
        EXPECT_TRUE(tracker.ExpectsStaleLines());
        for (const Chunk& chunk : row.chunks) {
            SCOPED_TRACE(chunk.bytes);
            EXPECT_EQ(tracker.DropInFrontOfReply(chunk.bytes.data(), chunk.bytes.size()), chunk.bDropped);
        }
        // Once the reply began, nothing is owed; only lost markers' answers may still come.
        EXPECT_EQ(tracker.Unanswered(), 0u);
        EXPECT_EQ(tracker.OwedReplies(), 0u);
    }
}

TEST(MarkerTracker, NothingReadIsNoReply)
{
    CMarkerTracker tracker;
    tracker.ResponseLeftOpen(false);
    EXPECT_FALSE(tracker.DropInFrontOfReply("", 0));
    EXPECT_EQ(tracker.OwedReplies(), 1u);
}

// A marker's answer that comes after the marker was taken for lost is dropped wherever it comes,
// once.
TEST(MarkerTracker, LostMarkersAnswersAreDroppedLater)
{
    const Kind A = Kind::MarkerAnswer;
    ExpectOutcomes({
        {"lost to a newer answer, then its own", {M(3), M(4), F("1;1;1;1\n"), F("1;1;1\n")}, {true, A, 0, 0, 3}},
        {"lost to a reply, then its own", {M(3), F("5|0\n1;1;1\n")}, {true, A, 0, 0, 3}},
        {"its answer only once", {M(3), F("5|0\n1;1;1\n1;1;1\n")}, {true, Kind::Other, 0, 0, 3}},
        {"signed", {M(3), F("5|0\n+1;+1;+1\r\n")}, {true, A, 0, 0, 3}},
        {"a line of it is no answer", {M(3), F("5|0\n1\n")}, {false, Kind::Other, 0, 0, 4}},
        {"two lost, the older answered", {M(3), M(4), F("5|0\n1;1;1\n")}, {true, A, 0, 0, 3}},
        {"two lost, then both", {M(3), M(4), F("5|0\n1;1;1\n1;1;1;1\n")}, {true, A, 0, 0, 3}},
        {"lost before a newer marker", {M(3), F("5|0\n"), M(4), F("1;1;1\n")}, {false, A, 1, 0, 3}},
        {"lost before a newer marker, then its answer",
         {M(3), F("5|0\n"), M(4), F("1;1;1\n1;1;1;1\n")},
         {true, A, 0, 0, 3}},
    });
}

// Instruments that answer each query of a message on a line of its own, or only the first: lines
// "1" while a marker is the oldest thing owed are its answer; a full count of them settles it, and
// any other line shows the markers before it settled (answered in part) or lost.
TEST(MarkerTracker, OtherShapesAreMetHalfWay)
{
    const Kind A = Kind::MarkerAnswer;
    ExpectOutcomes({
        {"a line per query", {M(3), F("1\n1\n1\n")}, {true, A, 0, 0, 3}},
        {"a line per query, signed", {M(3), F("+1\n+1\r\n1\n")}, {true, A, 0, 0, 3}},
        {"a line per query, in reads of their own", {M(3), F("1\n"), F("1\n"), F("1\n")}, {true, A, 0, 0, 3}},
        {"two of three lines", {M(3), F("1\n1\n")}, {false, A, 1, 0, 4}},
        {"the first only", {M(3), F("1\n")}, {false, A, 1, 0, 4}},
        {"the first only, then a reply", {M(3), F("1\n5|0\n")}, {false, Kind::Other, 0, 0, 3}},
        {"the first only, then an owed reply", {M(3), kNothing, F("1\n5|0\n")}, {false, Kind::Owed, 0, 0, 3}},
        {"the first only of two markers: both lines count toward the older",
         {M(3), M(4), F("1\n1\n")},
         {false, A, 2, 0, 5}},
        {"a line per query of two markers", {M(3), M(4), F("1\n1\n1\n1\n1\n1\n1\n")}, {true, A, 0, 0, 3}},
        {"a line \"1\" while an owed reply is the oldest is that reply",
         {kNothing, M(3), F("1\n")},
         {false, Kind::Owed, 1, 0, 4}},
        {"no marker owed: a line \"1\" is a reply", {M(3), F("1;1;1\n1\n")}, {true, Kind::Other, 0, 0, 3}},
        {"\"1;1\" is none of it", {M(3), F("1;1\n")}, {false, Kind::Other, 0, 0, 4}},
        {"an answer in lines of its own after a cut reply", {kCut, M(3), F("|0\n1\n1\n1\n")}, {true, A, 0, 0, 3}},
    });
}

// A marker that went out while a line was open may have been taken into that line: once the line
// ended without being its answer, only a new marker can tell.
TEST(MarkerTracker, NewestMayBeSwallowed)
{
    struct Row {
        const char* name;
        std::vector<Step> steps;
        bool bSwallowed;
    };
    const Row rows[] = {
        {"sent with no line open", {M(3)}, false},
        {"sent with no line open, a line ended", {M(3), F("5|0\n")}, false},
        {"sent inside a cut reply, the line not ended yet", {kCut, M(3), F("5")}, false},
        {"sent inside a cut reply, the line ended", {kCut, M(3), F("|0\n")}, true},
        {"sent inside a cut reply, the line ended as its answer would", {kCut, M(3), F("1;1;1\n")}, true},
        {"sent inside a stale line that is then lost", {F("5|"), M(3), F("0\n")}, false},
        {"a new marker after it", {kCut, M(3), F("|0\n"), M(4)}, false},
        {"the newest sent after the line ended", {kCut, M(3), F("|0\n"), M(4), F("5|0\n")}, false},
        {"the newest sent inside the line, the older not", {M(3), kCut, M(4), F("|0\n")}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMarkerTracker tracker;
        Apply(tracker, row.steps);
        EXPECT_EQ(tracker.NewestMayBeSwallowed(), row.bSwallowed);
    }
}

// The bytes that came after the answer in the same feed.
TEST(MarkerTracker, BytesBehindTheAnswer)
{
    struct Row {
        std::vector<Step> steps;
        std::string bytes;
        bool bRealigned;
        size_t cbBehind;
    };
    const Row rows[] = {
        {{M(3)}, "1;1;1\n", true, 0},
        {{M(3)}, "1;1;1\n7|0\n", true, 4},
        {{M(3)}, "5|0\n1;1;1\nab", true, 2},
        {{M(3)}, "1;1;1", false, 0},
        {{M(3)}, "5|0\n", false, 0},
        {{M(3), M(4)}, "1;1;1\n1;1;1;1\nxy", true, 2},
        {{M(3), M(4)}, "1;1;1\n", false, 0},
        // A lost marker's answer behind the newest's is an answer too.
        {{M(3), M(4)}, "1;1;1;1\n1;1;1\n", true, 0},
        {{M(3), M(4)}, "1;1;1;1\n1;1;1\nz", true, 1},
        {{M(3)}, "1\n1\n1\n5|0\n", true, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        CMarkerTracker tracker;
        Apply(tracker, row.steps);
        size_t cbBehind = 99;
        EXPECT_EQ(tracker.FeedWhileRealigning(row.bytes.data(), row.bytes.size(), &cbBehind), row.bRealigned);
        EXPECT_EQ(cbBehind, row.cbBehind);
    }
}

// What the tracker makes of a stream does not depend on how it arrives: whole, in two pieces at
// every point, or byte by byte.
TEST(MarkerTracker, SameOutcomeInEverySplit)
{
    struct Row {
        std::vector<Step> before;
        std::string stream;
        size_t answerEnd;  // where the last answer that realigned the line ended; 0: none
        size_t unanswered;
        size_t owed;
        int next;
    };
    const Row rows[] = {
        {{M(3)}, "1;1;1\n", 6, 0, 0, 3},
        {{M(3)}, "+1;+1;+1\r\n", 10, 0, 0, 3},
        {{M(3)}, "21;1;1\n", 0, 0, 0, 4},
        {{M(3)}, "5|0\n1;1;1\n6|0\n", 10, 0, 0, 3},
        {{kCut, M(3)}, "1;1;1\n1;1;1\n", 12, 0, 0, 3},
        {{kNothing, M(3), kNothing, M(4)}, "5|0\n1;1;1\n6|0\n1;1;1;1\n", 22, 0, 0, 3},
        {{M(3), M(4)}, "1;1;1;1\n1;1;1\n", 14, 0, 0, 3},
        {{M(3)}, "1\n1\n1\n", 6, 0, 0, 3},
        {{M(3), M(4)}, "1\n5|0\n1;1;1;1\n", 14, 0, 0, 3},
        {{M(3), kNothing}, "#15\n1;1\n\n1;1;1\n", 15, 0, 0, 3},
        {{kNothing, M(3)}, "#16\n1;1;1\n1;1;1\n", 16, 0, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stream);
        // The feeds of one split; the outcome as the row states it.
        auto outcome = [&](const std::vector<size_t>& cuts) {
            CMarkerTracker tracker;
            Apply(tracker, row.before);
            size_t answerEnd = 0, start = 0;
            std::vector<size_t> ends = cuts;
            ends.push_back(row.stream.size());
            for (size_t end : ends) {
                size_t cbBehind = 99;
                if (tracker.FeedWhileRealigning(row.stream.data() + start, end - start, &cbBehind)) answerEnd = end - cbBehind;
                start = end;
            }
            return std::vector<size_t>{answerEnd, tracker.Unanswered(), tracker.OwedReplies(),
                                       static_cast<size_t>(tracker.NextMarkerQueries())};
        };
        const std::vector<size_t> expected{row.answerEnd, row.unanswered, row.owed, static_cast<size_t>(row.next)};
        EXPECT_EQ(outcome({}), expected) << "whole";
        std::vector<size_t> bytes;
        for (size_t i = 1; i < row.stream.size(); ++i) bytes.push_back(i);
        EXPECT_EQ(outcome(bytes), expected) << "byte by byte";
        for (size_t i = 1; i < row.stream.size(); ++i) EXPECT_EQ(outcome({i}), expected) << "split at " << i;
    }
}

}  // namespace
