#pragma once
// One open VISA resource: its transport, the session's settings (time-out, termination character,
// END) and the attribute table over both. The COM session objects wrap it; every failing call
// leaves its reason in Why() for the thread's error description.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/visa/visalocks.h"
#include "platform/visa/visaresourcename.h"
#include "platform/visa/visatransport.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

namespace visa {

class SocketTransport;
class SerialTransport;
class Vxi11Transport;
struct AttributeRow;

// Bit values, so attribute rows can name several kinds.
enum class SessionKind : uint8_t { Socket = 1, Instr = 2, Serial = 4 };

enum class AttrType : uint8_t { Bool, UInt8, Int16, UInt16, Int32, UInt32, UInt64, String };

// An attribute's value: numbers (booleans as 0 or 1) in `number`, strings in `text`.
struct AttrValue {
    int64_t number = 0;
    std::string text;
};

constexpr uint32_t VI_ATTR_TMO_VALUE = 0x3FFF001A;
constexpr uint32_t VI_ATTR_TERMCHAR = 0x3FFF0018;
constexpr uint32_t VI_ATTR_TERMCHAR_EN = 0x3FFF0038;
constexpr uint32_t VI_ATTR_SEND_END_EN = 0x3FFF0016;
constexpr uint32_t VI_ATTR_IO_PROT = 0x3FFF001C;
constexpr uint32_t VI_ATTR_MAX_QUEUE_LENGTH = 0x3FFF0005;
constexpr uint32_t VI_ATTR_RSRC_CLASS = 0xBFFF0001;
constexpr uint32_t VI_ATTR_RSRC_NAME = 0xBFFF0002;
constexpr uint32_t VI_ATTR_RSRC_MANF_NAME = 0xBFFF0174;
constexpr uint32_t VI_ATTR_RSRC_MANF_ID = 0x3FFF0175;
constexpr uint32_t VI_ATTR_INTF_TYPE = 0x3FFF0171;
constexpr uint32_t VI_ATTR_INTF_NUM = 0x3FFF0176;
constexpr uint32_t VI_ATTR_TCPIP_ADDR = 0xBFFF0195;
constexpr uint32_t VI_ATTR_TCPIP_HOSTNAME = 0xBFFF0196;
constexpr uint32_t VI_ATTR_TCPIP_PORT = 0x3FFF0197;
constexpr uint32_t VI_ATTR_TCPIP_DEVICE_NAME = 0xBFFF0199;
constexpr uint32_t VI_ATTR_TCPIP_NODELAY = 0x3FFF019A;
constexpr uint32_t VI_ATTR_TCPIP_KEEPALIVE = 0x3FFF019B;
constexpr uint32_t VI_ATTR_ASRL_BAUD = 0x3FFF0021;
constexpr uint32_t VI_ATTR_ASRL_DATA_BITS = 0x3FFF0022;
constexpr uint32_t VI_ATTR_ASRL_PARITY = 0x3FFF0023;
constexpr uint32_t VI_ATTR_ASRL_STOP_BITS = 0x3FFF0024;
constexpr uint32_t VI_ATTR_ASRL_FLOW_CNTRL = 0x3FFF0025;
constexpr uint32_t VI_ATTR_ASRL_AVAIL_NUM = 0x3FFF00AC;
constexpr uint32_t VI_ATTR_ASRL_CTS_STATE = 0x3FFF00AE;
constexpr uint32_t VI_ATTR_ASRL_DCD_STATE = 0x3FFF00AF;
constexpr uint32_t VI_ATTR_ASRL_DSR_STATE = 0x3FFF00B1;
constexpr uint32_t VI_ATTR_ASRL_DTR_STATE = 0x3FFF00B2;
constexpr uint32_t VI_ATTR_ASRL_END_IN = 0x3FFF00B3;
constexpr uint32_t VI_ATTR_ASRL_END_OUT = 0x3FFF00B4;
constexpr uint32_t VI_ATTR_ASRL_REPLACE_CHAR = 0x3FFF00BE;
constexpr uint32_t VI_ATTR_ASRL_RI_STATE = 0x3FFF00BF;
constexpr uint32_t VI_ATTR_ASRL_RTS_STATE = 0x3FFF00C0;
constexpr uint32_t VI_ATTR_ASRL_XON_CHAR = 0x3FFF00C1;
constexpr uint32_t VI_ATTR_ASRL_XOFF_CHAR = 0x3FFF00C2;

// What this library calls itself in VI_ATTR_RSRC_MANF_NAME / _ID.
constexpr const char* kVisaManufacturerName = "Tavrolen VISA-COM for Linux";
constexpr int16_t kVisaManufacturerId = 0x3FFF;

class Session {
public:
    // Opens a resource by name. USB and GPIB resources, and kinds this library does not carry,
    // are refused with a status and the reason in `why`.
    static std::unique_ptr<Session> Open(std::string_view resourceName, uint32_t timeoutMs, ViStatus& status,
                                         std::string& why);
    ~Session();
    // Where Open looks for usbtmc device nodes ("/dev") and which linux-gpib library it loads
    // ("libgpib.so.0"); tests point them at what a machine has or lacks.
    static void SetDeviceProbesForTesting(std::string usbtmcDirectory, std::string gpibLibrary);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SessionKind Kind() const { return m_kind; }
    const ResourceName& Name() const { return m_name; }
    const std::string& CanonicalName() const { return m_canonical; }
    bool IsOpen() const { return m_transport != nullptr; }
    const std::string& Why() const { return m_why; }

