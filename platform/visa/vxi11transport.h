#pragma once
// TCPIP INSTR resources: the VXI-11 instrument protocol over ONC RPC. The core channel's port
// comes from the host's portmapper; a link to the named device ("inst0" by default) lives as
// long as the session. Every operation runs under one deadline, its RPC calls included: each call
// gives the device what is left of it as its io_timeout and takes no reply that comes after it.
// Bytes a device sends beyond what a read asked for wait here for the next read.
#include <chrono>
#include <memory>
#include <string>

#include "platform/tdcplatforminside.h"
#include "platform/visa/visatransport.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

class RpcClient;

// The VXI-11 error codes in words, and the VISA status each stands for.
ViStatus VisaStatusFromVxi11(long error, std::string& why);

class Vxi11Transport : public Transport {
public:
    // How long past its deadline an operation may last, beside the system's lateness in waking a
    // thread: a call that finds nothing left of its time-out (a time-out of 0) asks the device to
    // answer at once, and the answer gets this long to cross the link. Every other call waits for
    // its reply until the deadline and no longer, since the device was given what was left of it.
    static constexpr std::chrono::milliseconds kDeadlineSlack{10};

    static std::unique_ptr<Vxi11Transport> Open(const std::string& host, const std::string& device, uint32_t timeoutMs,
                                                ViStatus& status, std::string& why);
    ~Vxi11Transport() override;

    ViStatus Write(const uint8_t* data, size_t size, bool end, size_t& written, const IoDeadline& deadline) override;
    ViStatus Read(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline, const ReadEnd& end) override;
    ViStatus Clear(uint32_t timeoutMs) override;
    ViStatus ClearBy(const IoDeadline& deadline) override;
    ViStatus ReadStatusByte(uint16_t& stb, uint32_t timeoutMs) override;
    ViStatus AssertTrigger(uint32_t timeoutMs) override;
    void DiscardInput() override;
    // The device waits up to lockTimeoutMs for the lock; the link's own I/O, its answer's coming
    // back included, has ioTimeoutMs on top, as a lock's wait is no I/O time-out.
    ViStatus Lock(uint32_t lockTimeoutMs, uint32_t ioTimeoutMs);
    ViStatus Unlock();
    void Close() override;

    uint32_t MaxRecvSize() const { return m_maxRecvSize; }
    // The numeric address of the instrument.
    std::string PeerAddress() const;
    // The core channel's TCP connection sends small messages at once (on) or gathers them.
    ViStatus SetNoDelay(bool on);
    ViStatus GetAttribute(uint32_t id, AttrValue& value) override;
    ViStatus SetAttribute(uint32_t id, const AttrValue& value) override;

#ifdef TDC_TEST_HOOKS
    // Test builds only: tests run their own portmapper on a loopback port; 0 restores port 111.
    static void SetPortmapperPortForTesting(uint16_t port);
#endif

private:
    Vxi11Transport();
    // One RPC call whose reply must have come by `replyBy`.
    ViStatus Call(unsigned long proc, void* encode, const void* args, void* decode, void* result,
                  const IoDeadline& replyBy);
    ViStatus CallForError(unsigned long proc, void* encode, const void* args, const IoDeadline& replyBy);
    // Copies held bytes into storage of their own before another call reuses the reply buffer.
    void KeepHeldBytes();

    std::unique_ptr<RpcClient> m_rpc;
    long m_link = 0;
    bool m_linked = false;
    uint32_t m_maxRecvSize = 1024;
    std::string m_host;
    // Bytes of the device's last reply not yet handed out, and that reply's reason bits.
    const uint8_t* m_held = nullptr;
    size_t m_heldSize = 0;
    long m_heldReason = 0;
    std::string m_heldCopy;
    // What a read asks of the device grows while one long message streams in.
    size_t m_nextRequest = 0;
};

}  // namespace visa

TDC_PLATFORM_INSIDE_END
