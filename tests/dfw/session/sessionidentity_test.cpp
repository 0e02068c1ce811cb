// How a raw socket or serial line, which has no device clear, is brought back in step: the
// instrument's identity, which the session kept from its "*IDN?", asked by one probe (the write
// terminator, then "*IDN?"), and every line up to it dropped. The instrument records every message
// it received, so a check sees what went out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dfw/session/dfwioexchange.h"
#include "platform/atl/combstr.h"
#include "tests/dfw/session/taggedinstrument.h"

namespace {

using tdcsim::Fault;
using tdcsim::ReplyFault;

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 150;
using Messages = std::vector<std::string>;
// What one probe brings the instrument: an empty message (the terminator that ends any command it
// holds cut), then the query of its identity.
const Messages kProbe = {"", "*IDN?"};

Messages Joined(Messages first, const Messages& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

class SessionIdentity : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, 64 * 1024), S_OK);
        ASSERT_EQ(tagged.Settle(), S_OK);
        settled = instrument.Received().size();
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
    // Queries from n on until one succeeds, within `most` calls; each that succeeds must have its
    // own answer.
    void ExpectBackWithin(int n, int most)
    {
        for (int call = 0; call < most; ++call, ++n) {
            LONG tag = -1;
            if (SUCCEEDED(Query(n, &tag))) {
                EXPECT_EQ(tag, n) << "query " << n << " got another's answer";
                return;
            }
        }
        ADD_FAILURE() << "the line was not back within " << most << " calls";
    }
    // A query whose reply never comes fails with the time-out and leaves the line out of step.
    void FailOneQuery()
    {
        instrument.QueueFault({Fault::Kind::Silence, 0, 2, {}});
        LONG tag = -1;
        ASSERT_EQ(Query(1, &tag), kVisaTimeout);
    }
    // The messages since the session settled.
    Messages Since()
    {
        const Messages received = instrument.Received();
        return Messages(received.begin() + static_cast<std::ptrdiff_t>(std::min(settled, received.size())),
                        received.end());
    }
    long Probes()
    {
        const Messages since = Since();
        return std::count(since.begin(), since.end(), std::string("*IDN?"));
    }

    TaggedInstrument instrument{GetParam()};
    TaggedSession tagged;
    size_t settled = 0;
};

std::string LineCaseName(const ::testing::TestParamInfo<Line>& info) { return LineName(info.param); }
INSTANTIATE_TEST_SUITE_P(, SessionIdentity, ::testing::Values(Line::RawSocket, Line::Serial), LineCaseName);

// A sound session sends its commands and nothing else.
TEST_P(SessionIdentity, ASoundSessionSendsOnlyItsCommands)
{
    ExpectOwnAnswer(1);
    ASSERT_EQ(tagged.session.WriteString("VOLT 5", true, -2), S_OK);
    ExpectOwnAnswer(2);
    ASSERT_EQ(tagged.session.WriteString(CComBSTR("TAG? 3\n")), S_OK);
    CComBSTR reply;
    ASSERT_TRUE(SUCCEEDED(tagged.session.ReadString(&reply)));
    EXPECT_EQ(NarrowFromBstr(reply), "3|0\n");
    ExpectOwnAnswer(4);
    EXPECT_EQ(Since(), (Messages{"TAG? 1", "VOLT 5", "TAG? 2", "TAG? 3", "TAG? 4"}));
}