    // Reads at most `max` bytes: VI_SUCCESS at END, VI_SUCCESS_TERM_CHAR at the termination
    // character, VI_SUCCESS_MAX_CNT when `max` bytes came first.
    ViStatus Read(size_t max, std::string& data);
    ViStatus Read(uint8_t* buffer, size_t max, size_t& count);
    ViStatus Write(std::string_view data, size_t& written);
    ViStatus Clear();
    ViStatus ReadStatusByte(uint16_t& stb);
    ViStatus AssertTrigger(int32_t visaProtocol);
    ViStatus Lock(LockKind kind, uint32_t timeoutMs, const std::string& requestedKey, std::string& accessKey);
    ViStatus Unlock();
    LockKind HeldLock() const;
    // Buffers of a serial line or socket (VISA's IO_IN_BUF / IO_OUT_BUF mask).
    ViStatus Flush(int32_t mask, bool discard);
    ViStatus SetBufferSize(int32_t mask, int32_t size);
    void Close();

    // VI_ERROR_NSUP_ATTR for an attribute this kind of session does not have.
    ViStatus AttributeType(uint32_t id, AttrType& type);
    ViStatus GetAttribute(uint32_t id, AttrValue& value);
    // The value and its type in one look at the table (a count of bytes is asked before commands).
    ViStatus GetAttribute(uint32_t id, AttrValue& value, AttrType& type);
    ViStatus SetAttribute(uint32_t id, const AttrValue& value);

    // What the attribute table keeps for the session itself.
    struct Settings {
        uint32_t timeoutMs = 2000;
        uint8_t termChar = '\n';
        bool termCharEnabled = false;
        bool sendEnd = true;
        uint32_t maxQueueLength = 50;
        bool dmaAllowed = false;
        bool fileAppend = false;
        uint8_t replaceChar = 0;
    };
    Settings& Config() { return m_settings; }
    const std::string& Address() const { return m_address; }
    SocketTransport* Socket() const;
    SerialTransport* Serial() const;
    Vxi11Transport* Vxi11() const;
    ViStatus Fail(ViStatus status, std::string why);
    // Fails with the transport's own reason.
    ViStatus TransportResult(ViStatus status);

private:
    Session() = default;
    ViStatus FindAttribute(uint32_t id, const AttributeRow*& found);
    // VI_ERROR_INV_OBJECT once closed; VI_ERROR_RSRC_LOCKED while another session holds a lock.
    ViStatus CheckReady();
    // One read under the time-out that began at `start`, in steps the transport takes.
    ViStatus ReadInto(uint8_t* buffer, size_t max, size_t& count, TransportClock::time_point start);

    SessionKind m_kind = SessionKind::Socket;
    ResourceName m_name;
    std::string m_canonical;
    std::string m_lockKey;  // the name under which locks are kept
    std::string m_address;
    std::unique_ptr<Transport> m_transport;
    Settings m_settings;
    int m_vxi11LockDepth = 0;
    std::string m_why;
};

}  // namespace visa

TDC_PLATFORM_API_END
