#pragma once
// The transport of a model line: a StreamTransport, so that the real framing and read code runs,
// whose bytes arrive on a socket pair. The instrument's due bytes are written into the far end as
// virtual time reaches them, so that the count of bytes waiting is the kernel's, as on a socket.
#include <string>

#include "platform/visa/streamtransport.h"
#include "tests/instrument/model/modelline.h"

namespace tdcmodel {

using visa::ViStatus;

class ModelTransport : public visa::StreamTransport {
public:
    explicit ModelTransport(ModelLine& line);
    ~ModelTransport() override;

    ViStatus Write(const uint8_t* data, size_t size, bool end, size_t& written, const IoDeadline& deadline) override;
    // As a raw socket's: a clear cannot reach the instrument, so it drops what has arrived.
    ViStatus Clear(uint32_t timeoutMs) override;
    void DiscardInput() override;
    void Close() override;
    // The instrument's bytes due by now, into the far end as far as it takes them.
    void Deliver() { Pump(); }

protected:
    ViStatus ReceiveSome(uint8_t* into, size_t room, const IoDeadline& deadline, int waitMs, size_t& got) override;
    bool IsOpen() const override { return m_near >= 0; }
    int Descriptor() const override { return m_near; }

private:
    // The instrument's bytes due by now, into the far end as far as it takes them.
    void Pump();
    // One receive without waiting: bytes, 0 for none.
    size_t ReceiveArrived(uint8_t* into, size_t room);
    void DropArrived();

    ModelLine& m_line;
    int m_near = -1;
    int m_far = -1;
    std::string m_unsent;  // due bytes the far end did not take yet
};

}  // namespace tdcmodel
