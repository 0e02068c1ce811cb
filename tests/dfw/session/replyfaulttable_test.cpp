// Every hostile reply of the simulated instrument, on every transport and at every speed of
// answer: what the query that meets it returns and how long it takes, and that the queries after
// it, sent at once while the instrument may still be busy, get their own answers. The instrument
// tags each reply with the last word of its query, so a check sees whose answer came.
//
// On a raw socket and a serial line, which have no device clear, a second table holds the faults
// that test how the line is brought back in step: an instrument silent for many time-outs (a reply
// far too late, an "*OPC?" held by a pending operation), late replies that look like the answer of
// a marker query, and instruments that answer a marker query in another shape or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/dfw/session/lookalikereplies.h"
#include "tests/dfw/session/taggedinstrument.h"

namespace {

using tdcsim::OpcAnswer;
using tdcsim::ReplyFault;
using tdcsim::ReplyPiece;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr HRESULT kVisaTimeout = H_(0x80040015);
// How a query fails while the line is out of step: its reply did not come in time, or what came
// could not be told apart from what the instrument still owed for earlier commands.
bool FailedOutOfStep(HRESULT hr) { return hr == kVisaTimeout || hr == FakeReporter::kIoError; }
constexpr HRESULT kNotANumber = E_UNEXPECTED;
constexpr LONG kTimeoutMs = 200;
constexpr LONGLONG kMaxResponse = 64 * 1024;
// How long the instrument takes for every answer, as a measurement does.
constexpr int kAnswerTimesMs[] = {0, 1, 5, 30};
// Queries after the fault, the last three of them answered in step: enough for a reply four
// time-outs late, each failing call taking up to two.
constexpr int kMostQueries = 12;
// What a machine with every core busy adds to a call's time in a sanitizer build (near 300 ms has
// been seen): a margin of its own, since a margin of one time-out shrinks with the time-out.
constexpr milliseconds kLoadMargin{500};
// Queries in all before a case gives up, those whose own answers the instrument sent late included:
// only an instrument that never answers in time again reaches it.
constexpr int kQueryGuard = 200;

struct FaultRow {
    const char* name;
    ReplyFault fault;
    int ms;              // how late, or how long it streams
    HRESULT streamLine;  // what the query returns on a raw socket or serial line
    HRESULT vxi11;       // what it returns over VXI-11
};

// The query "TAG? n" as a number query: its answer "n|0" gives n.
const FaultRow kFaults[] = {
    {"late within twice the time-out", ReplyFault::Late, 3 * kTimeoutMs / 2, kVisaTimeout, kVisaTimeout},
    {"late 2.4 time-outs", ReplyFault::Late, 12 * kTimeoutMs / 5, kVisaTimeout, kVisaTimeout},
    {"late 4 time-outs", ReplyFault::Late, 4 * kTimeoutMs, kVisaTimeout, kVisaTimeout},
    // The next message ends the stream, as an instrument's input interrupts its output.
    {"still streaming at the time-out", ReplyFault::Streaming, 3 * kTimeoutMs / 2, kVisaTimeout, kVisaTimeout},
    // Whatever the client sends meanwhile.
    {"streaming for four time-outs", ReplyFault::LongStream, 4 * kTimeoutMs, kVisaTimeout, kVisaTimeout},
    {"one extra reply", ReplyFault::Extra, 0, S_OK, S_OK},
    {"an unasked reply 5 ms later", ReplyFault::UnaskedLate, 5, S_OK, S_OK},
    {"cut short", ReplyFault::Cut, 0, kVisaTimeout, kVisaTimeout},
    {"garbled", ReplyFault::Garbled, 0, kNotANumber, kNotANumber},
    // VXI-11's END ends a reply that lacks its terminator.
    {"without terminator", ReplyFault::NoTerminator, 0, kVisaTimeout, S_OK},
    // Longer than the session's maximum response: the read fails at once.
    {"endless", ReplyFault::Endless, 0, FakeReporter::kIoError, FakeReporter::kIoError},
};

using Case = std::tuple<Line, int, size_t>;

// The tagged instrument of a case on its line, and the session on it with the time-out given.
template <LONG kTimeout>
class TaggedQueries : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_EQ(tagged.Open(instrument, kTimeout, kMaxResponse), S_OK); }

    // The number query "TAG? n": its status, the tag it read and how long it took.
    HRESULT Query(int n, LONG* pTag, Clock::duration* pTook)
    {
        *pTag = -1;
        const auto start = Clock::now();
        const HRESULT hr = tagged.session.QueryNumber("TAG? " + std::to_string(n), pTag, true, -2);
        *pTook = Clock::now() - start;
        return hr;
    }
    void Record(const std::string& what, Clock::duration took)
    {
        RecordProperty(what + "_ms", std::to_string(std::chrono::duration_cast<milliseconds>(took).count()));
    }
    // The instrument had not sent the answer of query n whole within half the time-out of its
    // asking, which would have left the session the other half to take it in. A failure of such a
    // query says nothing of the session: an instrument holding its answers back makes it, and so
    // does a busy machine that holds the instrument back; the instrument's record tells. On VXI-11
    // the instrument counts a reply as sent once the session has taken it, which says nothing of
    // when it was ready, so no failure there is put down to a late answer.
    bool AnswerLate(int n, Clock::time_point asked)
    {
        return !instrument.Vxi11() &&
               !instrument.Replies().SentBefore(std::to_string(n), asked + milliseconds(kTimeout / 2));
    }

    TaggedInstrument instrument{std::get<0>(GetParam())};
    TaggedSession tagged;
};

