/*
 * Listens on the loopback address and runs the owner's handler on a new thread for each
 * connection. The constructor binds, listens and starts the accept thread. The destructor stops
 * that thread through a pipe, then shuts down the open sockets and joins the connection threads.
 * m_mutex guards the descriptor list that those threads and the destructor share, while the
 * counters are atomics with a mutex of their own for waiting. The free functions move whole
 * buffers through a socket, looping over partial transfers.
 */
#include "tests/instrument/loopbackserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace tdcsim {

void SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; the SIGPIPE sent
        // otherwise would by default end the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

bool ReceiveAll(int fd, void* into, size_t size)
{
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        ssize_t n = ::recv(fd, at, size, 0);
        // Zero means that the peer ended its side. Bytes read before that stay in `into`, and a
        // `size` of 0 returns true without touching the socket.
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SendAll(int fd, const char* head, size_t headSize, const char* body, size_t bodySize)
{
    iovec pieces[2] = {{const_cast<char*>(head), headSize}, {const_cast<char*>(body), bodySize}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
    while (message.msg_iovlen > 0) {
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n <= 0) return;
        auto sent = static_cast<size_t>(n);
        // Drops the pieces that went out whole, then moves the start of the one sent in part. With
        // a head of 4 and a body of 10, sending 6 drops the head and leaves 8 bytes of body,
        // starting at offset 2.
        while (message.msg_iovlen > 0 && sent >= message.msg_iov[0].iov_len) {
            sent -= message.msg_iov[0].iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov[0].iov_base = static_cast<char*>(message.msg_iov[0].iov_base) + sent;
            message.msg_iov[0].iov_len -= sent;
        }
    }
}

LoopbackServer::LoopbackServer(Handler handler, uint16_t port) : m_handler(std::move(handler))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A named port is taken again at once after an earlier server on it has gone.
    int reuse = 1;
    if (port != 0 && m_listenFd >= 0) ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    // getsockname writes the bound address back into `addr`, so that a request for port 0 ends
    // with the port the system chose.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 8) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The destructor does not run for an object whose constructor throws, so the socket is
        // closed here.
        if (m_listenFd >= 0) ::close(m_listenFd);
        throw std::runtime_error(port != 0 ? "simulated instrument: loopback port " + std::to_string(port) + " is not free"
                                           : std::string("simulated instrument: no loopback port"));
    }
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("simulated instrument: pipe failed");
    }
    // Started last, because the loop uses the listening socket and the pipe at once.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    char stop = 's';
    (void)!::write(m_stopPipe[1], &stop, 1);
    // Joined first, so that no descriptor or thread is added while the steps below go through the
    // lists.
    m_acceptThread.join();
    {
        // The lock is released before the joins: a connection thread takes it to clean up, and
        // joining under it would deadlock.
        std::lock_guard lock(m_mutex);
        // Shutdown wakes a handler blocked on its socket but leaves the descriptor open for its
        // own thread to close. The handler must return after that, or the join below does not end.
        for (int fd : m_clientFds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : m_threads) t.join();
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

void LoopbackServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Checked ahead of the listening socket, so a stop wins over a connection that is waiting.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Both counts rise before the thread exists, so its decrement cannot come first and take
        // m_open below zero.
        ++m_accepted;
        ++m_open;
        Counted();
        std::lock_guard lock(m_mutex);
        m_clientFds.push_back(fd);
        // A finished thread stays in the list until the destructor joins it.
        m_threads.emplace_back([this, fd] {
            m_handler(fd);
            --m_open;
            Counted();
            // Erasing and closing under one lock keeps closed descriptors, whose numbers the
            // system may reuse, out of the destructor's sweep.
            std::lock_guard inner(m_mutex);
            std::erase(m_clientFds, fd);
            ::close(fd);
        });
    }
}

// The empty locked block closes a gap: a waiter holds the mutex from its check of the counter
// until it sleeps, so the notification cannot fall between the two and be lost.
void LoopbackServer::Counted()
{
    { std::lock_guard lock(m_countMutex); }
    m_counted.notify_all();
}

bool LoopbackServer::Await(const std::atomic<int>& counter, int count) const
{
    std::unique_lock lock(m_countMutex);
    // The match is exact: awaiting 2 accepted connections when there are already 3 waits out the
    // minute and gives false.
    return m_counted.wait_for(lock, std::chrono::minutes(1), [&] { return counter.load() == count; });
}

bool LoopbackServer::AwaitOpenConnections(int count) const { return Await(m_open, count); }

bool LoopbackServer::AwaitConnectionsAccepted(int count) const { return Await(m_accepted, count); }

// Binding to port 0 lets the system pick a free port. The socket never listens and is closed
// again, so the refusal lasts while nobody else takes that port.
uint16_t RefusedLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace tdcsim
