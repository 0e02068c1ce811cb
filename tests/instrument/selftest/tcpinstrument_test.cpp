/*
 * Checks the simulated instrument over a real loopback connection, and the message framer on its
 * own. A small blocking client sends messages and reads replies a line at a time, so silence and a
 * closed connection both show up as an empty string. Within a test the exchanges share one
 * connection and one instrument, and later ones build on what earlier ones left behind.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/instrument/messageframer.h"
#include "tests/instrument/tcpinstrument.h"

namespace {

using tdcsim::Fault;

class Client {
public:
    explicit Client(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ~Client() { ::close(m_fd); }
    // The assertion returns from Send alone, so after a short send the calling test records the
    // failure and still goes on.
    void Send(const std::string& s) { ASSERT_EQ(::send(m_fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size())); }
    // Reads until `terminator` or until nothing arrives for timeoutMs; returns what arrived.
    std::string ReadLine(int timeoutMs = 2000, char terminator = '\n')
    {
        std::string out;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            // The time-out starts anew for each byte, so a reply that comes in pieces is read
            // whole as long as no single gap exceeds it.
            if (::poll(&p, 1, timeoutMs) <= 0) return out;
            char c;
            // One byte per call leaves whatever follows the terminator in the socket: "1.25\n9\n"
            // takes two calls of ReadLine.
            if (::recv(m_fd, &c, 1, 0) <= 0) return out;
            out.push_back(c);
            if (c == terminator) return out;
        }
    }

private:
    int m_fd;
};

TEST(SimulatedInstrument, AnswersCommonQueriesAndKeepsSettings)
{
    tdcsim::TcpInstrument inst("Maker,PKR10-5,S1,2.0");
    Client c(inst.Port());
    const std::pair<std::string, std::string> exchanges[] = {
        {"*IDN?\n", "Maker,PKR10-5,S1,2.0\n"},
        {"SOUR1:VOLT 5.5\n*CLS\nSOUR1:VOLT?\n", "5.5\n"},
        {"*RST;*OPC?\n", "1\n"},
        // The queries of one message are answered as one line, as IEEE 488.2 has it.
        {"*OPC?;*OPC?\n", "1;1\n"},
        {"*OPC?;*OPC?;*OPC?\n", "1;1;1\n"},
        {":SYST:ERR?\n", "0,\"No error\"\n"},
        {"*ESR?\r\n", "0\n"},
    };
    // The order counts: the voltage stored by the second exchange must be gone after the *RST of
    // the third.
    for (const auto& [send, expect] : exchanges) {
        c.Send(send);
        EXPECT_EQ(c.ReadLine(), expect) << send;
    }
    EXPECT_EQ(inst.Logic().Setting("sour1:volt"), std::nullopt);  // cleared by *RST
}

TEST(SimulatedInstrument, ScriptedFaults)
{
    tdcsim::TcpInstrument inst;
    Client c(inst.Port());
    inst.Logic().ScriptReply("MEAS:VOLT?", "1.25");

    inst.QueueFault({Fault::Kind::Split, 20, 3, {}});
    c.Send("MEAS:VOLT?\n");
    EXPECT_EQ(c.ReadLine(), "1.25\n");

    inst.QueueFault({Fault::Kind::Silence, 0, 0, {}});
    c.Send("MEAS:VOLT?\n");
    // A silent reply costs the whole time-out, hence a shorter one than the default.
    EXPECT_EQ(c.ReadLine(200), "");

    inst.QueueFault({Fault::Kind::Append, 0, 0, "9\n"});
    c.Send("MEAS:VOLT?\n");
    EXPECT_EQ(c.ReadLine(), "1.25\n");
    EXPECT_EQ(c.ReadLine(), "9\n");

    inst.QueueFault({Fault::Kind::CloseEarly, 0, 0, {}});
    c.Send("*IDN?\n");
    EXPECT_EQ(c.ReadLine(), "");
}

// Tags name the query a reply answers; a message of common queries alone is answered as an
// instrument answers it.
TEST(SimulatedInstrument, TaggedRepliesLeaveCommonQueriesAlone)
{
    tdcsim::TcpInstrument inst;
    inst.Replies().TagReplies(true);
    inst.Logic().ScriptReply("TAG?", "0");
    Client c(inst.Port());
    c.Send("TAG? 7\n");
    EXPECT_EQ(c.ReadLine(), "7|0\n");
    c.Send("*OPC?;*OPC?\n");
    EXPECT_EQ(c.ReadLine(), "1;1\n");
}

TEST(MessageFramer, BlocksMayHoldTheTerminator)
{
    tdcsim::MessageFramer f;
    // In "#15" the 1 says that one digit of length follows and the 5 that the block holds five
    // bytes, "ab\ncd", so its newline ends no message. "PART" has to wait for its terminator.
    std::string stream = "DATA #15ab\ncd\nX\r\nPART";
    f.Append(stream.data(), stream.size());
    EXPECT_EQ(f.Next(), std::optional<std::string>("DATA #15ab\ncd"));
    EXPECT_EQ(f.Next(), std::optional<std::string>("X"));
    EXPECT_EQ(f.Next(), std::nullopt);
    f.Append("\n", 1);
    EXPECT_EQ(f.Next(), std::optional<std::string>("PART"));
}

}  // namespace
