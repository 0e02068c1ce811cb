// How a raw socket or serial line, which has no device clear, is brought back in step: a marker
// query that the instrument answers in order, and every byte up to its answer dropped. The
// instrument records every message it received, so a check sees which markers went out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dfw/session/dfwioexchange.h"
#include "dfw/session/dfwrealignpolicy.h"
#include "platform/atl/combstr.h"
#include "tests/dfw/session/taggedinstrument.h"

namespace {

using tdcsim::Fault;
using tdcsim::OpcAnswer;
using tdcsim::ReplyFault;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 150;
// The first marker: its answer "1;1;1" is no reply of the driver's own commands, nor a late "1;1".
// After a failed query markers go out in pairs, the second of another count, so that a late reply
// that looks like the first one's answer is told apart at once.
const std::string kMarker = "*OPC?;*OPC?;*OPC?";
const std::string kSecondMarker = "*OPC?;*OPC?;*OPC?;*OPC?";
using Messages = std::vector<std::string>;

// The marker queries among the messages an instrument received after the session's opening probe
// (a marker and "*IDN?", which show how the instrument answers markers), in order: two "*OPC?" or
// more and nothing else (a lone one is the driver's own).
Messages Markers(const Messages& received)
{
    Messages markers;
    const bool bProbed = received.size() >= 2 && received[0] == kMarker && received[1] == "*IDN?";
    for (size_t i = bProbed ? 2 : 0; i < received.size(); ++i) {
        const std::string& message = received[i];
        size_t queries = 0;
        size_t at = 0;
        while (message.compare(at, 5, "*OPC?") == 0) {
            ++queries;
            at += 5;
            if (at == message.size() || message[at] != ';') break;
            ++at;
        }
        if (queries >= 2 && at == message.size()) markers.push_back(message);
    }
    return markers;
}

// The markers of one realignment: the first marker, and the second of the pair unless the first
// one's answer had already shown the line in step when the session came to send it.
void ExpectOneRealignment(const Messages& markers)
{
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers[0], kMarker);
    EXPECT_LE(markers.size(), 2u);
    if (markers.size() == 2) {
        EXPECT_EQ(markers[1], kSecondMarker);
    }
}

class SessionMarker : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, 64 * 1024), S_OK);
        ASSERT_EQ(tagged.Settle(), S_OK);
    }

    // The query "TAG? n": its status and the tag it read.
    HRESULT Query(int n, LONG* pTag)
    {
        *pTag = -1;
        return tagged.session.QueryNumber("TAG? " + std::to_string(n), pTag, true, -2);
    }
    void ExpectOwnAnswer(int n)
    {
        LONG tag = -1;
        EXPECT_EQ(Query(n, &tag), S_OK) << "query " << n;
        EXPECT_EQ(tag, n) << "query " << n;
    }
    // A query whose reply never comes fails with the time-out and leaves the line out of step, at
    // a line's end.
    void FailOneQuery()
    {
        instrument.QueueFault({Fault::Kind::Silence, 0, 2, {}});
        LONG tag = -1;
        ASSERT_EQ(Query(1, &tag), kVisaTimeout);
    }
    long CountReceived(const std::string& message)
    {
        const auto received = instrument.Received();
        return std::count(received.begin(), received.end(), message);
    }
    Messages MarkersSent() { return Markers(instrument.Received()); }

    TaggedInstrument instrument{GetParam()};
    TaggedSession tagged;
};

std::string LineCaseName(const ::testing::TestParamInfo<Line>& info) { return LineName(info.param); }
INSTANTIATE_TEST_SUITE_P(, SessionMarker, ::testing::Values(Line::RawSocket, Line::Serial), LineCaseName);

// The marker's answer is looked for in the raw lines: a late line of a stray "#" and digits before
// it, which a block-aware reader would take for the header of a block of a hundred million bytes,
// does not hide it.
TEST_P(SessionMarker, AStrayBlockHeaderDoesNotHideTheMarkersAnswer)
{
    instrument.Replies().QueueReplacement({{"#9100000000", 3 * kTimeoutMs / 2}});
    LONG tag = -1;
    EXPECT_EQ(Query(1, &tag), kVisaTimeout);
    const auto start = Clock::now();
    ExpectOwnAnswer(2);
    EXPECT_LT(Clock::now() - start, milliseconds(2 * kTimeoutMs));
    ExpectOneRealignment(MarkersSent());
}

