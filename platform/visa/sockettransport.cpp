#include "platform/visa/sockettransport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace visa {

namespace {

std::string SystemText(int err) { return std::strerror(err); }

}  // namespace

std::unique_ptr<SocketTransport> SocketTransport::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs,
                                                          ViStatus& status, std::string& why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        status = VI_ERROR_RSRC_NFOUND;
        why = "Unknown host '" + host + "': " + ::gai_strerror(rc) + ".";
        return nullptr;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, ::freeaddrinfo);
    auto start = TransportClock::now();
    status = VI_ERROR_RSRC_NFOUND;
    why = "Could not connect to " + host + " port " + service + ".";
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int ready = ::poll(&p, 1, RemainingMs(timeoutMs, start));
                socklen_t len = sizeof err;
                if (ready <= 0)
                    err = ETIMEDOUT;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
        if (err == 0) {
            auto transport = std::unique_ptr<SocketTransport>(new SocketTransport(fd));
            transport->SetNoDelay(true);
            status = VI_SUCCESS;
            why.clear();
            return transport;
        }
        ::close(fd);
        if (err == ETIMEDOUT) status = VI_ERROR_TMO;
        why = "Could not connect to " + host + " port " + service + ": " + SystemText(err) + ".";
    }
    return nullptr;
}

SocketTransport::~SocketTransport() { Close(); }

void SocketTransport::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
}

ViStatus SocketTransport::SetNoDelay(bool on)
{
    return SetSocketFlag(m_fd, IPPROTO_TCP, TCP_NODELAY, on, m_noDelay, "TCP_NODELAY");
}

ViStatus SocketTransport::SetKeepAlive(bool on)
{
    return SetSocketFlag(m_fd, SOL_SOCKET, SO_KEEPALIVE, on, m_keepAlive, "SO_KEEPALIVE");
}

void SocketTransport::DiscardInput() { DropReceived(); }

ViStatus SocketTransport::Write(const uint8_t* data, size_t size, bool /*end*/, size_t& written, uint32_t timeoutMs)
{
    written = 0;
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    auto start = TransportClock::now();
    while (written < size) {
        ssize_t n = ::send(m_fd, data + written, size - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            int wait = RemainingMs(timeoutMs, start);
            if (wait == 0 || ::poll(&p, 1, wait) <= 0)
                return Fail(VI_ERROR_TMO, "Timeout expired before the write completed.");
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        int err = errno;
        return Fail(VI_ERROR_CONN_LOST, "The connection was lost during a write: " + SystemText(err) + ".");
    }
    return VI_SUCCESS;
}

bool SocketTransport::Receive(int waitMs, ViStatus& status)
{
    status = VI_SUCCESS;
    if (m_peerClosed) return false;
    pollfd p{m_fd, POLLIN, 0};
    int ready = ::poll(&p, 1, waitMs);
    if (ready <= 0) return true;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_pending.append(chunk, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof chunk) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0) status = VI_ERROR_CONN_LOST;
        m_peerClosed = true;
        return false;
    }
}

size_t SocketTransport::MessageLength(uint8_t termChar, bool& inBlock) const
{
    inBlock = false;
    size_t i = 0;
    while (i < m_pending.size()) {
        char c = m_pending[i];
        if (c == '#' && i + 1 < m_pending.size() && m_pending[i + 1] >= '1' && m_pending[i + 1] <= '9') {
            size_t digits = static_cast<size_t>(m_pending[i + 1] - '0');
            if (i + 2 + digits <= m_pending.size()) {
                size_t length = 0;
                bool valid = true;
                for (size_t k = 0; k < digits && valid; ++k) {
                    char d = m_pending[i + 2 + k];
                    valid = d >= '0' && d <= '9';
                    length = length * 10 + static_cast<size_t>(d - '0');
                }
                if (valid) {
                    // The block's payload may hold the terminator: the message cannot end inside it.
                    if (i + 2 + digits + length > m_pending.size()) {
                        inBlock = true;
                        return 0;
                    }
                    i += 2 + digits + length;
                    continue;
                }
            }
        }
        if (static_cast<uint8_t>(c) == termChar) return i + 1;
        ++i;
    }
    return 0;
}

ViStatus SocketTransport::Take(uint8_t* buffer, size_t max, size_t length, size_t& count, ViStatus endStatus)
{
    count = std::min(max, length);
    std::memcpy(buffer, m_pending.data(), count);
    m_pending.erase(0, count);
    return count < length ? VI_SUCCESS_MAX_CNT : endStatus;
}

ViStatus SocketTransport::Read(uint8_t* buffer, size_t max, size_t& count, uint32_t timeoutMs, const ReadEnd& end)
{
    count = 0;
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    if (max == 0) return VI_SUCCESS_MAX_CNT;
    auto start = TransportClock::now();
    ViStatus status = VI_SUCCESS;
    for (;;) {
        bool inBlock = false;
        if (end.termCharEnabled) {
            auto pos = m_pending.find(static_cast<char>(end.termChar));
            if (pos != std::string::npos) return Take(buffer, max, pos + 1, count, VI_SUCCESS_TERM_CHAR);
        } else if (size_t length = MessageLength(end.termChar, inBlock)) {
            return Take(buffer, max, length, count, VI_SUCCESS);
        }
        if (m_pending.size() >= max) return Take(buffer, max, max, count, VI_SUCCESS_MAX_CNT);
        if (m_peerClosed) {
            if (!m_pending.empty()) return Take(buffer, max, m_pending.size(), count, VI_SUCCESS);
            return Fail(VI_ERROR_CONN_LOST, "The instrument closed the connection.");
        }
        int wait = RemainingMs(timeoutMs, start);
        bool graceOnly = !m_pending.empty() && !end.termCharEnabled && !inBlock;
        if (graceOnly) {
            int grace = static_cast<int>(m_grace.count());
            wait = wait < 0 ? grace : std::min(wait, grace);
        }
        if (wait == 0 && !graceOnly) return Fail(VI_ERROR_TMO, "Timeout expired before the read completed.");
        size_t before = m_pending.size();
        Receive(wait, status);
        if (status == VI_ERROR_CONN_LOST && m_pending.empty())
            return Fail(VI_ERROR_CONN_LOST, "The connection to the instrument was lost.");
        if (m_pending.size() == before && !m_peerClosed) {
            // Nothing more came: bytes without a terminator end with the grace interval.
            if (graceOnly) return Take(buffer, max, m_pending.size(), count, VI_SUCCESS);
            if (RemainingMs(timeoutMs, start) == 0)
                return Fail(VI_ERROR_TMO, "Timeout expired before the read completed.");
        }
    }
}

ViStatus SocketTransport::Clear(uint32_t /*timeoutMs*/)
{
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    // A raw socket has no device clear: the instrument's pending output is what has reached us.
    DropReceived();
    if (m_peerClosed) return Fail(VI_ERROR_CONN_LOST, "The instrument closed the connection.");
    return VI_SUCCESS;
}

void SocketTransport::DropReceived()
{
    m_pending.clear();
    if (m_fd < 0 || m_peerClosed) return;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) m_peerClosed = true;
        return;
    }
}

}  // namespace visa
