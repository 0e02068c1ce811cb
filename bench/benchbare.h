#pragma once
// The hand-written sides of the I/O benchmarks: a bare loopback socket that sends a query and
// receives its reply, and a VXI-11 query written word by word on one. Nothing of the driver, the
// platform runtime or the simulated instrument: a program that links only the installed libraries
// uses them too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace benchsides {

// Receives exactly `size` bytes; false when the connection ends or fails first.
inline bool ReceiveAll(int fd, void* into, size_t size)
{
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::recv(fd, at, size, 0);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A loopback TCP connection with no delay, as both hand-written sides use; -1 when it failed.
inline int ConnectLoopback(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return -1;
}

// The same exchanges written by hand: one send, then receive.
class BareSide {
public:
    explicit BareSide(uint16_t port) : m_fd(ConnectLoopback(port)) { ok = m_fd >= 0; }
    ~BareSide() { ::close(m_fd); }
    // "VOLT?": receive to the line feed, strtod.
    bool RoundTrip(double& value)
    {
        if (!Send("VOLT?\n")) return false;
        m_reply.clear();
        char chunk[256];
        while (m_reply.empty() || m_reply.back() != '\n') {
            ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            m_reply.append(chunk, static_cast<size_t>(n));
        }
        value = std::strtod(m_reply.c_str(), nullptr);
        return true;
    }
    // A reply whose length is known: receive exactly that many bytes.
    bool Query(const std::string& command, size_t size, std::string& reply)
    {
        return Send(command) && Receive(size, reply);
    }
    // The two halves of a query, for a read timed alone.
    bool Send(const std::string& text)
    {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    bool Receive(size_t size, std::string& reply)
    {
        reply.resize(size);
        return ReceiveInto(reply.data(), size);
    }
    bool ReceiveInto(void* into, size_t size) { return ReceiveAll(m_fd, into, size); }

    // The round trip with the look for stale bytes that the driver makes before each command on a
    // raw socket: one system call more.
    bool RoundTripLooking(double& value)
    {
        int pending = 0;
        if (::ioctl(m_fd, FIONREAD, &pending) != 0 || pending != 0) return false;
        return RoundTrip(value);
    }

    int Descriptor() const { return m_fd; }

    bool ok = false;

private:
    int m_fd = -1;
    std::string m_reply;
};

// A VXI-11 query written by hand: a device_write call with the command, then device_read calls
// until the reply's END, each call encoded and decoded word by word on a bare socket to the
// instrument's core channel (the simulated instrument serves it on its portmapper's port).
class BareVxi11Side {
public:
    explicit BareVxi11Side(uint16_t port) : m_fd(ConnectLoopback(port))
    {
        // create_link: client id, no lock, lock time-out, device name.
        Begin(kCreateLink);
        Put(1);
        Put(0);
        Put(0);
        PutOpaque("inst0", 5);
        ok = m_fd >= 0 && Call() && Result(0) == 0;
        m_link = ok ? Result(1) : 0;
    }
    ~BareVxi11Side() { ::close(m_fd); }

    // A reply whose length is known, terminator included.
    bool Query(const std::string& command, size_t size, std::string& reply)
    {
        // device_write: link, I/O time-out, lock time-out, flags (END), data.
        Begin(kDeviceWrite);
        Put(m_link);
        Put(kTimeoutMs);
        Put(0);
        Put(kFlagEnd);
        PutOpaque(command.data(), command.size());
        if (!Call() || Result(0) != 0) return false;
        reply.resize(size);
        for (size_t got = 0;;) {
            // device_read: link, request size, I/O time-out, lock time-out, flags, termination character.
            Begin(kDeviceRead);
            Put(m_link);
            Put(static_cast<uint32_t>(size - got));
            Put(kTimeoutMs);
            Put(0);
            Put(0);
            Put(0);
            if (!Call() || Result(0) != 0) return false;
            const uint32_t reason = Result(1);
            const uint32_t length = Result(2);
            if (length > size - got || m_in.size() < kResults + 12 + length) return false;
            std::memcpy(reply.data() + got, m_in.data() + kResults + 12, length);
            got += length;
            if (reason & kReasonEnd) return got == size;
        }
    }

    bool ok = false;

private:
    static constexpr uint32_t kCreateLink = 10, kDeviceWrite = 11, kDeviceRead = 12;
    static constexpr uint32_t kFlagEnd = 8, kReasonEnd = 4, kTimeoutMs = 10000;
    // A reply's words before its results: xid, REPLY, accepted, null verifier (flavour, length), SUCCESS.
    static constexpr size_t kResults = 24;

    void Put(uint32_t word)
    {
        word = htonl(word);
        m_out.append(reinterpret_cast<const char*>(&word), 4);
    }
    void PutOpaque(const char* data, size_t size)
    {
        Put(static_cast<uint32_t>(size));
        m_out.append(data, size).append((4 - size % 4) % 4, '\0');
    }
    // Room for the record mark, then the call header: xid, CALL, RPC version 2, DEVICE_CORE
    // version 1, the procedure, null credentials and verifier.
    void Begin(uint32_t procedure)
    {
        m_out.clear();
        for (uint32_t word : {0u, ++m_xid, 0u, 2u, 0x0607AFu, 1u, procedure, 0u, 0u, 0u, 0u}) Put(word);
    }
    uint32_t Word(size_t at) const
    {
        uint32_t word;
        std::memcpy(&word, m_in.data() + at, 4);
        return ntohl(word);
    }
    uint32_t Result(size_t k) const { return m_in.size() >= kResults + 4 * (k + 1) ? Word(kResults + 4 * k) : ~0u; }
    bool Call()
    {
        const uint32_t mark = htonl(0x80000000u | static_cast<uint32_t>(m_out.size() - 4));
        std::memcpy(m_out.data(), &mark, 4);
        if (::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m_out.size())) return false;
        uint32_t header = 0;
        if (!ReceiveAll(m_fd, &header, 4)) return false;
        header = ntohl(header);
        // The simulated instrument sends each reply as one fragment.
        if (!(header & 0x80000000u)) return false;
        m_in.resize(header & 0x7FFFFFFFu);
        return ReceiveAll(m_fd, m_in.data(), m_in.size()) && m_in.size() >= kResults && Word(0) == m_xid &&
               Word(20) == 0;
    }

    int m_fd;
    uint32_t m_xid = 0;
    uint32_t m_link = 0;
    std::string m_out;
    std::string m_in;
};

}  // namespace benchsides
