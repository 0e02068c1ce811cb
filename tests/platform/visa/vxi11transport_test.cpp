#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/visa/vxi11.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

using namespace visa;

class Vxi11TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Vxi11Transport::SetPortmapperPortForTesting(instrument.Port());
        Reopen();
    }
    // A new link, which takes up what the instrument announces now.
    void Reopen()
    {
        // Drops the old link first; assigning the result of Open straight away would keep both
        // links alive for a moment.
        transport.reset();
        ViStatus status;
        std::string why;
        transport = Vxi11Transport::Open("127.0.0.1", "inst0", 2000, status, why);
        // A fatal failure returns from Reopen only; when it happens during SetUp, googletest skips
        // the test body.
        ASSERT_TRUE(transport) << why;
    }
    void TearDown() override
    {
        transport.reset();
        Vxi11Transport::SetPortmapperPortForTesting(0);
    }
    // The deadline starts at this call and covers the whole message. The byte count is dropped, so
    // tests judge a send by its status and the instrument's own log.
    ViStatus Send(const std::string& text, uint32_t timeoutMs = 2000)
    {
        size_t written = 0;
        return transport->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, written,
                DeadlineAfterMs(timeoutMs));
    }
    // Makes one transport read and cuts the buffer to the bytes that arrived, so a short or failed
    // read never shows padding.
    std::pair<ViStatus, std::string> Read(size_t max = 4096, uint32_t timeoutMs = 2000, ReadEnd end = {})
    {
        std::string buffer(max, '\0');
        size_t count = 0;
        ViStatus s = transport->Read(reinterpret_cast<uint8_t*>(buffer.data()), max, count,
                DeadlineAfterMs(timeoutMs), end);
        buffer.resize(count);
        return {s, buffer};
    }

    // Declared before transport, so it is built first and destroyed last, and the link never
    // outlives the instrument behind it.
    tdcsim::Vxi11Instrument instrument{"Maker,BKF30-5,S9,3.0"};
    std::unique_ptr<Vxi11Transport> transport;
};