// A late reply that only ends as the marker's answer does ("5;1;1;1") is not taken for it: the
// answer of a marker of more queries ends that way too.
TEST_P(SessionMarker, AReplyThatOnlyEndsLikeTheMarkersAnswerIsNotTakenForIt)
{
    instrument.Logic().ScriptReply("ODD?", "5;1;1;1");
    instrument.Replies().Queue(ReplyFault::Late, 3 * kTimeoutMs / 2);
    std::string reply;
    EXPECT_EQ(tagged.session.QueryString("ODD?", reply, -2), kVisaTimeout);
    ExpectOwnAnswer(2);
    ExpectOwnAnswer(3);
}

// An instrument that ends its answers with a carriage return before the line feed.
TEST_P(SessionMarker, AnAnswerEndingWithCarriageReturnAndLineFeedIsTheMarkersAnswer)
{
    FailOneQuery();
    instrument.QueueFault({Fault::Kind::Replace, 0, 2, "1;1;1\r\n"});
    ExpectOwnAnswer(2);
    ExpectOwnAnswer(3);
    ExpectOneRealignment(MarkersSent());
}

// A call that meets an unanswered marker waits for that one: while the instrument is still sending
// (here a reply that streams for four time-outs) no second marker goes out (one more may follow
// once the streamed line has ended, since the first went out while it was open), a command that
// cannot go out in step (here a direct one) is not sent, and the queries after it get their own
// answers.
TEST_P(SessionMarker, ACallThatMeetsAnUnansweredMarkerWaitsForIt)
{
    instrument.Replies().Queue(ReplyFault::LongStream, 4 * kTimeoutMs);
    LONG tag = -1;
    EXPECT_EQ(Query(1, &tag), kVisaTimeout);
    EXPECT_EQ(tagged.session.WriteString(CComBSTR("TAG? 2\n")), kVisaTimeout);
    int failed = 0;
    for (int n = 3; Query(n, &tag) != S_OK; ++n) {
        ASSERT_LT(++failed, 3) << "the instrument was back long ago";
    }
    EXPECT_EQ(tag, 3 + failed);
    ExpectOwnAnswer(10);
    EXPECT_EQ(CountReceived("TAG? 2"), 0);
    const Messages markers = MarkersSent();
    ASSERT_FALSE(markers.empty());
    EXPECT_LE(markers.size(), 2u);
    EXPECT_EQ(markers[0], kMarker);
}

// A marker the instrument never answers (it lost it, as noise on a serial line may make it): the
// other of the pair, whose answer the lost one's cannot be, and one more whose answer comes the
// same way (a reply can look like one newest answer, not like two in turn), show everything before
// them answered or lost, and the line comes back within a call; the direct I/O after it is in step
// too. Where the next call begins a hair before a whole quiet time-out has passed since the last
// answer (a busy machine lands there), the failed reply may still be read as going on, and one
// more round of markers follows a quiet time-out.
TEST_P(SessionMarker, ALostMarkerIsFollowedByOneThatCanBeToldApart)
{
    FailOneQuery();
    instrument.QueueFault({Fault::Kind::Silence, 0, 2, {}});
    LONG tag = -1;
    HRESULT hr = Query(2, &tag);
    if (FAILED(hr)) hr = Query(3, &tag);
    ASSERT_EQ(hr, S_OK);
    EXPECT_TRUE(tag == 2 || tag == 3) << tag;

    ASSERT_EQ(tagged.session.WriteString(CComBSTR("TAG? 4\n")), S_OK);
    CComBSTR reply;
    EXPECT_TRUE(SUCCEEDED(tagged.session.ReadString(&reply)));
    EXPECT_EQ(NarrowFromBstr(reply), "4|0\n");
    ExpectOwnAnswer(5);
    const Messages markers = MarkersSent();
    ASSERT_GE(markers.size(), 2u);
    EXPECT_LE(markers.size(), 5u + CRealignPolicy::kMarkersPerWindow);
    EXPECT_EQ(markers[0], kMarker);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), kMarker), 1);
}

