#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/visa/visasession.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

using namespace visa;

std::atomic<int> g_sigpipes{0};

// Counts SIGPIPE instead of dying of it, so that a transport that raises it fails the test by name.
class SigpipeRecorder {
public:
    SigpipeRecorder()
    {
        struct sigaction recorder {};
        recorder.sa_handler = [](int) { ++g_sigpipes; };
        sigemptyset(&recorder.sa_mask);
        ::sigaction(SIGPIPE, &recorder, &m_previous);
        g_sigpipes = 0;
    }
    ~SigpipeRecorder() { ::sigaction(SIGPIPE, &m_previous, nullptr); }

private:
    struct sigaction m_previous {};
};

// An instrument that can be made to vanish, and a session on it.
class Peer {
public:
    explicit Peer(const std::string& kind)
    {
        if (kind == "socket") {
            auto tcp = std::make_shared<tdcsim::TcpInstrument>();
            m_resource = tcp->ResourceName();
            m_instrument = tcp;
        } else if (kind == "serial") {
            auto pty = std::make_shared<tdcsim::PtyInstrument>();
            m_resource = pty->ResourceName();
            m_terminator = "\r";
            m_instrument = pty;
        } else {
            auto vxi11 = std::make_shared<tdcsim::Vxi11Instrument>();
            Vxi11Transport::SetPortmapperPortForTesting(vxi11->Port());
            m_resource = vxi11->ResourceName();
            m_instrument = vxi11;
        }
        ViStatus status;
        std::string why;
        session = Session::Open(m_resource, 2000, status, why);
        EXPECT_TRUE(session) << why;
        if (session) session->Config().termChar = static_cast<uint8_t>(m_terminator[0]);
    }
    ~Peer() { Vxi11Transport::SetPortmapperPortForTesting(0); }

    // The connection goes: the server shuts its sockets, the serial line hangs up.
    void Drop()
    {
        m_instrument.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ViStatus Write()
    {
        size_t written = 0;
        return session->Write("*IDN?" + m_terminator, written);
    }
    ViStatus Read()
    {
        std::string data;
        return session->Read(4096, data);
    }

    std::unique_ptr<Session> session;

private:
    std::shared_ptr<void> m_instrument;
    std::string m_resource;
    std::string m_terminator = "\n";
};

class ConnectionLossTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ConnectionLossTest, AnInstrumentThatDropsTheConnectionIsConnectionLostAtEveryStep)
{
    SigpipeRecorder recorder;
    const char* steps[] = {"write", "read", "close"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        Peer peer(GetParam());
        ASSERT_TRUE(peer.session);
        peer.Drop();
        const std::string s = step;
        if (s == "write") {
            // The first write may still go into the socket's buffer; the ones after it may not.
            ViStatus status = VI_SUCCESS;
            for (int i = 0; i < 3 && status == VI_SUCCESS; ++i) {
                status = peer.Write();
                if (status == VI_SUCCESS) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_EQ(status, VI_ERROR_CONN_LOST) << peer.session->Why();
            EXPECT_EQ(peer.Write(), VI_ERROR_CONN_LOST);
        } else if (s == "read") {
            peer.Write();
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(peer.Read(), VI_ERROR_CONN_LOST) << peer.session->Why();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        } else {
            peer.Write();
            peer.session->Close();
            EXPECT_FALSE(peer.session->IsOpen());
        }
        EXPECT_EQ(g_sigpipes.load(), 0);
    }
}

// Once a read has met the loss, a command is lost too: the write after it says so at once instead
// of handing the bytes to a connection nobody reads.
TEST_P(ConnectionLossTest, AWriteAfterAReadMetTheLossIsConnectionLost)
{
    SigpipeRecorder recorder;
    Peer peer(GetParam());
    ASSERT_TRUE(peer.session);
    peer.Drop();
    EXPECT_EQ(peer.Read(), VI_ERROR_CONN_LOST) << peer.session->Why();
    EXPECT_EQ(peer.Write(), VI_ERROR_CONN_LOST) << peer.session->Why();
    EXPECT_EQ(g_sigpipes.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionLossTest, ::testing::Values("socket", "serial", "vxi11"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