TEST_F(Vxi11TransportTest, QueryOverTheCoreChannel)
{
    ASSERT_EQ(Send("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(), std::make_pair(VI_SUCCESS, std::string("Maker,BKF30-5,S9,3.0\n")));
}

TEST_F(Vxi11TransportTest, LongWritesAreChunkedWithEndOnlyOnTheLast)
{
    // The open link still has the limit it was given in SetUp, hence the Reopen.
    instrument.SetMaxRecvSize(100);
    Reopen();
    std::string command = "SOUR1:LIST " + std::string(240, '1') + "\n";
    ASSERT_EQ(Send(command), VI_SUCCESS);
    // The message is 11 + 240 + 1 = 252 bytes, so the last chunk holds 52. An end flag on an
    // earlier chunk would pass off a part as the whole command.
    std::vector<std::pair<size_t, bool>> expected = {{100, false}, {100, false}, {command.size() - 200, true}};
    EXPECT_EQ(instrument.Writes(), expected);
}

TEST_F(Vxi11TransportTest, ReadReasons)
{
    instrument.Logic().ScriptReply("DATA?", "abc;def");
    struct Case {
        const char* name;
        size_t max;
        ReadEnd end;
        // The successive reads that drain one reply. Each case must use its reply up, or the rest
        // would show in the next case.
        std::vector<std::pair<ViStatus, std::string>> reads;
    };
    // The reply is 8 bytes with its newline. A count of 5 takes "abc;d" and leaves "ef\n"; a stop
    // at ';' takes "abc;" and leaves "def\n".
    const Case cases[] = {
        {"END", 4096, {}, {{VI_SUCCESS, "abc;def\n"}}},
        {"count reached", 5, {}, {{VI_SUCCESS_MAX_CNT, "abc;d"}, {VI_SUCCESS, "ef\n"}}},
        {"termination character", 4096, {';', true}, {{VI_SUCCESS_TERM_CHAR, "abc;"}, {VI_SUCCESS, "def\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Send("DATA?\n"), VI_SUCCESS);
        for (const auto& expected : c.reads) EXPECT_EQ(Read(c.max, 2000, c.end), expected);
    }
}

TEST_F(Vxi11TransportTest, FragmentedRecordsAndStatusByte)
{
    // Replies arrive in pieces from here on, so the status, trigger and lock calls depend on the
    // transport joining fragments just as the reads do.
    instrument.SetReplyFragments(5);
    ASSERT_EQ(Send("*IDN?\n"), VI_SUCCESS);
    uint16_t stb = 0;
    // Has to come before the Read, which takes the waiting reply away.
    EXPECT_EQ(transport->ReadStatusByte(stb, 2000), VI_SUCCESS);
    EXPECT_EQ(stb, 0x10);  // a reply is waiting
    EXPECT_EQ(Read(), std::make_pair(VI_SUCCESS, std::string("Maker,BKF30-5,S9,3.0\n")));
    EXPECT_EQ(transport->AssertTrigger(2000), VI_SUCCESS);
    EXPECT_EQ(transport->Lock(2000, 2000), VI_SUCCESS);
    EXPECT_EQ(transport->Unlock(), VI_SUCCESS);
}

TEST_F(Vxi11TransportTest, SilentDeviceTimesOutAndClearDiscards)
{
    instrument.QueueFault({tdcsim::Fault::Kind::Silence, 0, 0, {}});
    ASSERT_EQ(Send("*IDN?\n"), VI_SUCCESS);
    auto [status, text] = Read(4096, 150);
    // The text check that follows looks for "imeout", so either case of the first letter matches.
    EXPECT_EQ(status, VI_ERROR_TMO);
    // The device's own time-out answer, or the call's when that answer comes after the deadline.
    EXPECT_NE(transport->LastError().find("imeout"), std::string::npos) << transport->LastError();

    // This reply is left unread for Clear to throw away; the short read after it must then find
    // nothing.
    ASSERT_EQ(Send("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(transport->Clear(2000), VI_SUCCESS);
    EXPECT_EQ(Read(4096, 100).first, VI_ERROR_TMO);
}

TEST_F(Vxi11TransportTest, AWholeBlockAndBytesPastTheRequestedCountReachTheCaller)
{
    std::string payload(100000, 'b');
    for (size_t i = 0; i < payload.size(); i += 10) payload[i] = '\n';
    // A definite-length block: '#', the number of length digits (6), then the length 100000. Every
    // tenth payload byte is a newline, so a read that stopped at newlines would cut it short.
    const std::string block = "#6100000" + payload;
    instrument.Logic().ScriptReply("DATA?", block);
    // When the device ignores the count, the transport has to keep the surplus and hand it out
    // over the later reads.
    for (bool deviceIgnoresTheCount : {false, true}) {
        SCOPED_TRACE(deviceIgnoresTheCount ? "device sends everything at once" : "device keeps to the count");
        instrument.SetIgnoreRequestSize(deviceIgnoresTheCount);
        ASSERT_EQ(Send("DATA?\n"), VI_SUCCESS);
        std::string whole;
        std::pair<ViStatus, std::string> piece;
        // The reply is 8 + 100000 + 1 = 100009 bytes: 24 full reads of 4096 and a last one of
        // 1705. Any other status, errors included, ends the loop.
        do {
            piece = Read(4096);
            whole += piece.second;
        } while (piece.first == VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(piece.first, VI_SUCCESS);
        EXPECT_EQ(whole, block + "\n");
        // Bytes left over from the block would appear in front of this answer, so it shows that
        // the link is still in step.
        ASSERT_EQ(Send("*ESR?\n"), VI_SUCCESS);
        EXPECT_EQ(Read(), std::make_pair(VI_SUCCESS, std::string("0\n")));
    }
}

TEST_F(Vxi11TransportTest, AHungDeviceCostsTheTimeOutAndCloseDoesNotWaitLong)
{
    instrument.SetHung(true);
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    EXPECT_EQ(Send("*IDN?\n", 200), VI_ERROR_TMO);
    // Allows 500 ms of scheduling delay on top of the 200 ms time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(700));
    start = Clock::now();
    // Closing takes no time-out argument, so the transport itself must limit how long it waits for
    // a silent device.
    transport.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(Vxi11TransportTest, ADeviceThatAnswersEmptyIsNotPolledInATightLoop)
{
    instrument.SetEmptyReads(true);
    EXPECT_EQ(Read(4096, 300).first, VI_ERROR_TMO);
    auto calls = instrument.Calls();
    // 12 is the procedure number of device_read on the VXI-11 core channel.
    auto reads = std::count(calls.begin(), calls.end(), 12ul);
    // More than one call shows that an empty answer is retried; fewer than 60 in 300 ms means at
    // least about 5 ms a try.
    EXPECT_GT(reads, 1);
    EXPECT_LT(reads, 60);
}

TEST_F(Vxi11TransportTest, WriteChunksShareOneDeadline)
{
    instrument.SetMaxRecvSize(64);
    Reopen();
    const std::string message = "SOUR1:LIST " + std::string(1000, '1') + "\n";
    // Each chunk carries what is left of the call's time-out, never a fresh one.
    ASSERT_EQ(Send(message, 60000), VI_SUCCESS);
    auto timeouts = instrument.WriteTimeouts();
    // 11 + 1000 + 1 = 1012 bytes in chunks of 64 make 15 full chunks and one of 52.
    ASSERT_EQ(timeouts.size(), 16u);
    EXPECT_LE(timeouts.front(), 60000u);
    // Ascending from back to front means that no chunk has a longer time-out than the one before
    // it.
    EXPECT_TRUE(std::is_sorted(timeouts.rbegin(), timeouts.rend()));
    // A device that takes each chunk's whole time-out to accept it: the first chunk uses up the
    // deadline, and no chunk goes after it.
    instrument.HoldReplies(device_write, 0);
    // The log keeps growing, so the chunks of the first message are subtracted below.
    const size_t before = instrument.Writes().size();
    EXPECT_EQ(Send(message, 300), VI_ERROR_TMO);
    EXPECT_EQ(instrument.Writes().size() - before, 1u);
    // Lifts the hold, then checks that Clear still gets through after a message broken off
    // halfway.
    instrument.HoldReplies(device_write, -1);
    ASSERT_EQ(transport->Clear(2000), VI_SUCCESS);
}

TEST_F(Vxi11TransportTest, TimeoutZeroTakesAReplyThatIsWaitingAndNoDelayIsAsTheSocketHasIt)
{
    ASSERT_EQ(Send("*IDN?\n"), VI_SUCCESS);
    // The deadline has come by the time the read starts, yet a reply that is already there must
    // win over VI_ERROR_TMO.
    EXPECT_EQ(Read(4096, 0), std::make_pair(VI_SUCCESS, std::string("Maker,BKF30-5,S9,3.0\n")));
    AttrValue noDelay;
    ASSERT_EQ(transport->GetAttribute(VI_ATTR_TCPIP_NODELAY, noDelay), VI_SUCCESS);
    EXPECT_EQ(noDelay.number, 1);
    ASSERT_EQ(transport->SetNoDelay(false), VI_SUCCESS);
    ASSERT_EQ(transport->GetAttribute(VI_ATTR_TCPIP_NODELAY, noDelay), VI_SUCCESS);
    EXPECT_EQ(noDelay.number, 0);
}

TEST(Vxi11Errors, CodesMapToVisaStatuses)
{
    // Several codes share a status, as 1 and 5 do, and an unlisted one such as 99 falls back to
    // VI_ERROR_IO.
    const std::pair<long, ViStatus> cases[] = {
        {0, VI_SUCCESS},          {1, VI_ERROR_INV_PARAMETER}, {3, VI_ERROR_RSRC_NFOUND},   {4, VI_ERROR_CONN_LOST},
        {5, VI_ERROR_INV_PARAMETER}, {6, VI_ERROR_IO},         {8, VI_ERROR_NSUP_OPER},     {9, VI_ERROR_ALLOC},
        {11, VI_ERROR_RSRC_LOCKED}, {12, VI_ERROR_SESN_NLOCKED}, {15, VI_ERROR_TMO},        {17, VI_ERROR_IO},
        {21, VI_ERROR_INV_RSRC_NAME}, {23, VI_ERROR_ABORT},    {29, VI_ERROR_IO},           {99, VI_ERROR_IO},
    };
    for (auto [code, status] : cases) {
        std::string why;
        EXPECT_EQ(VisaStatusFromVxi11(code, why), status) << code;
        // Code 0 alone leaves the reason empty; each failure must explain itself.
        EXPECT_EQ(why.empty(), code == 0) << code;
    }
}

TEST(Vxi11Open, RefusalsSayWhy)
{
    tdcsim::Vxi11Instrument instrument;
    Vxi11Transport::SetPortmapperPortForTesting(instrument.Port());
    ViStatus status;
    std::string why;
    EXPECT_FALSE(Vxi11Transport::Open("127.0.0.1", "gpib0,5", 1000, status, why));
    EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
    EXPECT_NE(why.find("gpib0,5"), std::string::npos) << why;
    // The link was refused, so there is none to destroy.
    EXPECT_EQ(instrument.Calls(), std::vector<unsigned long>{10});

    int closedPort;
    {
        // Its port was in use a moment ago and has no listener once the scope ends, so the
        // connection is refused.
        tdcsim::Vxi11Instrument gone;
        closedPort = gone.Port();
    }
    Vxi11Transport::SetPortmapperPortForTesting(static_cast<uint16_t>(closedPort));
    EXPECT_FALSE(Vxi11Transport::Open("127.0.0.1", "inst0", 1000, status, why));
    EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
    // The reason must name the step that failed, since the status is the same as for a refused
    // device name.
    EXPECT_NE(why.find("portmapper"), std::string::npos) << why;
    Vxi11Transport::SetPortmapperPortForTesting(0);
}

}  // namespace
