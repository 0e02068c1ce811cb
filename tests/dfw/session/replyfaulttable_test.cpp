// Every hostile reply of the simulated instrument, on every transport and at every speed of
// answer: what the query that meets it returns and how long it takes, and that the queries after
// it, sent at once while the instrument may still be busy, get their own answers. The instrument
// tags each reply with the last word of its query, so a check sees whose answer came.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <tuple>

#include "tests/dfw/session/taggedinstrument.h"

namespace {

using tdcsim::ReplyFault;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr HRESULT kNotANumber = E_UNEXPECTED;
constexpr LONG kTimeoutMs = 200;
constexpr LONGLONG kMaxResponse = 64 * 1024;
// How long the instrument takes for every answer, as a measurement does.
constexpr int kAnswerTimesMs[] = {0, 1, 5, 30};
// Queries after the fault, the last three of them answered in step: enough for a reply four
// time-outs late, each failing call taking up to two.
constexpr int kMostQueries = 12;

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

class ReplyFaultTable : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, kMaxResponse), S_OK); }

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

    TaggedInstrument instrument{std::get<0>(GetParam())};
    TaggedSession tagged;
};

TEST_P(ReplyFaultTable, TheFailingQueryEndsInTimeAndTheNextQueriesGetTheirOwnAnswers)
{
    const auto [line, answerMs, rowIndex] = GetParam();
    const FaultRow& row = kFaults[rowIndex];
    instrument.Replies().SetAnswerTime(milliseconds(answerMs));
    // Over a stream line an endless reply ends after a while, well within the socket's buffers.
    const size_t fillerLimit = line == Line::Vxi11 ? 0 : 4 * kMaxResponse;
    instrument.Replies().Queue(row.fault, row.ms, fillerLimit);

    LONG tag = -1;
    Clock::duration took{};
    const HRESULT hr = Query(1, &tag, &took);
    EXPECT_EQ(hr, line == Line::Vxi11 ? row.vxi11 : row.streamLine);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(tag, 1);
    }
    // One time-out at most, and as much again for a busy machine.
    EXPECT_LT(took, milliseconds(2 * kTimeoutMs));
    Record("failing_call", took);

    // The queries after it go out at once. A query may fail only while the instrument still holds
    // the faulty reply a time-out after the query was asked: an instrument answers in order, so
    // the query's answer cannot come in time. The call after a failure waits for the instrument to
    // be back in step on top of its own time-out, at most one time-out.
    int ownAnswers = 0;
    for (int n = 2; ownAnswers < 3; ++n) {
        ASSERT_LE(n, kMostQueries) << "the queries never got their own answers";
        const auto asked = Clock::now();
        const HRESULT hrNext = Query(n, &tag, &took);
        EXPECT_LT(took, milliseconds(3 * kTimeoutMs)) << "query " << n;
        Record("query_" + std::to_string(n), took);
        if (hrNext == S_OK && tag == n) {
            ++ownAnswers;
            continue;
        }
        EXPECT_EQ(ownAnswers, 0) << "query " << n << " went wrong after a query had its own answer";
        if (SUCCEEDED(hrNext)) {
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
        EXPECT_EQ(hrNext, kVisaTimeout) << "query " << n;
        EXPECT_FALSE(instrument.Replies().SentBefore("1", asked + milliseconds(kTimeoutMs)))
            << "query " << n << " failed after the instrument had sent the faulty reply";
    }
    // The instrument has sent everything it meant to, or a device clear dropped it.
    EXPECT_TRUE(instrument.AllRepliesOut());
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = std::string(LineName(std::get<0>(info.param))) + "_" +
                       std::to_string(std::get<1>(info.param)) + "ms_";
    for (const char* p = kFaults[std::get<2>(info.param)].name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(, ReplyFaultTable,
                         ::testing::Combine(::testing::Values(Line::RawSocket, Line::Serial, Line::Vxi11),
                                            ::testing::ValuesIn(kAnswerTimesMs),
                                            ::testing::Range<size_t>(0, std::size(kFaults))),
                         CaseName);

}  // namespace
