#pragma once
// One open VISA resource: its transport, the session's settings (time-out, termination character,
// END) and the attribute table over both. The COM session objects wrap it; every failing call
// leaves its reason in Why() for the thread's error description.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/visa/visaattribute.h"
#include "platform/visa/visalocks.h"
#include "platform/visa/visaresourcename.h"
#include "platform/visa/visatransport.h"
#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

class Vxi11Transport;
struct AttributeRow;

// Bit values, so attribute rows can name several kinds.
enum class SessionKind : uint8_t { Socket = 1, Instr = 2, Serial = 4 };

class Session {
public:
    // Opens a resource by name. USB and GPIB resources, and kinds this library does not carry,
    // are refused with a status and the reason in `why`.
    static std::unique_ptr<Session> Open(std::string_view resourceName, uint32_t timeoutMs, ViStatus& status,
                                         std::string& why);
    ~Session();
#ifdef TDC_TEST_HOOKS
    // Test builds only: where Open looks for usbtmc device nodes ("/dev") and which linux-gpib
    // library it loads ("libgpib.so.0"); tests point them at what a machine has or lacks.
    static void SetDeviceProbesForTesting(std::string usbtmcDirectory, std::string gpibLibrary);
    // Test builds only: Open asks `supplier` first for the transport of a raw socket or serial
    // resource (a model of an instrument, say); one that returns null leaves the name to the real
    // transports. The session's kind still comes from the name. An empty function removes it.
    using TransportSupplier = std::function<std::unique_ptr<Transport>(const ResourceName&)>;
    static void SetTransportSupplierForTesting(TransportSupplier supplier);
#endif
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SessionKind Kind() const { return m_kind; }
    const ResourceName& Name() const { return m_name; }
    const std::string& CanonicalName() const { return m_canonical; }
    bool IsOpen() const { return m_transport != nullptr; }
    const std::string& Why() const { return m_why; }

    // The deadline of a transfer that the session's own time-out bounds, from now.
    IoDeadline TimeoutFromNow() const;
    // Reads at most `max` bytes by the deadline: VI_SUCCESS at END, VI_SUCCESS_TERM_CHAR at the
    // termination character, VI_SUCCESS_MAX_CNT when `max` bytes came first.
    ViStatus Read(size_t max, std::string& data, const IoDeadline& deadline);
    ViStatus Read(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline);
    ViStatus Write(std::string_view data, size_t& written, const IoDeadline& deadline);
    // Reads of `chunk` bytes, each as Read into `buffer` where the bytes before it ended, while each
    // ends at its count, `more` (given the read's status and bytes) asks for the next, and `max`
    // has room: a long message is received straight into `buffer`, where each read takes its
    // bytes. Returns the last read's status; `count` is the bytes of all of them.
    using ChunkTaken = std::function<bool(ViStatus status, const uint8_t* bytes, size_t count)>;
    ViStatus ReadChunks(uint8_t* buffer, size_t max, size_t chunk, size_t& count, const IoDeadline& deadline,
                        const ChunkTaken& more);
    // The same by the session's own time-out, as VISA-COM's transfers go.
    ViStatus Read(size_t max, std::string& data) { return Read(max, data, TimeoutFromNow()); }
    ViStatus Read(uint8_t* buffer, size_t max, size_t& count) { return Read(buffer, max, count, TimeoutFromNow()); }
    ViStatus Write(std::string_view data, size_t& written) { return Write(data, written, TimeoutFromNow()); }
    ViStatus Clear();
    // A device clear by the deadline, of a call that clears before its command.
    ViStatus Clear(const IoDeadline& deadline);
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
    Transport& Io() const { return *m_transport; }
    Vxi11Transport* Vxi11() const;
    ViStatus Fail(ViStatus status, std::string why);
    // Fails with the transport's own reason.
    ViStatus TransportResult(ViStatus status);

private:
    Session() = default;
    ViStatus FindAttribute(uint32_t id, const AttributeRow*& found);
    // VI_ERROR_INV_OBJECT once closed; VI_ERROR_RSRC_LOCKED while another session holds a lock.
    ViStatus CheckReady();
    // One read by the deadline, in steps the transport takes.
    ViStatus ReadInto(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline);

    SessionKind m_kind = SessionKind::Socket;
    ResourceName m_name;
    std::string m_canonical;
    std::shared_ptr<ResourceLock> m_lock;  // the resource's locks, shared with its other sessions
    std::string m_address;
    std::unique_ptr<Transport> m_transport;
    Settings m_settings;
    int m_vxi11LockDepth = 0;
    std::string m_why;
};

}  // namespace visa

TDC_PLATFORM_INSIDE_END
