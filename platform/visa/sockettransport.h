#pragma once
// TCPIP SOCKET resources: a plain TCP connection. A raw socket has no END, so a read whose
// termination character is off ends where a reply plainly ends: at the first termination
// character outside an IEEE 488.2 definite-length block, or, when the bytes stop arriving without
// one, after a short grace interval. Bytes past that end stay for the next read.
#include <chrono>
#include <memory>
#include <string>

#include "platform/visa/visatransport.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

namespace visa {

class SocketTransport : public Transport {
public:
    // Connects within timeoutMs; on failure returns null and sets `status` and `why`.
    static std::unique_ptr<SocketTransport> Connect(const std::string& host, uint16_t port, uint32_t timeoutMs,
                                                    ViStatus& status, std::string& why);
    ~SocketTransport() override;

    ViStatus Write(const uint8_t* data, size_t size, bool end, size_t& written, uint32_t timeoutMs) override;
    ViStatus Read(uint8_t* buffer, size_t max, size_t& count, uint32_t timeoutMs, const ReadEnd& end) override;
    ViStatus Clear(uint32_t timeoutMs) override;
    void Close() override;
    void DiscardInput() override;

    ViStatus SetNoDelay(bool on);
    ViStatus SetKeepAlive(bool on);
    bool NoDelay() const { return m_noDelay; }
    bool KeepAlive() const { return m_keepAlive; }
    // How long a read without a terminator at the end of its bytes waits for more.
    void SetGraceInterval(std::chrono::milliseconds grace) { m_grace = grace; }

private:
    explicit SocketTransport(int fd) : m_fd(fd) {}
    // Receives what arrives within waitMs (0: only what is already here). False when the peer closed.
    bool Receive(int waitMs, ViStatus& status);
    // Length of the first complete message in m_pending, or 0; `inBlock` tells that the bytes end
    // inside a definite-length block, which only the time-out may cut short.
    size_t MessageLength(uint8_t termChar, bool& inBlock) const;
    // Drops every byte received so far, held here or waiting in the kernel, without waiting for more.
    void DropReceived();
    ViStatus Take(uint8_t* buffer, size_t max, size_t length, size_t& count, ViStatus endStatus);

    int m_fd = -1;
    bool m_peerClosed = false;
    bool m_noDelay = true;
    bool m_keepAlive = false;
    std::chrono::milliseconds m_grace{100};
    std::string m_pending;
};

}  // namespace visa

TDC_PLATFORM_API_END