using ReplyFaultTable = TaggedQueries<kTimeoutMs>;

TEST_P(ReplyFaultTable, TheFailingQueryEndsInTimeAndTheNextQueriesGetTheirOwnAnswers)
{
    const auto [line, answerMs, rowIndex] = GetParam();
    const FaultRow& row = kFaults[rowIndex];
    instrument.Replies().SetAnswerTime(milliseconds(answerMs));
    ASSERT_EQ(tagged.Settle(), S_OK);
    // Over a stream line an endless reply ends after a while, well within the socket's buffers.
    const size_t fillerLimit = line == Line::Vxi11 ? 0 : 4 * kMaxResponse;
    instrument.Replies().Queue(row.fault, row.ms, fillerLimit);

    LONG tag = -1;
    Clock::duration took{};
    const HRESULT hr = Query(1, &tag, &took);
    // An endless reply fails at once when it outgrows the maximum response; a busy machine can
    // slow the instrument so that the time-out comes first.
    const HRESULT expected = line == Line::Vxi11 ? row.vxi11 : row.streamLine;
    if (row.fault == ReplyFault::Endless)
        EXPECT_TRUE(hr == expected || hr == kVisaTimeout) << std::hex << hr;
    else
        EXPECT_EQ(hr, expected);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(tag, 1);
    }
    // One time-out at most, and a margin for a busy machine.
    EXPECT_LT(took, milliseconds(kTimeoutMs) + kLoadMargin);
    Record("failing_call", took);

    // The queries after it go out at once. A query may fail only while the instrument still holds
    // the faulty reply a time-out after the query was asked: an instrument answers in order, so
    // the query's answer cannot come in time. The call after a failure waits for the instrument to
    // be back in step on top of its own time-out, at most one time-out. Queries whose answers the
    // instrument sent late do not count against the queries allowed.
    int ownAnswers = 0, lateAnswers = 0;
    for (int n = 2; ownAnswers < 3; ++n) {
        ASSERT_LE(n - lateAnswers, kMostQueries) << "the queries never got their own answers";
        ASSERT_LE(n, kQueryGuard) << "the instrument never answered in time again";
        const auto asked = Clock::now();
        const HRESULT hrNext = Query(n, &tag, &took);
        EXPECT_LT(took, milliseconds(2 * kTimeoutMs) + kLoadMargin) << "query " << n;
        Record("query_" + std::to_string(n), took);
        if (hrNext == S_OK && tag == n) {
            ++ownAnswers;
            continue;
        }
        if (SUCCEEDED(hrNext)) {
            EXPECT_EQ(ownAnswers, 0) << "query " << n << " got another's answer after a query had its own";
            // A reply sent unasked after the next command went out answers that command: no
            // client can tell it apart. The command's own reply then comes as a stale one, which
            // the next command finds once it has arrived.
            EXPECT_TRUE(row.fault == ReplyFault::UnaskedLate && n == 2 && tag == 1)
                << "query " << n << " got the answer of " << tag;
            ASSERT_TRUE(instrument.Replies().AwaitSent(std::to_string(n), std::chrono::seconds(5)));
            if (line != Line::Vxi11) {
                ASSERT_TRUE(tagged.AwaitInputAtDriver());
            }
            continue;
        }
        EXPECT_TRUE(FailedOutOfStep(hrNext)) << "query " << n << ": " << std::hex << hrNext;
        if (AnswerLate(n, asked)) {
            ++lateAnswers;
            continue;
        }
        EXPECT_EQ(ownAnswers, 0) << "query " << n << " failed after a query had its own answer";
        // A query sent once the line was taken back in step after two quiet time-outs waits for
        // the faulty reply and everything owed before its own: it may miss its time when the
        // faulty reply comes near its end. One asked after the faulty reply went out may not.
        EXPECT_FALSE(instrument.Replies().SentBefore("1", asked))
            << "query " << n << " failed after the instrument had sent the faulty reply";
    }
    // The instrument has sent everything it meant to, or a device clear dropped it.
    EXPECT_TRUE(instrument.AllRepliesOut());
}