// After a time-out the next call sends one probe and drops every line up to the identity (the late
// reply, a stray block header that a block-aware reader would take for a hundred million bytes to
// come), then its own command.
TEST_P(SessionIdentity, AFailedQueryIsFollowedByOneProbeThenTheCommand)
{
    const struct {
        const char* name;
        std::vector<tdcsim::ReplyPiece> late;
    } rows[] = {
        {"late reply", {{"1|0\n", 3 * kTimeoutMs / 2}}},
        {"stray block header", {{"#9100000000", 3 * kTimeoutMs / 2}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        instrument.Logic().ClearReceived();
        settled = 0;
        instrument.Replies().QueueReplacement(row.late);
        LONG tag = -1;
        ASSERT_EQ(Query(1, &tag), kVisaTimeout);
        ExpectOwnAnswer(2);
        EXPECT_EQ(Since(), Joined(Joined({"TAG? 1"}, kProbe), {"TAG? 2"}));
        ExpectOwnAnswer(3);
    }
}

// An identity that ends with a carriage return before the line feed is the identity.
TEST_P(SessionIdentity, AnIdentityEndingWithCarriageReturnAndLineFeedIsTheIdentity)
{
    FailOneQuery();
    instrument.QueueFault({Fault::Kind::Replace, 0, 2, instrument.Logic().Identity() + "\r\n"});
    ExpectOwnAnswer(2);
    ExpectOwnAnswer(3);
    EXPECT_EQ(Probes(), 1);
}

// A line that is the identity is the reply to "*IDN?" only: where another query's reply is
// expected it is dropped (here the query then runs out of time), and an identity query gets it.
TEST_P(SessionIdentity, TheIdentityIsNoReplyButToAnIdentityQuery)
{
    instrument.QueueFault({Fault::Kind::Replace, 0, 2, instrument.Logic().Identity() + "\n"});
    LONG tag = -1;
    EXPECT_EQ(Query(1, &tag), kVisaTimeout);
    EXPECT_EQ(tag, -1);
    std::string identity;
    ASSERT_EQ(tagged.session.QueryString("*IDN?", identity, -2), S_OK);
    EXPECT_EQ(identity, instrument.Logic().Identity());
    ExpectOwnAnswer(2);
}

// A probe the instrument never answers (lost on the way, as noise on a serial line may lose it):
// the next call probes again, and once an identity came and the line stayed quiet a whole
// time-out, the one still owed is given up. No call sends more than one probe.
TEST_P(SessionIdentity, ALostProbeIsGivenUpOnceTheLineStaysQuiet)
{
    FailOneQuery();
    instrument.QueueFault({Fault::Kind::Silence, 0, 2, {}});
    int calls = 0;
    for (int n = 2;; ++n) {
        ASSERT_LT(++calls, 4) << "the line never came back";
        const long before = Probes();
        LONG tag = -1;
        const HRESULT hr = Query(n, &tag);
        EXPECT_LE(Probes() - before, 1);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(tag, n);
            break;
        }
    }
    ExpectOwnAnswer(10);
}

// The caller's device clear on a stream line cannot reach the instrument: it drops what has
// arrived, and a reply that comes after it is never the next query's answer.
TEST_P(SessionIdentity, AClearLeavesTheLineToComeBackByItsIdentity)
{
    instrument.Replies().Queue(ReplyFault::Late, 3 * kTimeoutMs / 2);
    LONG tag = -1;
    ASSERT_EQ(Query(1, &tag), kVisaTimeout);
    ASSERT_EQ(tagged.session.Clear(), S_OK);
    ExpectBackWithin(2, 3);
    ExpectOwnAnswer(10);
}

// A direct command out of step goes behind a probe, and its reply is read by the direct read.
TEST_P(SessionIdentity, ADirectCommandOutOfStepGoesBehindAProbe)
{
    FailOneQuery();
    ASSERT_EQ(tagged.session.WriteString(CComBSTR("TAG? 2\n")), S_OK);
    CComBSTR reply;
    ASSERT_TRUE(SUCCEEDED(tagged.session.ReadString(&reply)));
    EXPECT_EQ(NarrowFromBstr(reply), "2|0\n");
    EXPECT_EQ(Since(), Joined(Joined({"TAG? 1"}, kProbe), {"TAG? 2"}));
    ExpectOwnAnswer(3);
}

// A serial supply that ends its messages with a carriage return gets its probe so ended.
TEST(SessionIdentityCarriageReturn, TheProbeEndsWithTheWriteTerminator)
{
    tdcsim::PtyInstrument instrument("Tavrolen Instruments,PKR20-10,SN000002,1.00", '\r');
    instrument.Replies().TagReplies(true);
    instrument.Logic().ScriptReply("TAG?", "0");
    TaggedSession tagged;
    tagged.session.SetReadTerminator("\r");
    tagged.session.SetWriteTerminator("\r");
    ASSERT_EQ(tagged.session.Initialize(instrument.ResourceName(), &tagged.poller, &tagged.reporter, &tagged.enums),
              S_OK);
    std::string identity;
    ASSERT_EQ(tagged.session.SetTimeout(tdcsim::kUnhurriedMs), S_OK);
    ASSERT_EQ(tagged.session.QueryString("*IDN?", identity, -2), S_OK);
    ASSERT_EQ(tagged.session.SetTimeout(kTimeoutMs), S_OK);
    ASSERT_EQ(tagged.Settle(), S_OK);
    instrument.QueueFault({Fault::Kind::Silence, 0, 2, {}});
    LONG tag = -1;
    EXPECT_EQ(tagged.session.QueryNumber("TAG? 1", &tag, true, -2), kVisaTimeout);
    EXPECT_EQ(tagged.session.QueryNumber("TAG? 2", &tag, true, -2), S_OK);
    EXPECT_EQ(tag, 2);
    const Messages received = instrument.Logic().Received();
    EXPECT_EQ(Messages(received.end() - 4, received.end()), (Messages{"TAG? 1", "", "*IDN?", "TAG? 2"}));
}

// A session that never read the identity cannot come back, and says so rather than guess.
TEST(SessionIdentityUnknown, WithoutTheIdentityACallOutOfStepFailsWithAClearText)
{
    TaggedInstrument instrument{Line::RawSocket};
    TaggedSession tagged;
    ASSERT_EQ(tagged.Open(instrument, kTimeoutMs, 64 * 1024, false), S_OK);
    instrument.QueueFault({Fault::Kind::Silence, 0, 2, {}});
    LONG tag = -1;
    ASSERT_EQ(tagged.session.QueryNumber("TAG? 1", &tag, true, -2), kVisaTimeout);
    EXPECT_TRUE(FAILED(tagged.session.QueryNumber("TAG? 2", &tag, true, -2)));
    ASSERT_FALSE(tagged.reporter.raised.empty());
    EXPECT_NE(tagged.reporter.raised.back().description.find("identity (*IDN?)"), std::string::npos)
        << tagged.reporter.raised.back().description;
    const Messages received = instrument.Received();
    EXPECT_EQ(std::count(received.begin(), received.end(), std::string("TAG? 2")), 0);
}

// What a direct command may ask: "IDN?" anywhere in it, in any case, asks the identity; a '?'
// anywhere may ask something.
TEST(DirectCommandText, AsksForTheIdentityWhereverIdnQueryStandsInAnyCase)
{
    const struct {
        const char* text;
        bool identity;
        bool asks;
    } cases[] = {
        {"*IDN?\n", true, true}, {"*idn?", true, true},    {"SYST:ERR?;*IDN?", true, true}, {"SYST:IDN?", true, true},
        {"*IDN", false, false},  {"IDN", false, false},    {"MEAS:VOLT?", false, true},     {"?", false, true},
        {"", false, false},      {"ID N?", false, true},   {"*IDM?", false, true},          {"VOLT 5", false, false},
    };
    for (const auto& c : cases) {
        const auto narrow = CIoExchange::DirectCommandOf(std::string_view(c.text));
        EXPECT_EQ(narrow.asksIdentity, c.identity) << c.text;
        EXPECT_EQ(narrow.mayAsk, c.asks) << c.text;
        const std::string text(c.text);
        const auto wide = CIoExchange::DirectCommandOf(std::u16string(text.begin(), text.end()));
        EXPECT_EQ(wide.asksIdentity, c.identity) << c.text;
        EXPECT_EQ(wide.mayAsk, c.asks) << c.text;
    }
}

}  // namespace
