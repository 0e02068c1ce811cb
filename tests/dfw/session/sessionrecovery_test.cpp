// The VISA-COM session comes back in step after every bad reply of the simulated instrument, over
// VXI-11 and a raw socket: a late reply, one without its terminator, one that never ends, one that
// does not parse, a block cut short or holding line feeds. The instrument tags each reply with the
// last word of its query, so every check sees whose answer a query got.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "platform/atl/combstr.h"
#include "platform/com/safearray.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/dfw/session/taggedinstrument.h"
#include "tests/instrument/unhurried.h"

namespace {

using tdcsim::ReplyFault;
using Clock = std::chrono::steady_clock;

constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr LONG kTimeoutMs = 150;

// Asks "*ESR?" through the session as the driver's poller does, and clears the device when that
// exchange fails.
class EsrPoller : public IInstrErrorPoller {
public:
    IIoSession* session = nullptr;
    HRESULT PollInstrErrors() override
    {
        if (session == nullptr) return S_OK;
        std::string reply;
        HRESULT hr = session->WriteStringNoPoll(std::string("*ESR?"), true, -2);
        if (SUCCEEDED(hr)) hr = session->ReadStringNoPoll(reply, -2);
        if (FAILED(hr)) session->Clear();
        return hr;
    }
};

class SessionRecovery : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(session->Initialize(instrument.ResourceName(), &poller, &reporter, &enums), S_OK);
        ASSERT_EQ(session->SetTimeout(kTimeoutMs), S_OK);
        ASSERT_EQ(SettleOpening(*session), S_OK);
    }
    // The query "TAG? <n>" and its answer, which must be its own.
    void ExpectOwnAnswer(int n)
    {
        std::string reply;
        EXPECT_EQ(session->QueryString("TAG? " + std::to_string(n), reply, -2), S_OK) << "query " << n;
        EXPECT_EQ(reply, std::to_string(n) + "|0") << "query " << n;
    }
    HRESULT Query(int n, std::string& reply) { return session->QueryString("TAG? " + std::to_string(n), reply, -2); }
    // For a test no call of which is meant to meet the time-out: the short one above is there for
    // the late replies the other tests wait out, and a busy machine could eat it.
    void Unhurried() { ASSERT_EQ(session->SetTimeout(tdcsim::kUnhurriedMs), S_OK); }

    TaggedInstrument instrument{GetParam()};
    FakeReporter reporter;
    FakeEnumFormatter enums;
    EsrPoller poller;
    std::unique_ptr<CVisaComSession> session = std::make_unique<CVisaComSession>();
};

std::string TransportName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Vxi11" : "RawSocket"; }
INSTANTIATE_TEST_SUITE_P(, SessionRecovery, ::testing::Values(true, false), TransportName);

// A reply later than the time-out never answers the next query: VXI-11 clears it away, and on a
// raw socket the next command first asks a marker query and drops every byte up to its answer.
TEST_P(SessionRecovery, ALateReplyNeverAnswersTheNextQuery)
{
    instrument.Replies().Queue(ReplyFault::Late, 3 * kTimeoutMs);
    std::string reply;
    EXPECT_EQ(Query(1, reply), kVisaTimeout);
    if (!instrument.Vxi11()) {
        ASSERT_TRUE(instrument.AllRepliesOut());
    }
    ExpectOwnAnswer(2);
    if (instrument.Vxi11()) {
        ASSERT_TRUE(instrument.AllRepliesOut());
    }
    ExpectOwnAnswer(3);
}

// A reply without its terminator is not glued to the next one (a raw socket has no END to end it;
// over VXI-11 END ends it and it is a whole reply).
TEST_P(SessionRecovery, AReplyWithoutTerminatorIsNotGluedToTheNext)
{
    instrument.Replies().Queue(ReplyFault::NoTerminator);
    std::string reply;
    const HRESULT hr = Query(1, reply);
    if (instrument.Vxi11()) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(reply, "1|0");
    } else {
        EXPECT_EQ(hr, kVisaTimeout);
    }
    ExpectOwnAnswer(2);
    ExpectOwnAnswer(3);
}

TEST_P(SessionRecovery, AReplyCutShortFailsOneQueryOnly)
{
    instrument.Replies().Queue(ReplyFault::Cut);
    std::string reply;
    EXPECT_EQ(Query(1, reply), kVisaTimeout);
    ExpectOwnAnswer(2);
    ExpectOwnAnswer(3);
}

