#pragma once
// ASRL resources: a serial line through termios in raw mode, used exclusively. The line settings
// follow VISA's serial attributes; a read ends at the termination character when EndIn says so.
#include <memory>
#include <string>

#include "platform/visa/visatransport.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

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

class SerialTransport : public Transport {
public:
    // "ASRLn" is the n-th port, /dev/ttyS(n-1); a device path is used as it stands.
    static std::string DevicePathFor(int16_t board, const std::string& devicePath);
    static std::unique_ptr<SerialTransport> Open(const std::string& path, ViStatus& status, std::string& why);
    ~SerialTransport() override;

    ViStatus Write(const uint8_t* data, size_t size, bool end, size_t& written, uint32_t timeoutMs) override;
    ViStatus Read(uint8_t* buffer, size_t max, size_t& count, uint32_t timeoutMs, const ReadEnd& end) override;
    ViStatus Clear(uint32_t timeoutMs) override;
    void Close() override;
    void DiscardInput() override;
    ViStatus FlushOutput(bool discard) override;

    const SerialSettings& Settings() const { return m_settings; }
    // Applies the whole set to the line; on refusal the line and the stored settings stay as they were.
    ViStatus Apply(const SerialSettings& settings);
    ViStatus BytesAvailable(int32_t& count);
    int Descriptor() const { return m_fd; }

private:
    explicit SerialTransport(int fd) : m_fd(fd) {}
    ViStatus Take(uint8_t* buffer, size_t length, size_t& count, ViStatus status);

    int m_fd = -1;
    std::string m_pending;  // bytes read from the line past the end of the last read
    SerialSettings m_settings;
};

}  // namespace visa

TDC_PLATFORM_API_END