// ---------------------------------------------------------------- bringing a stream line back

// A shorter time-out, so that faults of twenty time-outs stay short.
constexpr LONG kLineTimeoutMs = 100;
constexpr int kLineAnswerTimesMs[] = {0, 5, 20};
// How late a reply comes that looks like a marker's answer, or that meets an instrument answering
// the marker in another shape: while the marker query after it is awaited.
constexpr int kLateMs = 3 * kLineTimeoutMs / 2;
// Queries past the fault that may fail before three have their own answers, on top of one for
// every time-out the instrument holds its answers back: each failing call takes one time-out at
// least, and a few more go while the line is brought back (with every core busy, an instrument
// that never answers the marker has taken five).
constexpr int kFailuresPastTheHold = 6;
// The queries' numbers: no answer a look-alike reply parses to.
constexpr int kFirstQuery = 100;

struct LineRow {
    std::string name;
    OpcAnswer opcAnswer;                // how the instrument answers "*OPC?"
    ReplyFault fault;                   // what becomes of the first query's reply
    int faultMs;                        // how late it comes
    std::vector<ReplyPiece> pieces;     // what replaces it (ReplyFault::Replaced)
    int opcHeldMs;                      // the answer of the first marker query held this long

    // How long the instrument holds its answers back at most.
    int HoldMs() const { return std::max({faultMs, opcHeldMs, pieces.empty() ? 0 : pieces.back().atMs}); }
};

LineRow Late(const char* name, int ms) { return {name, OpcAnswer::Standard, ReplyFault::Late, ms, {}, 0}; }
LineRow CutThenOpcHeld(const char* name, int ms) { return {name, OpcAnswer::Standard, ReplyFault::Cut, 0, {}, ms}; }

std::vector<LineRow> LineFaults()
{
    std::vector<LineRow> rows = {
        Late("late 12 time-outs", 12 * kLineTimeoutMs),
        Late("late 20 time-outs", 20 * kLineTimeoutMs),
        CutThenOpcHeld("cut then OPC held 8 time-outs", 8 * kLineTimeoutMs),
        CutThenOpcHeld("cut then OPC held 20 time-outs", 20 * kLineTimeoutMs),
    };
    for (LookAlikeReply& lookAlike : LookAlikeReplies(kLateMs))
        rows.push_back({lookAlike.name, OpcAnswer::Standard, ReplyFault::Replaced, 0, std::move(lookAlike.pieces), 0});
    // Instruments that answer the marker otherwise, after a reply cut short and after a late one.
    const std::pair<const char*, OpcAnswer> otherMarkerAnswers[] = {
        {"signed marker answer", OpcAnswer::Signed},
        {"a line per marker query", OpcAnswer::LinePerQuery},
        {"first marker query only", OpcAnswer::FirstOnly},
        {"no OPC query", OpcAnswer::Never},
    };
    for (const auto& [name, answer] : otherMarkerAnswers) {
        rows.push_back({std::string(name) + " after a cut", answer, ReplyFault::Cut, 0, {}, 0});
        rows.push_back({std::string(name) + " after a late reply", answer, ReplyFault::Late, kLateMs, {}, 0});
    }
    return rows;
}

const std::vector<LineRow> kLineFaults = LineFaults();