// A typed query whose reply does not parse leaves nothing of it for the next query.
TEST_P(SessionRecovery, AReplyThatDoesNotParseLeavesNothingBehind)
{
    Unhurried();
    for (bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "with flush" : "without flush");
        instrument.Replies().Queue(ReplyFault::Garbled);
        double value = 0;
        EXPECT_TRUE(FAILED(session->QueryNumber("TAG? 1", &value, flush, -2)));
        LONG number = 0;
        EXPECT_EQ(session->QueryNumber("TAG? 2", &number, true, -2), S_OK);
        EXPECT_EQ(number, 2);
        ExpectOwnAnswer(3);
    }
}

// Refused arguments are refused before the command goes out, so no reply is left unread.
TEST_P(SessionRecovery, AListQueryWithRefusedArgumentsSendsNothing)
{
    Unhurried();
    instrument.Logic().ClearReceived();
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(session->QueryList("TAG? 1", &psa, 3, ",", -2), FakeReporter::kInvalidValue);
    LONG values[2] = {};
    EXPECT_EQ(session->QueryList("TAG? 1", values, -1, nullptr, ",", -2), FakeReporter::kInvalidValue);
    EXPECT_EQ(session->QueryList("TAG? 1", static_cast<LONG*>(nullptr), 2, nullptr, ",", -2),
              FakeReporter::kNullPointer);
    EXPECT_EQ(session->QueryList("TAG? 1", static_cast<CComBSTR*>(nullptr), 2, nullptr, ",", -2),
              FakeReporter::kNullPointer);
    EXPECT_TRUE(instrument.Received().empty());
    ExpectOwnAnswer(2);
}

// An endless reply fails each kind of read within about the time-out, and the next query gets its
// own answer. Over a raw socket the reply ends after a while (an instrument that streams for ever
// cannot be told from the next reply there): the rest is read and dropped within the deadline.
TEST_P(SessionRecovery, AnEndlessReplyFailsEveryReadInTimeAndLeavesNothingBehind)
{
    constexpr LONGLONG kMax = 64 * 1024;
    ASSERT_EQ(session->SetMaxResponseSize(kMax), S_OK);
    const size_t limit = instrument.Vxi11() ? 0 : 4 * kMax;
    struct Case {
        const char* name;
        std::function<HRESULT(CVisaComSession&, EsrPoller&)> read;
    } cases[] = {
        {"QueryString", [](CVisaComSession& s, EsrPoller&) {
             std::string r;
             return s.QueryString("TAG? 1", r, -2);
         }},
        {"ReadString", [](CVisaComSession& s, EsrPoller&) {
             CComBSTR r;
             HRESULT hr = s.WriteString(std::string("TAG? 1"), true, -2);
             return FAILED(hr) ? hr : s.CIoSession::ReadString(&r, -2);
         }},
        {"QueryNumber with flush", [](CVisaComSession& s, EsrPoller&) {
             double v = 0;
             return s.QueryNumber("TAG? 1", &v, true, -2);
         }},
        {"%$Ct", [](CVisaComSession& s, EsrPoller&) {
             std::string r;
             return s.Queryf("TAG? 1", "%$Ct", &r);
         }},
        {"block header search", [](CVisaComSession& s, EsrPoller&) {
             HRESULT hr = s.WriteString(std::string("TAG? 1"), true, -2);
             SAFEARRAY* psa = nullptr;
             if (SUCCEEDED(hr)) hr = s.ReadBinaryBlock(&psa, 0, true, true, -2);
             SafeArrayDestroy(psa);
             return hr;
         }},
        {"the *ESR? poll", [](CVisaComSession& s, EsrPoller& p) {
             p.session = &s;
             HRESULT hr = s.WriteString(std::string("VOLT 1"), true, -2);
             p.session = nullptr;
             return hr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        instrument.Replies().Queue(ReplyFault::Endless, 0, limit);
        const auto start = Clock::now();
        EXPECT_TRUE(FAILED(c.read(*session, poller)));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(8 * kTimeoutMs));
        ExpectOwnAnswer(2);
    }
}

// A definite block's payload is not ended by the termination character (on for the raw socket).
TEST_P(SessionRecovery, ABlockHoldingLineFeedsIsReadWhole)
{
    Unhurried();
    const std::string payload = "ab\ncd\n\nefg";
    instrument.Logic().ScriptReply("BLK?", "#210" + payload);
    instrument.Replies().TagReplies(false);
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        ASSERT_EQ(session->WriteString(std::string("BLK?"), true, -2), S_OK);
        std::string got;
        if (form == 0) {
            BYTE data[10] = {};
            LONG count = 0;
            ASSERT_EQ(session->ReadBinaryBlock(data, 10, &count, false, true, -2), S_OK);
            got.assign(reinterpret_cast<char*>(data), static_cast<size_t>(count));
        } else if (form == 1) {
            SAFEARRAY* psa = nullptr;
            ASSERT_EQ(session->ReadBinaryBlock(&psa, 0, false, true, -2), S_OK);
            got.assign(static_cast<const char*>(psa->pvData), psa->rgsabound[0].cElements);
            SafeArrayDestroy(psa);
        } else {
            BYTE data[10] = {};
            ASSERT_EQ(session->Scanf("%10b", data), S_OK);
            got.assign(reinterpret_cast<char*>(data), sizeof data);
        }
        EXPECT_EQ(got, payload);
    }
    instrument.Replies().TagReplies(true);
    ExpectOwnAnswer(2);
}

