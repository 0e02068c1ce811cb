#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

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

// The descriptors of this process that `picks` chooses, by number and by what they lead to.
std::vector<int> OwnDescriptors(const std::function<bool(int fd, const std::string& target)>& picks)
{
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (entry->d_name[0] == '.' || fd == ::dirfd(dir) ||
            ::readlink(link.c_str(), target, sizeof target - 1) < 0)
            continue;
        if (picks(fd, target)) fds.push_back(fd);
    }
    ::closedir(dir);
    return fds;
}

// A socket of ours connected to a loopback port: the client's end, not the server's.
bool ConnectedTo(int fd, uint16_t port)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
           ntohs(peer.sin_port) == port;
}

// An instrument that can be made to vanish, and a session on it. The session's own descriptors
// tell the test when the hang-up has reached the session's end of the line.
class Peer {
public:
    explicit Peer(const std::string& kind)
    {
        std::function<bool(int, const std::string&)> sessionSide;
        if (kind == "socket") {
            auto tcp = std::make_shared<tdcsim::TcpInstrument>();
            m_resource = tcp->ResourceName();
            sessionSide = [port = tcp->Port()](int fd, const std::string&) { return ConnectedTo(fd, port); };
            m_instrument = tcp;
        } else if (kind == "serial") {
            auto pty = std::make_shared<tdcsim::PtyInstrument>();
            m_resource = pty->ResourceName();
            sessionSide = [path = pty->SlavePath()](int, const std::string& target) { return target == path; };
            m_terminator = "\r";
            m_instrument = pty;
        } else {
            auto vxi11 = std::make_shared<tdcsim::Vxi11Instrument>();
            Vxi11Transport::SetPortmapperPortForTesting(vxi11->Port());
            m_resource = vxi11->ResourceName();
            sessionSide = [port = vxi11->Port()](int fd, const std::string&) { return ConnectedTo(fd, port); };
            m_instrument = vxi11;
        }
        ViStatus status;
        std::string why;
        session = Session::Open(m_resource, 2000, status, why);
        EXPECT_TRUE(session) << why;
        if (session) session->Config().termChar = static_cast<uint8_t>(m_terminator[0]);
        m_sessionFds = OwnDescriptors(sessionSide);
        EXPECT_FALSE(m_sessionFds.empty());
    }
    ~Peer() { Vxi11Transport::SetPortmapperPortForTesting(0); }

    // The connection goes: the server shuts its sockets, the serial line hangs up. Done once the
    // session's end has heard it.
    void Drop()
    {
        m_instrument.reset();
        EXPECT_TRUE(AwaitAtSessionEnd(POLLRDHUP)) << "the hang-up never arrived";
    }
    // Every descriptor of the session shows `events`, a hang-up or an error; false after a minute.
    bool AwaitAtSessionEnd(short events)
    {
        for (int fd : m_sessionFds) {
            pollfd p{fd, events, 0};
            if (::poll(&p, 1, 60000) != 1 || !(p.revents & (events | POLLHUP | POLLERR))) return false;
        }
        return true;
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
    std::vector<int> m_sessionFds;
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
            // The first write may still go into the socket's buffer; the peer's answer to it, a
            // reset, fails every write after it.
            ViStatus status = peer.Write();
            if (status == VI_SUCCESS) {
                ASSERT_TRUE(peer.AwaitAtSessionEnd(POLLHUP)) << "no reset came";
                status = peer.Write();
            }
            EXPECT_EQ(status, VI_ERROR_CONN_LOST) << peer.session->Why();
            EXPECT_EQ(peer.Write(), VI_ERROR_CONN_LOST);
        } else if (s == "read") {
            // A read that waited for its time-out would say so: the loss ends it first.
            peer.Write();
            EXPECT_EQ(peer.Read(), VI_ERROR_CONN_LOST) << peer.session->Why();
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