// The caller's own device clear on a stream line cannot reach the instrument: it drops what has
// arrived and keeps what is still owed, so a reply that comes after it is never the next query's
// answer, whether or not the instrument answers markers; and the line comes back by itself.
TEST_P(SessionMarker, AClearKeepsWhatTheInstrumentStillOwes)
{
    for (const OpcAnswer opc : {OpcAnswer::Standard, OpcAnswer::Never}) {
        SCOPED_TRACE(opc == OpcAnswer::Never ? "never answers *OPC?" : "answers *OPC?");
        TaggedInstrument fresh{GetParam()};
        fresh.Logic().SetOpcAnswer(opc);
        TaggedSession session;
        ASSERT_EQ(session.Open(fresh, kTimeoutMs, 64 * 1024), S_OK);
        ASSERT_EQ(session.Settle(), S_OK);
        LONG tag = -1;
        fresh.Replies().Queue(ReplyFault::Late, 3 * kTimeoutMs / 2);
        ASSERT_EQ(session.session.QueryNumber("TAG? 2", &tag, true, -2), kVisaTimeout);
        ASSERT_EQ(session.session.Clear(), S_OK);
        int own = 0;
        for (int n = 3; own < 2; ++n) {
            ASSERT_LT(n, 20) << "the line never came back";
            tag = -1;
            if (SUCCEEDED(session.session.QueryNumber("TAG? " + std::to_string(n), &tag, true, -2))) {
                ASSERT_EQ(tag, n) << "query " << n << " got another's answer";
                ++own;
            }
        }
    }
}

// A serial supply that ends its messages with a carriage return answers the marker "1;1;1" and a
// carriage return.
TEST(SessionMarkerCarriageReturn, TheMarkersAnswerEndsWithTheReadTerminator)
{
    tdcsim::PtyInstrument instrument("Tavrolen Instruments,PKR20-10,SN000002,1.00", '\r');
    instrument.Replies().TagReplies(true);
    instrument.Logic().ScriptReply("TAG?", "0");
    TaggedSession tagged;
    tagged.session.SetReadTerminator("\r");
    tagged.session.SetWriteTerminator("\r");
    ASSERT_EQ(tagged.session.Initialize(instrument.ResourceName(), &tagged.poller, &tagged.reporter, &tagged.enums),
              S_OK);
    ASSERT_EQ(tagged.session.SetTimeout(kTimeoutMs), S_OK);
    ASSERT_EQ(tagged.Settle(), S_OK);
    instrument.QueueFault({Fault::Kind::Silence, 0, 2, {}});
    LONG tag = -1;
    EXPECT_EQ(tagged.session.QueryNumber("TAG? 1", &tag, true, -2), kVisaTimeout);
    EXPECT_EQ(tagged.session.QueryNumber("TAG? 2", &tag, true, -2), S_OK);
    EXPECT_EQ(tag, 2);
    ExpectOneRealignment(Markers(instrument.Logic().Received()));
}

// A direct command asks for the identity wherever "IDN?" stands in it, in any case: a line exactly
// like the identity that a direct read then takes may be its reply.
TEST(DirectCommandText, AsksForTheIdentityWhereverIdnQueryStandsInAnyCase)
{
    const struct {
        const char* text;
        bool asks;
    } cases[] = {
        {"*IDN?\n", true}, {"*idn?", true},    {"SYST:ERR?;*IDN?", true}, {"SYST:IDN?", true},
        {"*IDN", false},    {"IDN", false},     {"MEAS:VOLT?", false},     {"?", false},
        {"", false},        {"ID N?", false},   {"*IDM?", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CIoExchange::AsksIdentity(std::string_view(c.text)), c.asks) << c.text;
        const std::string text(c.text);
        EXPECT_EQ(CIoExchange::AsksIdentity(std::u16string(text.begin(), text.end())), c.asks) << c.text;
    }
}

}  // namespace
