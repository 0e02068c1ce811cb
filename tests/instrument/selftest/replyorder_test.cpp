// An instrument answers in order: on a raw socket and on a serial line a reply held back (an
// "*OPC?" held by a pending operation) or replaced by pieces sent late holds back every reply
// behind it, and the pieces come as given, the line's terminator after the last.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"

namespace {

using tdcsim::ReplyPiece;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The instrument on a raw socket (line feeds) or a serial line (carriage returns), and the
// client's end of it.
class StreamLine : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            m_pty = std::make_unique<tdcsim::PtyInstrument>();
            m_fd = ::open(m_pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        } else {
            m_tcp = std::make_unique<tdcsim::TcpInstrument>();
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(m_tcp->Port());
            ASSERT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        }
        ASSERT_GE(m_fd, 0);
        Replies().TagReplies(true);
        Logic().ScriptReply("TAG?", "0");
    }
    void TearDown() override
    {
        if (m_fd >= 0) ::close(m_fd);
    }

    tdcsim::ReplyFaults& Replies() { return m_pty ? m_pty->Replies() : m_tcp->Replies(); }
    tdcsim::InstrumentLogic& Logic() { return m_pty ? m_pty->Logic() : m_tcp->Logic(); }
    char Terminator() const { return m_pty ? '\r' : '\n'; }
    // The messages, each with the line's terminator, in one write.
    void Send(std::initializer_list<std::string> messages)
    {
        std::string bytes;
        for (const std::string& message : messages) bytes += message + Terminator();
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives until `lines` terminators have come; what there is after ten seconds without.
    std::string ReadLines(size_t lines)
    {
        std::string got;
        while (static_cast<size_t>(std::count(got.begin(), got.end(), Terminator())) < lines) {
            pollfd in{m_fd, POLLIN, 0};
            if (::poll(&in, 1, 10000) != 1) break;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    std::string Lines(std::initializer_list<std::string> lines)
    {
        std::string bytes;
        for (const std::string& line : lines) bytes += line + Terminator();
        return bytes;
    }

private:
    std::unique_ptr<tdcsim::TcpInstrument> m_tcp;
    std::unique_ptr<tdcsim::PtyInstrument> m_pty;
    int m_fd = -1;
};

std::string LineName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Serial" : "RawSocket"; }
INSTANTIATE_TEST_SUITE_P(, StreamLine, ::testing::Bool(), LineName);

TEST_P(StreamLine, AHeldOpcAnswerHoldsEveryReplyBehindIt)
{
    constexpr milliseconds kHold(300);
    Replies().HoldOpcAnswer(kHold);
    const auto sent = Clock::now();
    Send({"TAG? 1", "*OPC?;*OPC?;*OPC?", "TAG? 2"});
    EXPECT_EQ(ReadLines(3), Lines({"1|0", "1;1;1", "2|0"}));
    EXPECT_GE(Clock::now() - sent, kHold);
    // Held once: the next one is answered as usual.
    Send({"*OPC?", "TAG? 3"});
    EXPECT_EQ(ReadLines(2), Lines({"1", "3|0"}));
}

TEST_P(StreamLine, PiecesReplaceAReplyInOrderAheadOfTheNextReply)
{
    constexpr int kLateMs = 100;
    // A reply cut after "5;", its rest late; then a line sent in two parts.
    Replies().QueueReplacement({{"5;", 0}, {"1;1", kLateMs}});
    Replies().QueueReplacement({{"1;", kLateMs}, {"1", kLateMs + 30}});
    const auto sent = Clock::now();
    Send({"TAG? 1", "TAG? 2", "TAG? 3"});
    EXPECT_EQ(ReadLines(3), Lines({"5;1;1", "1;1", "3|0"}));
    EXPECT_GE(Clock::now() - sent, milliseconds(2 * kLateMs + 30));
    EXPECT_TRUE(Replies().AwaitAllSent(std::chrono::seconds(5)));
}

TEST_P(StreamLine, APieceMayHoldTheTerminatorWithinABlock)
{
    Replies().QueueReplacement({{std::string("#15") + Terminator() + "1;1" + Terminator(), 0}});
    Send({"TAG? 1", "TAG? 2"});
    const std::string block = std::string("#15") + Terminator() + "1;1" + Terminator();
    EXPECT_EQ(ReadLines(4), block + Lines({"", "2|0"}));
}

}  // namespace
