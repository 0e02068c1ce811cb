// Every hostile reply of the simulated instrument, on every transport: what the query that meets
// it returns and how long it takes, and that the next two queries get their own answers. The
// instrument tags each reply with the last word of its query, so a check sees whose answer came.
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
constexpr LONG kTimeoutMs = 150;
constexpr LONGLONG kMaxResponse = 64 * 1024;

struct FaultRow {
    const char* name;
    ReplyFault fault;
    int ms;                 // how late, or how long it streams
    HRESULT streamLine;     // what the query returns on a raw socket or serial line
    HRESULT vxi11;          // what it returns over VXI-11
};

// The query "TAG? n" as a number query: its answer "n|0" gives n.
const FaultRow kFaults[] = {
    {"late within twice the time-out", ReplyFault::Late, 3 * kTimeoutMs / 2, kVisaTimeout, kVisaTimeout},
    {"still streaming at the time-out", ReplyFault::Streaming, 3 * kTimeoutMs / 2, kVisaTimeout, kVisaTimeout},
    {"one extra reply", ReplyFault::Extra, 0, S_OK, S_OK},
    {"cut short", ReplyFault::Cut, 0, kVisaTimeout, kVisaTimeout},
    {"garbled", ReplyFault::Garbled, 0, kNotANumber, kNotANumber},
    // VXI-11's END ends a reply that lacks its terminator.
    {"without terminator", ReplyFault::NoTerminator, 0, kVisaTimeout, S_OK},
    // Longer than the session's maximum response: the read fails at once.
    {"endless", ReplyFault::Endless, 0, FakeReporter::kIoError, FakeReporter::kIoError},
};

class ReplyFaultTable : public ::testing::TestWithParam<std::tuple<Line, size_t>> {
protected:
    void SetUp() override { ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, kMaxResponse), S_OK); }

    // The number query "TAG? n": its status, the tag it read and how long it took.
    HRESULT Query(int n, LONG* pTag, Clock::duration* pTook)
    {
        const auto start = Clock::now();
        const HRESULT hr = tagged.session.QueryNumber("TAG? " + std::to_string(n), pTag, true, -2);
        *pTook = Clock::now() - start;
        return hr;
    }

    TaggedInstrument instrument{std::get<0>(GetParam())};
    TaggedSession tagged;
};

TEST_P(ReplyFaultTable, TheFailingQueryEndsInTimeAndTheNextTwoGetTheirOwnAnswers)
{
    const Line line = std::get<0>(GetParam());
    const FaultRow& row = kFaults[std::get<1>(GetParam())];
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
    // One time-out at most, and a little for a busy machine.
    EXPECT_LT(took, milliseconds(2 * kTimeoutMs));
    RecordProperty("failing_call_ms", std::to_string(std::chrono::duration_cast<milliseconds>(took).count()));

    // The first query after a failure on a stream line also waits for the line to be quiet: at
    // most twice the time-out on top of its own.
    for (int n = 2; n <= 3; ++n) {
        tag = -1;
        EXPECT_EQ(Query(n, &tag, &took), S_OK) << "query " << n;
        EXPECT_EQ(tag, n) << "query " << n;
        EXPECT_LT(took, milliseconds(4 * kTimeoutMs)) << "query " << n;
        RecordProperty("query_" + std::to_string(n) + "_ms",
                       std::to_string(std::chrono::duration_cast<milliseconds>(took).count()));
    }
    // The instrument has sent everything it meant to, or a device clear dropped it.
    EXPECT_TRUE(instrument.AllRepliesOut());
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Line, size_t>>& info)
{
    std::string name = std::string(LineName(std::get<0>(info.param))) + "_";
    for (const char* p = kFaults[std::get<1>(info.param)].name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(, ReplyFaultTable,
                         ::testing::Combine(::testing::Values(Line::RawSocket, Line::Serial, Line::Vxi11),
                                            ::testing::Range<size_t>(0, std::size(kFaults))),
                         CaseName);

}  // namespace