// A header that promises more than arrives fails one read; the next query is in step at once.
TEST_P(SessionRecovery, ABlockCutShortFailsOneReadOnly)
{
    instrument.Logic().ScriptReply("BLK?", "#210abc");
    instrument.Replies().TagReplies(false);
    ASSERT_EQ(session->WriteString(std::string("BLK?"), true, -2), S_OK);
    BYTE data[10] = {};
    LONG count = 0;
    const HRESULT hr = session->ReadBinaryBlock(data, 10, &count, false, true, -2);
    // VXI-11 ends the reply with END: a short block, as its count says; a raw socket waits in vain.
    if (instrument.Vxi11()) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(count, 4);
    } else {
        EXPECT_EQ(hr, kVisaTimeout);
    }
    instrument.Replies().TagReplies(true);
    // Over VXI-11 the device clear brings it back at once, on a raw socket a marker query that the
    // instrument answers at once: well within half a time-out, where a wait for the rest of the
    // block would take a whole one. The time-out is long enough for the half left over to be a
    // margin a busy machine cannot eat.
    constexpr LONG kBackTimeoutMs = 1000;
    ASSERT_EQ(session->SetTimeout(kBackTimeoutMs), S_OK);
    const auto start = Clock::now();
    ExpectOwnAnswer(2);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kBackTimeoutMs / 2));
}

// Direct I/O keeps VISA's rules: a late reply stays readable by the read that follows, and writes
// are not held back by replies nobody has read yet. A read that failed puts the exchange out of
// step, so the next command, direct or not, first waits for the device to be back in step.
TEST_P(SessionRecovery, DirectIoReadsWhatItAskedFor)
{
    // A late reply, read by a second read.
    instrument.Replies().Queue(ReplyFault::Late, 3 * kTimeoutMs / 2);
    ASSERT_EQ(session->WriteString(CComBSTR("TAG? 1\n")), S_OK);
    // One whole reply as the direct read returns it, terminator included.
    auto readDirect = [&](std::string& text) {
        CComBSTR reply;
        const HRESULT hr = session->ReadString(&reply);
        text = NarrowFromBstr(reply);
        return hr;
    };
    std::string reply;
    EXPECT_EQ(readDirect(reply), kVisaTimeout);
    EXPECT_TRUE(SUCCEEDED(readDirect(reply)));
    EXPECT_EQ(reply, "1|0\n");
    // The failed read left the exchange out of step: the next command brings the device back.
    ExpectOwnAnswer(2);

    // A late reply that nobody reads does not answer the next direct command.
    instrument.Replies().Queue(ReplyFault::Late, 3 * kTimeoutMs / 2);
    ASSERT_EQ(session->WriteString(CComBSTR("TAG? 3\n")), S_OK);
    EXPECT_EQ(readDirect(reply), kVisaTimeout);
    ASSERT_EQ(session->WriteString(CComBSTR("TAG? 4\n")), S_OK);
    EXPECT_TRUE(SUCCEEDED(readDirect(reply)));
    EXPECT_EQ(reply, "4|0\n");
    ExpectOwnAnswer(5);

    // Two commands, then their two replies, in order (a VXI-11 device interrupts the first reply
    // when the second command comes, as IEEE 488.2 has it).
    if (!instrument.Vxi11()) {
        ASSERT_EQ(session->WriteString(CComBSTR("TAG? 6\n")), S_OK);
        ASSERT_EQ(session->WriteString(CComBSTR("TAG? 7\n")), S_OK);
        EXPECT_TRUE(SUCCEEDED(readDirect(reply)));
        EXPECT_EQ(reply, "6|0\n");
        EXPECT_TRUE(SUCCEEDED(readDirect(reply)));
        EXPECT_EQ(reply, "7|0\n");
    }
    ExpectOwnAnswer(8);
}

