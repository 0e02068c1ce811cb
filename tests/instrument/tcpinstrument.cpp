#include "tests/instrument/tcpinstrument.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "tests/instrument/messageframer.h"

namespace tdcsim {

namespace {

void SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

TcpInstrument::TcpInstrument(std::string identity) : m_logic(std::move(identity))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) throw std::runtime_error("simulated instrument: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 8) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("simulated instrument: bind failed");
    }
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("simulated instrument: pipe failed");
    }
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

TcpInstrument::~TcpInstrument()
{
    char stop = 's';
    (void)!::write(m_stopPipe[1], &stop, 1);
    m_acceptThread.join();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_clientFds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : m_threads) t.join();
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

std::string TcpInstrument::ResourceName() const
{
    return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET";
}

void TcpInstrument::QueueFault(Fault fault) { m_faults.Queue(std::move(fault)); }

void TcpInstrument::SetTerminator(char terminator) { m_terminator = terminator; }

std::string TcpInstrument::ReceivedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_receivedBytes;
}

void TcpInstrument::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++m_accepted;
        ++m_open;
        std::lock_guard lock(m_mutex);
        m_clientFds.push_back(fd);
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

void TcpInstrument::Serve(int fd)
{
    MessageFramer framer(m_terminator);
    char buffer[65536];
    bool closeNow = false;
    while (!closeNow) {
        pollfd p{fd, POLLIN, 0};
        pollfd s{m_stopPipe[0], POLLIN, 0};
        pollfd fds[2] = {p, s};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        {
            std::lock_guard lock(m_mutex);
            m_receivedBytes.append(buffer, static_cast<size_t>(n));
        }
        framer.SetTerminator(m_terminator);
        framer.Append(buffer, static_cast<size_t>(n));
        while (auto message = framer.Next()) {
            if (auto reply = m_logic.Handle(*message)) {
                closeNow = !m_faults.Deliver(*reply + m_terminator.load(),
                                             [fd](const char* data, size_t size) { SendAll(fd, data, size); });
                if (closeNow) break;
            }
        }
    }
    --m_open;
    std::lock_guard lock(m_mutex);
    std::erase(m_clientFds, fd);
    ::close(fd);
}

}  // namespace tdcsim
