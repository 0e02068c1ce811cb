#pragma once
// TCPIP SOCKET resources: a plain TCP connection. A raw socket has no END: with the termination
// character switched off a read ends where the message framer says the reply ends (at the
// termination character outside a definite-length block), never on a pause in the data.
#include <memory>
#include <string>

#include "platform/tdcplatforminside.h"
#include "platform/visa/streamtransport.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

class SocketTransport : public StreamTransport {
public:
    // Connects within timeoutMs; on failure returns null and sets `status` and `why`.
    static std::unique_ptr<SocketTransport> Connect(const std::string& host, uint16_t port, uint32_t timeoutMs,
                                                    ViStatus& status, std::string& why);
    ~SocketTransport() override;

    ViStatus Write(const uint8_t* data, size_t size, bool end, size_t& written, const IoDeadline& deadline) override;
    ViStatus Clear(uint32_t timeoutMs) override;
    void Close() override;
    void DiscardInput() override;

    // The numeric address the connection reached.
    std::string PeerAddress() const;
    ViStatus SetNoDelay(bool on);
    ViStatus GetAttribute(uint32_t id, AttrValue& value) override;
    ViStatus SetAttribute(uint32_t id, const AttrValue& value) override;

protected:
    ViStatus ReceiveSome(uint8_t* into, size_t room, const IoDeadline& deadline, int waitMs, size_t& got) override;
    bool IsOpen() const override { return m_fd >= 0; }
    int Descriptor() const override { return m_fd; }

private:
    explicit SocketTransport(int fd) : m_fd(fd) {}
    // Drops every byte received so far, held here or waiting in the kernel, without waiting for more.
    void DropReceived();

    int m_fd = -1;
    bool m_peerClosed = false;
    // The last receive filled its room: more is probably waiting, so try before polling.
    bool m_streaming = false;
    int m_socketTimeoutMs = -2;  // the receive time-out the socket has, -2 before one is set
};

}  // namespace visa

TDC_PLATFORM_INSIDE_END
