#include "platform/visa/hostaddress.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace visa {

namespace {

struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    std::vector<HostAddress> addresses;
};

int Resolve(const std::string& host, int family, int flags, std::vector<HostAddress>& out)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) return rc;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        HostAddress a;
        std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        out.push_back(a);
    }
    ::freeaddrinfo(list);
    return out.empty() ? EAI_NONAME : 0;
}

}  // namespace

ViStatus ResolveHost(const std::string& host, int family, uint32_t timeoutMs, std::vector<HostAddress>& addresses,
                     std::string& why)
{
    addresses.clear();
    // Numeric addresses need no name service.
    if (Resolve(host, family, AI_NUMERICHOST, addresses) == 0) return VI_SUCCESS;
    addresses.clear();
    // The name service has no time-out of its own: it runs on a thread of its own, which a look-up
    // that is given up leaves to finish alone.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, family] {
        std::vector<HostAddress> found;
        int rc = Resolve(host, family, 0, found);
        std::lock_guard lock(lookup->mutex);
        lookup->rc = rc;
        lookup->addresses = std::move(found);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    auto finished = [&] { return lookup->finished; };
    if (timeoutMs == 0xFFFFFFFFu)
        lookup->done.wait(lock, finished);
    else if (!lookup->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished)) {
        why = "Looking up host '" + host + "' took longer than the open time-out.";
        return VI_ERROR_TMO;
    }
    if (lookup->rc != 0) {
        why = "Unknown host '" + host + "': " + ::gai_strerror(lookup->rc) + ".";
        return VI_ERROR_RSRC_NFOUND;
    }
    addresses = std::move(lookup->addresses);
    return VI_SUCCESS;
}

int ConnectTcp(const HostAddress& address, uint16_t port, int waitMs, int& err)
{
    HostAddress target = address;
    if (target.address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(target.address).sin_port = htons(port);
    else if (target.address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(target.address).sin6_port = htons(port);
    int fd = ::socket(target.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            socklen_t len = sizeof err;
            if (::poll(&p, 1, waitMs) <= 0)
                err = ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
        }
    }
    if (err != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

ssize_t ReceiveWaiting(int fd, void* into, size_t room, int waitMs, int& socketTimeoutMs)
{
    if (waitMs == 0) return ::recv(fd, into, room, MSG_DONTWAIT);
    // The receive's own time-out runs on the kernel's coarse timers, which end a wait late by up to
    // an eighth of its length (a quarter of a second for a wait of a few seconds); poll's timers end
    // one within a millisecond. So a long wait is the receive's for its first three quarters, where
    // a reply usually ends it at once in the one system call, and poll's for the rest; a short one
    // is poll's whole. No wait then outlives its deadline by more than the system's lateness in
    // waking a thread.
    constexpr int kPollWholeMs = 200;
    if (waitMs > 0 && waitMs <= kPollWholeMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) == 0) {
            errno = EAGAIN;
            return -1;
        }
        return ::recv(fd, into, room, MSG_DONTWAIT);
    }
    const int socketWaitMs = waitMs < 0 ? -1 : waitMs - waitMs / 4;
    // A time-out a little shorter than asked only makes the caller receive once more.
    constexpr int kCloseEnoughMs = 20;
    bool reuse = socketTimeoutMs == socketWaitMs ||
                 (socketWaitMs > 0 && socketTimeoutMs > 0 && socketTimeoutMs <= socketWaitMs &&
                  socketWaitMs - socketTimeoutMs <= kCloseEnoughMs);
    if (!reuse) {
        timeval tv{};  // zero: no time-out
        if (socketWaitMs > 0)
            tv = timeval{socketWaitMs / 1000, static_cast<suseconds_t>(socketWaitMs % 1000) * 1000};
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) == 0) {
                errno = EAGAIN;
                return -1;
            }
            return ::recv(fd, into, room, MSG_DONTWAIT);
        }
        socketTimeoutMs = socketWaitMs;
    }
    return ::recv(fd, into, room, 0);
}

int SendWithin(int fd, const void* data, size_t size, size_t& sent, const IoDeadline& deadline)
{
    sent = 0;
    while (sent < size) {
        // No SIGPIPE: a peer that has gone is reported, not fatal.
        ssize_t n = ::send(fd, static_cast<const char*>(data) + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        int err = errno;
        if (n < 0 && err == EINTR) continue;
        if (n == 0 || (err != EAGAIN && err != EWOULDBLOCK)) return n == 0 ? EPIPE : err;
        // The clock is read only when the send must wait.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, deadline.WaitMs()) == 0) return ETIMEDOUT;
    }
    return 0;
}

std::string PeerAddressText(int fd)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    char text[NI_MAXHOST] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), len, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

}  // namespace visa
