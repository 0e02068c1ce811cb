/*
 * Carries a session over one plain TCP socket. Connect resolves the host, tries its addresses in
 * turn under one shared time budget and returns a transport for the first that accepts. Bytes go
 * out through SendWithin and come in through ReceiveSome. A receive or a drain that finds the
 * stream ended or failed sets m_peerClosed, and from then on Write, ReceiveSome and Clear report
 * connection-lost. Attributes go to the TCP helpers first and then to StreamTransport.
 */
#include "platform/visa/sockettransport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/visa/hostaddress.h"

namespace visa {

namespace {

std::string SystemText(int err) { return std::strerror(err); }

}  // namespace

std::unique_ptr<SocketTransport> SocketTransport::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs,
                                                          ViStatus& status, std::string& why)
{
    // Taken before the name lookup, so that lookup and connection attempts share timeoutMs. With
    // 5000 ms allowed and 1200 ms spent resolving, the first address has about 3800 ms left.
    auto start = TransportClock::now();
    std::vector<HostAddress> addresses;
    status = ResolveHost(host, AF_UNSPEC, timeoutMs, addresses, why);
    if (VisaFailed(status)) return nullptr;
    std::string service = std::to_string(port);
    // Stands as the result when the address list is empty or the attempts fail for reasons other
    // than a time-out.
    status = VI_ERROR_RSRC_NFOUND;
    why = "Could not connect to " + host + " port " + service + ".";
    for (const HostAddress& address : addresses) {
        int err = 0;
        int fd = ConnectTcp(address, port, RemainingMs(timeoutMs, start), err);
        if (fd >= 0) {
            auto transport = std::unique_ptr<SocketTransport>(new SocketTransport(fd));
            transport->SetNoDelay(true);
            status = VI_SUCCESS;
            why.clear();
            return transport;
        }
        // A time-out on one address sticks: if a later address is refused, `why` tells of the
        // refusal while the status remains VI_ERROR_TMO.
        if (err == ETIMEDOUT) status = VI_ERROR_TMO;
        why = "Could not connect to " + host + " port " + service + ": " + SystemText(err) + ".";
    }
    return nullptr;
}

std::string SocketTransport::PeerAddress() const { return m_fd >= 0 ? PeerAddressText(m_fd) : std::string(); }

SocketTransport::~SocketTransport() { Close(); }

void SocketTransport::Close()
{
    // May run twice, by an explicit call and again from the destructor; the -1 below keeps a
    // descriptor number that has since been reused from being closed.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    DropStaged();
}

ViStatus SocketTransport::SetNoDelay(bool on)
{
    return SetSocketFlag(m_fd, IPPROTO_TCP, TCP_NODELAY, on, "TCP_NODELAY");
}

ViStatus SocketTransport::GetAttribute(uint32_t id, AttrValue& value)
{
    if (GetTcpAttribute(m_fd, id, value)) return VI_SUCCESS;
    return StreamTransport::GetAttribute(id, value);
}

ViStatus SocketTransport::SetAttribute(uint32_t id, const AttrValue& value)
{
    ViStatus status;
    // A true result means the id was handled there, and `status` may still be a refusal. The base
    // class is asked just for ids the helper does not know.
    if (SetTcpAttribute(m_fd, id, value, status)) return status;
    return StreamTransport::SetAttribute(id, value);
}

ViStatus SocketTransport::Write(const uint8_t* data, size_t size, bool /*end*/, size_t& written,
                                const IoDeadline& deadline)
{
    written = 0;
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    // A peer that has closed reads nothing more: a command to it is lost, whatever the kernel
    // would still take.
    if (m_peerClosed) return Fail(VI_ERROR_CONN_LOST, "The instrument closed the connection.");
    // The result is an errno value, 0 for success. A time-out keeps its own status; any other
    // error counts as a lost connection.
    int err = SendWithin(m_fd, data, size, written, deadline);
    if (err == ETIMEDOUT) return Fail(VI_ERROR_TMO, "Timeout expired before the write completed.");
    if (err != 0) return Fail(VI_ERROR_CONN_LOST, "The connection was lost during a write: " + SystemText(err) + ".");
    return VI_SUCCESS;
}

ViStatus SocketTransport::ReceiveSome(uint8_t* into, size_t room, const IoDeadline& deadline, int waitMs, size_t& got)
{
    got = 0;
    if (m_peerClosed) return Fail(VI_ERROR_CONN_LOST, "The instrument closed the connection.");
    int left = waitMs;
    for (;;) {
        // While a long reply streams in, the next bytes are usually there already; otherwise the
        // receive itself waits.
        ssize_t n = m_streaming ? ::recv(m_fd, into, room, MSG_DONTWAIT)
                                : ReceiveWaiting(m_fd, into, room, left, m_socketTimeoutMs);
        if (n > 0) {
            got = static_cast<size_t>(n);
            // A full buffer suggests more is queued. With room for 4096 bytes, receiving 4096
            // makes the next call try without waiting, while 1000 makes it wait at once.
            m_streaming = got == room;
            return VI_SUCCESS;
        }
        if (n == 0) {
            // Remembered so that later calls fail straight away without touching the socket.
            m_peerClosed = true;
            return Fail(VI_ERROR_CONN_LOST, "The instrument closed the connection.");
        }
        int err = errno;
        if (err != EINTR && err != EAGAIN && err != EWOULDBLOCK) {
            m_peerClosed = true;
            return Fail(VI_ERROR_CONN_LOST, "The connection to the instrument was lost: " + SystemText(err) + ".");
        }
        // The attempt without waiting found nothing, which says nothing about the time-out.
        // Clearing the flag sends the next round into the waiting receive with `left` still
        // intact.
        if (m_streaming) {
            m_streaming = false;
            continue;
        }
        // A receive time-out a little short of the deadline, or an interruption: what is left.
        left = deadline.WaitMs();
        // The time-out is reported after the deadline itself has been asked, not merely because
        // one receive came back empty.
        if (left == 0) return VI_ERROR_TMO;
    }
}

ViStatus SocketTransport::Clear(uint32_t /*timeoutMs*/)
{
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    // A raw socket has no device clear: the instrument's pending output is what has reached us.
    DropReceived();
    // Checked after the drain, because the drain is what may discover that the peer has closed.
    if (m_peerClosed) return Fail(VI_ERROR_CONN_LOST, "The instrument closed the connection.");
    return VI_SUCCESS;
}

void SocketTransport::DiscardInput() { DropReceived(); }

void SocketTransport::DropReceived()
{
    DropStaged();
    // The staged bytes are dropped even when the socket is closed or the peer has gone; just the
    // kernel's part is skipped.
    if (m_fd < 0 || m_peerClosed) return;
    uint8_t chunk[65536];
    for (;;) {
        // Reads into a scratch buffer until the kernel has nothing more. EAGAIN is the normal way
        // out; an end of stream or another error marks the peer as closed.
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) m_peerClosed = true;
        return;
    }
}

}  // namespace visa