// The driver's own commands never pipeline: the unread rest of a reply is gone before the next
// command, and that command's query gets its own answer, not the rest.
TEST_P(SessionRecovery, TheUnreadRestOfAReplyIsDroppedBeforeTheNextCommand)
{
    Unhurried();
    LONG tag = 0;
    ASSERT_EQ(session->WriteString(std::string("TAG? 1"), true, -2), S_OK);
    ASSERT_EQ(session->ReadNumber(&tag, false, -2), S_OK);
    EXPECT_EQ(tag, 1);
    ExpectOwnAnswer(2);
    // A formatted query leaves what its format did not take, "|0" here.
    ASSERT_EQ(session->QueryfNoPoll("TAG? 3", "%ld", &tag), S_IO_MORE_DATA);
    EXPECT_EQ(tag, 3);
    ExpectOwnAnswer(4);
}

// A direct read that takes the rest of a formatted query's reply to its end leaves nothing of it
// for the next command to wait for: that command goes at once, with nothing in front of it, and
// its query gets its own answer.
TEST_P(SessionRecovery, ADirectReadThatEndsAFormattedReplyLeavesNothingOfIt)
{
    Unhurried();
    // Read a byte at a time, the formatted query stops inside its reply's line.
    ASSERT_EQ(session->SetBufferSize(IO_BUFFER_READ, 1), S_OK);
    LONG tag = 0;
    ASSERT_TRUE(SUCCEEDED(session->QueryfNoPoll("TAG? 1", "%ld", &tag)));
    EXPECT_EQ(tag, 1);
    CComBSTR rest;
    ASSERT_TRUE(SUCCEEDED(session->ReadString(&rest)));
    EXPECT_EQ(NarrowFromBstr(rest).back(), '\n');
    instrument.Logic().ClearReceived();
    ExpectOwnAnswer(2);
    EXPECT_EQ(instrument.Received(), std::vector<std::string>{"TAG? 2"});
    ExpectOwnAnswer(3);
}

// A VXI-11 device that takes calls in and never answers: the device clear that would bring it back
// runs within the next call's time-out, not with one of its own on top.
TEST(SessionHungDevice, TheRecoveryClearRunsWithinTheNextCallsTimeOut)
{
    TaggedInstrument instrument(Line::Vxi11);
    FakeReporter reporter;
    FakeEnumFormatter enums;
    EsrPoller poller;
    CVisaComSession session;
    ASSERT_EQ(session.Initialize(instrument.ResourceName(), &poller, &reporter, &enums), S_OK);
    // A time-out long enough that half of it is a margin a busy machine cannot eat: a clear with a
    // time-out of its own would take a whole one more.
    constexpr LONG kHungTimeoutMs = 1000;
    ASSERT_EQ(session.SetTimeout(kHungTimeoutMs), S_OK);
    instrument.Vxi11Device()->SetHung(true);
    for (int n = 1; n <= 2; ++n) {
        std::string reply;
        const auto start = Clock::now();
        EXPECT_EQ(session.QueryString("TAG? " + std::to_string(n), reply, -2), kVisaTimeout) << "query " << n;
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3 * kHungTimeoutMs / 2)) << "query " << n;
    }
    instrument.Vxi11Device()->SetHung(false);
    std::string reply;
    EXPECT_EQ(session.QueryString("TAG? 3", reply, -2), S_OK);
    EXPECT_EQ(reply, "3|0");
    session.Close();
}

// The time-out bounds a whole read, however many transfers it takes: a reply that trickles in,
// each piece well within the time-out, fails when the whole takes longer. (A VXI-11 device hands a
// reply over whole, so this is a stream transport's case.)
class SessionDeadline : public SessionRecovery {};
INSTANTIATE_TEST_SUITE_P(, SessionDeadline, ::testing::Values(false), TransportName);

TEST_P(SessionDeadline, OneDeadlineBoundsAWholeRead)
{
    instrument.Logic().ScriptReply("BIG?", std::string(40000, 'x'));
    instrument.QueueFault({tdcsim::Fault::Kind::Split, kTimeoutMs / 3, 10, {}});
    std::string reply;
    const auto start = Clock::now();
    EXPECT_EQ(session->QueryString("BIG?", reply, -2), kVisaTimeout);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4 * kTimeoutMs));
    ASSERT_TRUE(instrument.AllRepliesOut());
    ExpectOwnAnswer(2);
}

}  // namespace
