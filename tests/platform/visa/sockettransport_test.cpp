#include <gtest/gtest.h>

#include <chrono>

#include "platform/visa/sockettransport.h"
#include "tests/instrument/tcpinstrument.h"

namespace {

using tdcsim::Fault;
using namespace visa;

class SocketTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViStatus status;
        std::string why;
        transport = SocketTransport::Connect("127.0.0.1", instrument.Port(), 2000, status, why);
        ASSERT_TRUE(transport) << why;
    }
    void Send(const std::string& text)
    {
        size_t written = 0;
        ASSERT_EQ(transport->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, written, 2000),
                  VI_SUCCESS);
        ASSERT_EQ(written, text.size());
    }
    std::pair<ViStatus, std::string> Read(size_t max = 65536, uint32_t timeoutMs = 2000)
    {
        std::string buffer(max, '\0');
        size_t count = 0;
        ViStatus s = transport->Read(reinterpret_cast<uint8_t*>(buffer.data()), max, count, timeoutMs, ReadEnd{});
        buffer.resize(count);
        return {s, buffer};
    }

    tdcsim::TcpInstrument instrument{"Maker,TVN40-15,S1,1.0"};
    std::unique_ptr<SocketTransport> transport;
};

TEST_F(SocketTransportTest, LineTerminatedReplyEndsAtOnce)
{
    // With a very long grace interval, only a read that does not wait for it returns promptly.
    transport->SetGraceInterval(std::chrono::seconds(20));
    Send("*IDN?\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(65536, 30000), std::make_pair(VI_SUCCESS, std::string("Maker,TVN40-15,S1,1.0\n")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(SocketTransportTest, ReplyShapes)
{
    struct Case {
        const char* name;
        Fault fault;
        std::string script;
        std::vector<std::pair<ViStatus, std::string>> reads;
    };
    std::string large(10000, 'x');
    const Case cases[] = {
        {"split over segments", {Fault::Kind::Split, 30, 3, {}}, "1.2345", {{VI_SUCCESS, "1.2345\n"}}},
        {"two replies in one segment",
         {Fault::Kind::Append, 0, 0, "7\n"},
         "1.5",
         {{VI_SUCCESS, "1.5\n"}, {VI_SUCCESS, "7\n"}}},
        {"block holding the terminator", {Fault::Kind::Delay, 0, 0, {}}, "#15ab\ncd", {{VI_SUCCESS, "#15ab\ncd\n"}}},
        {"block split inside its payload", {Fault::Kind::Split, 150, 2, {}}, "#210ab\ncdefgh",
         {{VI_SUCCESS, "#210ab\ncdefgh\n"}}},
        {"no terminator ends after the grace interval", {Fault::Kind::Replace, 0, 0, "42"}, "x", {{VI_SUCCESS, "42"}}},
        {"larger than one read",
         {Fault::Kind::Delay, 0, 0, {}},
         large,
         {{VI_SUCCESS_MAX_CNT, large.substr(0, 4096)}, {VI_SUCCESS_MAX_CNT, large.substr(4096, 4096)},
          {VI_SUCCESS, large.substr(8192) + "\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        instrument.Logic().ScriptReply("DATA?", c.script);
        instrument.QueueFault(c.fault);
        Send("DATA?\n");
        for (const auto& expected : c.reads) EXPECT_EQ(Read(4096), expected);
    }
}

TEST_F(SocketTransportTest, SilenceTimesOutAndClosedPeerFailsAtOnce)
{
    instrument.QueueFault({Fault::Kind::Silence, 0, 0, {}});
    Send("*IDN?\n");
    EXPECT_EQ(Read(4096, 150).first, VI_ERROR_TMO);
    EXPECT_FALSE(transport->LastError().empty());

    instrument.QueueFault({Fault::Kind::CloseEarly, 0, 0, {}});
    Send("*IDN?\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(4096, 30000).first, VI_ERROR_CONN_LOST);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(SocketTransportTest, ClearDrainsPendingReplies)
{
    // Reading the first bytes of the reply proves it has arrived; the rest is pending.
    Send("*IDN?\n");
    EXPECT_EQ(Read(5), std::make_pair(VI_SUCCESS_MAX_CNT, std::string("Maker")));
    EXPECT_EQ(transport->Clear(2000), VI_SUCCESS);
    Send("*ESR?\n");
    EXPECT_EQ(Read(), std::make_pair(VI_SUCCESS, std::string("0\n")));
}

TEST(SocketTransportConnect, RefusalsNameTheReason)
{
    int freePort;
    {
        tdcsim::TcpInstrument gone;
        freePort = gone.Port();
    }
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
