/*
 * Checks how the socket transport finds the end of a reply, keeps bytes that came too early, and
 * reports time-outs, lost connections and failed connects. A simulated TCP instrument answers: a
 * test scripts the reply and queues a fault that splits, extends, replaces or withholds it, then
 * sends the command and compares status and bytes of one or more reads. Most tests finish with a
 * fresh question on the same connection, which shows that nothing was left behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/visa/sockettransport.h"
#include "tests/instrument/tcpinstrument.h"

namespace {

using tdcsim::Fault;
using namespace visa;
using Clock = std::chrono::steady_clock;

// A definite-length block of `size` bytes in which every tenth byte is a line feed.
std::string Block(size_t size)
{
    // Block(5000) is "#45000" and the payload: four digits of length, a six-byte header, 5006
    // bytes in all. The payload's first byte is already a line feed, so a reader that ignores the
    // header stops at once.
    std::string payload(size, 'b');
    for (size_t i = 0; i < size; i += 10) payload[i] = '\n';
    std::string digits = std::to_string(size);
    return "#" + std::to_string(digits.size()) + digits + payload;
}

class SocketTransportTest : public ::testing::Test {
protected:
    void SetUp() override { Connect(); }
    // Separate from SetUp so that a test can replace a connection its instrument has closed.
    void Connect()
    {
        ViStatus status;
        std::string why;
        transport = SocketTransport::Connect("127.0.0.1", instrument.Port(), 2000, status, why);
        ASSERT_TRUE(transport) << why;
    }
    void Send(const std::string& text)
    {
        size_t written = 0;
        ASSERT_EQ(transport->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, written,
                DeadlineAfterMs(2000)),
                  VI_SUCCESS);
        ASSERT_EQ(written, text.size());
    }
    // The default ReadEnd ends a read at the line feed that closes the reply, passing over those
    // inside a block. The buffer is cut to the count, so a failed read still shows what had
    // arrived.
    std::pair<ViStatus, std::string> Read(size_t max = 65536, uint32_t timeoutMs = 2000, ReadEnd end = {})
    {
        std::string buffer(max, '\0');
        size_t count = 0;
        ViStatus s = transport->Read(reinterpret_cast<uint8_t*>(buffer.data()), max, count,
                DeadlineAfterMs(timeoutMs), end);
        buffer.resize(count);
        return {s, buffer};
    }
    void ExpectFreshReply()
    {
        Send("*ESR?\n");
        EXPECT_EQ(Read(), std::make_pair(VI_SUCCESS, std::string("0\n")));
    }

    tdcsim::TcpInstrument instrument{"Maker,TVN40-15,S1,1.0"};
    std::unique_ptr<SocketTransport> transport;
};

// One read to make, by its room and time-out, and the status and bytes it must give.
struct ReadStep {
    size_t max;
    uint32_t timeoutMs;
    ViStatus status;
    std::string bytes;
};

TEST_F(SocketTransportTest, RepliesEndAtTheirTerminatorOutsideBlocks)
{
    struct Case {
        const char* name;
        Fault fault;
        std::string script;
        std::vector<ReadStep> reads;
    };
    // With its terminator this is 10001 bytes: two reads of 4096 fill up, and the third gets the
    // remaining 1808 and the line feed.
    const std::string large(10000, 'x');
    // The first read of 4096 takes the six header bytes and 4090 of payload. The second starts
    // inside the block and must still know that 910 bytes remain, or it would stop at one of their
    // line feeds.
    const std::string block5k = Block(5000);
    const std::string block1m = Block(1000000);
    const std::string block3m = Block(3000000);
    // A block counts only at the start of a reply: were the "#15" in "ID#15" taken for a header,
    // the read would wait for five bytes that do not come, up to its 30 s. In "#15ab\ncd" the line
    // feed is the third of five payload bytes, so the reply ends at the one after "cd". Rows with
    // a Delay of 0 expect the script unchanged.
    const Case cases[] = {
        {"split over segments", {Fault::Kind::Split, 30, 3, {}}, "1.2345", {{4096, 2000, VI_SUCCESS, "1.2345\n"}}},
        {"slow drip with gaps longer than 100 ms", {Fault::Kind::Split, 150, 3, {}}, "12.345",
         {{4096, 2000, VI_SUCCESS, "12.345\n"}}},
        {"two replies in one segment", {Fault::Kind::Append, 0, 0, "7\n"}, "1.5",
         {{4096, 2000, VI_SUCCESS, "1.5\n"}, {4096, 2000, VI_SUCCESS, "7\n"}}},
        {"block holding the terminator", {Fault::Kind::Delay, 0, 0, {}}, "#15ab\ncd", {{4096, 2000, VI_SUCCESS, "#15ab\ncd\n"}}},
        {"block split inside its payload", {Fault::Kind::Split, 150, 2, {}}, "#210ab\ncdefghi",
         {{4096, 2000, VI_SUCCESS, "#210ab\ncdefghi\n"}}},
        {"hash and digit inside text", {Fault::Kind::Delay, 0, 0, {}}, "ID#15", {{4096, 30000, VI_SUCCESS, "ID#15\n"}}},
        {"hash and digit inside a string", {Fault::Kind::Delay, 0, 0, {}}, "\"#15\",1",
         {{4096, 30000, VI_SUCCESS, "\"#15\",1\n"}}},
        {"larger than one read", {Fault::Kind::Delay, 0, 0, {}}, large,
         {{4096, 2000, VI_SUCCESS_MAX_CNT, large.substr(0, 4096)},
          {4096, 2000, VI_SUCCESS_MAX_CNT, large.substr(4096, 4096)},
          {4096, 2000, VI_SUCCESS, large.substr(8192) + "\n"}}},
        {"5000-byte block in pieces", {Fault::Kind::Delay, 0, 0, {}}, block5k,
         {{4096, 2000, VI_SUCCESS_MAX_CNT, block5k.substr(0, 4096)},
          {4096, 2000, VI_SUCCESS, block5k.substr(4096) + "\n"}}},
        {"1000000-byte block whole", {Fault::Kind::Delay, 0, 0, {}}, block1m,
         {{2000000, 60000, VI_SUCCESS, block1m + "\n"}}},
        // A read with room for more takes bytes past its reply's end; they wait for the next read,
        // however many came.
        {"block behind a short reply, read with room for both", {Fault::Kind::Append, 0, 0, block3m + "\n"}, "1.5",
         {{4000000, 60000, VI_SUCCESS, "1.5\n"}, {4000000, 60000, VI_SUCCESS, block3m + "\n"}}},
        {"no terminator times out with what arrived", {Fault::Kind::Replace, 0, 0, "42"}, "x",
         {{4096, 200, VI_ERROR_TMO, "42"}}},
        {"silence", {Fault::Kind::Silence, 0, 0, {}}, "x", {{4096, 150, VI_ERROR_TMO, ""}}},
    };
    // The rows share one connection, so bytes left by one would spoil the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        instrument.Logic().ScriptReply("DATA?", c.script);
        // Queued before the command, which may be answered as soon as it arrives.
        instrument.QueueFault(c.fault);
        Send("DATA?\n");
        for (const auto& step : c.reads)
            EXPECT_EQ(Read(step.max, step.timeoutMs), std::make_pair(step.status, step.bytes));
        // Also proves that a read that timed out leaves the connection usable.
        ExpectFreshReply();
    }
}

TEST_F(SocketTransportTest, TerminationCharacterOnEndsEveryReadAtIt)
{
    // As VISA does: the session's block reader carries on through the payload.
    instrument.Logic().ScriptReply("DATA?", "#15ab\ncd");
    Send("DATA?\n");
    // With true the read ends at the first line feed even inside a block, and says so with
    // VI_SUCCESS_TERM_CHAR.
    ReadEnd end{'\n', true};
    EXPECT_EQ(Read(4096, 2000, end), std::make_pair(VI_SUCCESS_TERM_CHAR, std::string("#15ab\n")));
    // Two of the five payload bytes are left, "cd", and the line feed behind them ends the reply.
    EXPECT_EQ(Read(4096, 2000, ReadEnd{}), std::make_pair(VI_SUCCESS, std::string("cd\n")));
    ExpectFreshReply();
}

TEST_F(SocketTransportTest, TimeoutZeroTakesAReplyThatIsAlreadyThere)
{
    const std::string reply = "Maker,TVN40-15,S1,1.0\n";
    Send("*IDN?\n");
    // The whole reply is at this end of the line before the read that must not wait.
    int32_t waiting = 0;
    // Polls until all 22 bytes are in, for at most 10 s; if they do not come, the read below fails
    // instead of the loop hanging.
    const auto giveUpAt = Clock::now() + std::chrono::seconds(10);
    while (transport->BytesAvailable(waiting) == VI_SUCCESS && waiting < static_cast<int32_t>(reply.size()) &&
           Clock::now() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Read(4096, 0), std::make_pair(VI_SUCCESS, reply));
    // With nothing left, a time-out of zero is reported as a time-out.
    EXPECT_EQ(Read(4096, 0).first, VI_ERROR_TMO);
}

TEST_F(SocketTransportTest, APeerThatClosesIsConnectionLostAtOnce)
{
    struct Case {
        const char* name;
        Fault fault;
        // What came before the close is handed over together with the error: here the first 11
        // bytes of the identification.
        std::string arrived;
    };
    const Case cases[] = {
        {"before replying", {Fault::Kind::CloseEarly, 0, 0, {}}, ""},
        {"in the middle of a reply", {Fault::Kind::CloseMidReply, 0, 0, {}}, "Maker,TVN40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's connection was closed by its instrument, so each row makes its own.
        Connect();
        instrument.QueueFault(c.fault);
        Send("*IDN?\n");
        auto start = Clock::now();
        EXPECT_EQ(Read(4096, 30000), std::make_pair(VI_ERROR_CONN_LOST, c.arrived));
        // The read was allowed 30 s; returning within 10 shows that the close ended it and not the
        // time-out.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        // The loss is lasting: the next read reports it again.
        EXPECT_EQ(Read(4096, 30000).first, VI_ERROR_CONN_LOST);
        EXPECT_FALSE(transport->LastError().empty());
    }
}

TEST_F(SocketTransportTest, ClearDrainsPendingReplies)
{
    // Reading the first bytes of the reply proves it has arrived; the rest is pending.
    Send("*IDN?\n");
    EXPECT_EQ(Read(5), std::make_pair(VI_SUCCESS_MAX_CNT, std::string("Maker")));
    EXPECT_EQ(transport->Clear(2000), VI_SUCCESS);
    // If Clear had dropped only part of the reply, the rest of the identification would come back
    // here instead of "0\n".
    ExpectFreshReply();
}

TEST(SocketTransportConnect, RefusalsNameTheReason)
{
    int freePort;
    {
        // Started and destroyed at once to learn a port that was free a moment ago and on which
        // nothing listens now, so the connect is refused.
        tdcsim::TcpInstrument gone;
        freePort = gone.Port();
    }
    // One host that refuses and one name that cannot resolve, since "invalid" is a reserved
    // top-level domain. Both must give the same status, with the host named in the reason.
    const std::pair<std::string, uint16_t> cases[] = {{"127.0.0.1", static_cast<uint16_t>(freePort)},
                                                      {"no-such-host.invalid", 5025}};
    for (const auto& [host, port] : cases) {
        ViStatus status = VI_SUCCESS;
        std::string why;
        EXPECT_FALSE(SocketTransport::Connect(host, port, 1000, status, why)) << host;
        EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND) << host;
        EXPECT_NE(why.find(host), std::string::npos) << why;
    }
}

}  // namespace
