#pragma once
// ASRL resources: a serial line through termios in raw mode, used exclusively. The line settings
// follow VISA's serial attributes. With the termination character switched off, a read ends where
// EndIn says: at the termination character outside a definite-length block (the message framer),
// or only at the count or the time-out. A line that hangs up is connection-lost at once.
#include <memory>
#include <string>

#include "platform/visa/streamtransport.h"
#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

// VI_ASRL_* values.
enum class SerialEnd : int16_t { None = 0, LastBit = 1, TermChar = 2, Break = 3 };
enum class SerialParity : int16_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
constexpr int16_t kStopBitsOne = 10, kStopBitsOneAndHalf = 15, kStopBitsTwo = 20;
constexpr int16_t kFlowNone = 0, kFlowXonXoff = 1, kFlowRtsCts = 2, kFlowDtrDsr = 4;

struct SerialSettings {
    int32_t baudRate = 9600;
    int16_t dataBits = 8;
    SerialParity parity = SerialParity::None;
    int16_t stopBits = kStopBitsOne;
    int16_t flowControl = kFlowNone;
    SerialEnd endIn = SerialEnd::TermChar;
    SerialEnd endOut = SerialEnd::None;
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
};

class SerialTransport : public StreamTransport {
public:
    // "ASRLn" is the n-th port, /dev/ttyS(n-1); a device path is used as it stands.
    static std::string DevicePathFor(int16_t board, const std::string& devicePath);
    static std::unique_ptr<SerialTransport> Open(const std::string& path, ViStatus& status, std::string& why);
    ~SerialTransport() override;

    ViStatus Write(const uint8_t* data, size_t size, bool end, size_t& written, const IoDeadline& deadline) override;
    ViStatus Clear(uint32_t timeoutMs) override;
    void Close() override;
    void DiscardInput() override;
    ViStatus FlushOutput(bool discard) override;

    const SerialSettings& Settings() const { return m_settings; }
    // Applies the whole set to the line; on refusal the line and the stored settings stay as they were.
    ViStatus Apply(const SerialSettings& settings);
    int Descriptor() const override { return m_fd; }
    // The line settings (each change applied to the line as a whole set, so a refused value
    // changes nothing) and the modem lines.
    ViStatus GetAttribute(uint32_t id, AttrValue& value) override;
    ViStatus SetAttribute(uint32_t id, const AttrValue& value) override;

protected:
    EndOfRead EndRuleFor(const ReadEnd& end) const override;
    ViStatus ReceiveSome(uint8_t* into, size_t room, const IoDeadline& deadline, int waitMs, size_t& got) override;
    bool IsOpen() const override { return m_fd >= 0; }

private:
    explicit SerialTransport(int fd) : m_fd(fd) {}

    int m_fd = -1;
    SerialSettings m_settings;
};

}  // namespace visa

TDC_PLATFORM_INSIDE_END