using StreamLineFaultTable = TaggedQueries<kLineTimeoutMs>;

// The queries after the fault go out at once. None may succeed with an answer not its own, each
// fails only with the time-out and within two time-outs (and a margin for a busy machine), and the
// line is back by itself: three queries have their own answers before more have failed than the
// instrument's hold allows. A query whose own answer the instrument sent late (held back by the
// fault, or by a busy machine) may fail at any point and is not counted.
TEST_P(StreamLineFaultTable, NoQueryGetsAnotherQuerysAnswerAndTheLineComesBackByItself)
{
    const auto [line, answerMs, rowIndex] = GetParam();
    const LineRow& row = kLineFaults[rowIndex];
    instrument.Logic().SetOpcAnswer(row.opcAnswer);
    instrument.Replies().SetAnswerTime(milliseconds(answerMs));
    ASSERT_EQ(tagged.Settle(), S_OK);
    if (row.fault == ReplyFault::Replaced)
        instrument.Replies().QueueReplacement(row.pieces);
    else
        instrument.Replies().Queue(row.fault, row.faultMs);
    if (row.opcHeldMs > 0) instrument.Replies().HoldOpcAnswer(milliseconds(row.opcHeldMs));

    LONG tag = -1;
    Clock::duration took{};
    const auto firstAsked = Clock::now();
    const HRESULT first = Query(kFirstQuery, &tag, &took);
    // The fault fails the first query with the time-out. A reply the instrument sent after the
    // time-out (as its record says) may yet be taken, or fail to read as a number, when a busy
    // machine wakes the session that late: this table is about the queries after it, and the
    // first query's deadline is the table's above.
    if (instrument.Replies().SentBefore(std::to_string(kFirstQuery), firstAsked + milliseconds(kLineTimeoutMs))) {
        EXPECT_EQ(first, kVisaTimeout);
    }
    EXPECT_LT(took, milliseconds(kLineTimeoutMs) + kLoadMargin);
    Record("failing_call", took);

    const int failuresAllowed = (row.HoldMs() + kLineTimeoutMs - 1) / kLineTimeoutMs + kFailuresPastTheHold;
    int ownAnswers = 0, failures = 0;
    for (int n = kFirstQuery + 1; ownAnswers < 3; ++n) {
        ASSERT_LE(n - kFirstQuery, kQueryGuard) << "the instrument never answered in time again";
        const auto asked = Clock::now();
        const HRESULT hr = Query(n, &tag, &took);
        EXPECT_LT(took, milliseconds(2 * kLineTimeoutMs) + kLoadMargin) << "query " << n;
        Record("query_" + std::to_string(n), took);
        if (SUCCEEDED(hr)) {
            ASSERT_EQ(tag, n) << "query " << n << " succeeded with another answer";
            ++ownAnswers;
            continue;
        }
        EXPECT_TRUE(FailedOutOfStep(hr)) << "query " << n << ": " << std::hex << hr;
        if (AnswerLate(n, asked)) continue;
        EXPECT_EQ(ownAnswers, 0) << "query " << n << " failed after a query had its own answer";
        ASSERT_LE(++failures, failuresAllowed)
            << "the line was not back after " << failures << " failed queries; the instrument held "
            << row.HoldMs() << " ms";
    }
    EXPECT_TRUE(instrument.AllRepliesOut());
}

template <const auto& kRows>
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = std::string(LineName(std::get<0>(info.param))) + "_" +
                       std::to_string(std::get<1>(info.param)) + "ms_";
    for (char c : std::string_view(kRows[std::get<2>(info.param)].name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(, ReplyFaultTable,
                         ::testing::Combine(::testing::Values(Line::RawSocket, Line::Serial, Line::Vxi11),
                                            ::testing::ValuesIn(kAnswerTimesMs),
                                            ::testing::Range<size_t>(0, std::size(kFaults))),
                         CaseName<kFaults>);

INSTANTIATE_TEST_SUITE_P(, StreamLineFaultTable,
                         ::testing::Combine(::testing::Values(Line::RawSocket, Line::Serial),
                                            ::testing::ValuesIn(kLineAnswerTimesMs),
                                            ::testing::Range<size_t>(0, std::size(kLineFaults))),
                         CaseName<kLineFaults>);

}  // namespace
