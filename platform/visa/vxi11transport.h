#pragma once
// TCPIP INSTR resources: the VXI-11 instrument protocol over ONC RPC. The core channel's port
// comes from the host's portmapper; a link to the named device ("inst0" by default) lives as
// long as the session.
#include <memory>
#include <string>

#include "platform/visa/visatransport.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

namespace visa {

// The VXI-11 error codes in words, and the VISA status each stands for.
ViStatus VisaStatusFromVxi11(long error, std::string& why);

class Vxi11Transport : public Transport {
public:
    static std::unique_ptr<Vxi11Transport> Open(const std::string& host, const std::string& device, uint32_t timeoutMs,
                                                ViStatus& status, std::string& why);
    ~Vxi11Transport() override;

    ViStatus Write(const uint8_t* data, size_t size, bool end, size_t& written, uint32_t timeoutMs) override;
    ViStatus Read(uint8_t* buffer, size_t max, size_t& count, uint32_t timeoutMs, const ReadEnd& end) override;
    ViStatus Clear(uint32_t timeoutMs) override;
    ViStatus ReadStatusByte(uint16_t& stb, uint32_t timeoutMs) override;
    ViStatus AssertTrigger(uint32_t timeoutMs) override;
    ViStatus Lock(uint32_t timeoutMs);
    ViStatus Unlock();
    void Close() override;

    uint32_t MaxRecvSize() const { return m_maxRecvSize; }
    // Options of the core channel's TCP connection.
    ViStatus SetNoDelay(bool on);
    ViStatus SetKeepAlive(bool on);
    bool NoDelay() const { return m_noDelay; }
    bool KeepAlive() const { return m_keepAlive; }

    // Tests run their own portmapper on a loopback port; 0 restores the standard port 111.
    static void SetPortmapperPortForTesting(uint16_t port);

private:
    Vxi11Transport() = default;
    ViStatus CallForError(unsigned long proc, void* encode, const void* args, uint32_t timeoutMs);
    ViStatus Call(unsigned long proc, void* encode, const void* args, void* decode, void* result, uint32_t ioTimeoutMs);

    void* m_client = nullptr;  // the RPC library's CLIENT
    int m_fd = -1;
    long m_link = 0;
    uint32_t m_maxRecvSize = 1024;
    bool m_noDelay = false;
    bool m_keepAlive = false;
    std::string m_host;
};

}  // namespace visa

TDC_PLATFORM_API_END
