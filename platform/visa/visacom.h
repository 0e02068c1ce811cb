#pragma once
// The VISA-COM interfaces, with their published IIDs and members in virtual-table order, and the
// classes of the resource manager and the formatted I/O component. The resource manager's classes
// enter the process's class table through RegisterVisaComClasses (visaresourcemanager.h).
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
#include "platform/tdcplatformapi.h"
#include "platform/visa/iodeadline.h"

TDC_PLATFORM_API_BEGIN

#define TDC_VISACOM_IID(n) "{DB8CBF" n "-D6D3-11D4-AA51-00A024EE30BD}"

enum AccessMode : LONG { NO_LOCK = 0, EXCLUSIVE_LOCK = 1, SHARED_LOCK = 2, LOAD_CONFIG = 4 };
enum IOProtocol : LONG {
    PROT_NORMAL = 1, PROT_FDC = 2, PROT_HS488 = 3, PROT_4882_STRS = 4, PROT_USBTMC_VENDOR = 5
};
enum TriggerProtocol : LONG { TRIG_PROT_DEFAULT = 0, TRIG_PROT_ON = 1, TRIG_PROT_OFF = 2, TRIG_PROT_SYNC = 5 };
enum BufferMask : LONG { IO_IN_BUF = 0x10, IO_OUT_BUF = 0x20, IO_IN_AND_OUT_BUFS = 0x30 };
enum LineState : LONG { LINE_UNASSERTED = 0, LINE_ASSERTED = 1, LINE_UNKNOWN = -1 };
enum SerialParity : LONG {
    ASRL_PAR_NONE = 0, ASRL_PAR_ODD = 1, ASRL_PAR_EVEN = 2, ASRL_PAR_MARK = 3, ASRL_PAR_SPACE = 4
};
enum SerialStopBits : LONG { ASRL_STOP_ONE = 10, ASRL_STOP_ONE5 = 15, ASRL_STOP_TWO = 20 };
enum SerialFlowControl : LONG {
    ASRL_FLOW_NONE = 0, ASRL_FLOW_XON_XOFF = 1, ASRL_FLOW_RTS_CTS = 2, ASRL_FLOW_DTR_DSR = 4
};
enum SerialEndConst : LONG { ASRL_END_NONE = 0, ASRL_END_LAST_BIT = 1, ASRL_END_TERMCHAR = 2, ASRL_END_BREAK = 3 };
enum EventType : LONG {};
enum EventMechanism : LONG {};
enum DataWidth : LONG { WIDTH_8 = 1, WIDTH_16 = 2, WIDTH_32 = 4 };

// Produced by event operations that this library refuses; only passed through as pointers.
struct IEvent;
struct IEventHandler;

struct IVisaSession : IUnknown {
    virtual HRESULT get_ComponentVersion(LONG* pVal) = 0;
    virtual HRESULT get_SpecVersion(LONG* pVal) = 0;
    virtual HRESULT get_HardwareInterfaceName(BSTR* pVal) = 0;
    virtual HRESULT get_HardwareInterfaceNumber(SHORT* pVal) = 0;
    virtual HRESULT get_HardwareInterfaceType(SHORT* pVal) = 0;
    virtual HRESULT get_LockState(AccessMode* pVal) = 0;
    virtual HRESULT get_OptionString(BSTR* pVal) = 0;
    virtual HRESULT get_ProgID(BSTR* pVal) = 0;
    virtual HRESULT get_ResourceName(BSTR* pVal) = 0;
    virtual HRESULT get_ResourceClass(BSTR* pVal) = 0;  // "INSTR", "SOCKET"
    virtual HRESULT get_ResourceManufacturerID(SHORT* pVal) = 0;
    virtual HRESULT get_ResourceManufacturerName(BSTR* pVal) = 0;
    virtual HRESULT get_Timeout(LONG* pVal) = 0;
    virtual HRESULT put_Timeout(LONG val) = 0;
    virtual HRESULT get_LastStatus(HRESULT* pVal) = 0;
    virtual HRESULT GetAttribute(LONG attribute, VARIANT* pValue) = 0;
    virtual HRESULT SetAttribute(LONG attribute, VARIANT value) = 0;
    virtual HRESULT LockRsrc(AccessMode type, LONG lockTimeout, BSTR requestedKey, BSTR* accessKey) = 0;
    virtual HRESULT UnlockRsrc() = 0;
    virtual HRESULT Init(BSTR resourceName, AccessMode mode, LONG initTimeout, BSTR optionString) = 0;
    virtual HRESULT Close() = 0;

protected:
    ~IVisaSession() = default;
};

struct IResourceManager : IUnknown {
    virtual HRESULT get_SoftwareManufacturerName(BSTR* pVal) = 0;
    virtual HRESULT get_SoftwareManufacturerID(SHORT* pVal) = 0;
    virtual HRESULT get_Description(BSTR* pVal) = 0;
    virtual HRESULT get_ComponentVersion(LONG* pVal) = 0;
    virtual HRESULT get_ProgID(BSTR* pVal) = 0;
    virtual HRESULT get_SpecVersion(LONG* pVal) = 0;
    virtual HRESULT FindRsrc(BSTR expr, SAFEARRAY** ppsaList) = 0;
    virtual HRESULT Open(BSTR resourceName, AccessMode mode, LONG openTimeout, BSTR optionString,
                         IVisaSession** vi) = 0;
    virtual HRESULT ParseRsrc(BSTR resourceName, SHORT* pInterfaceType, SHORT* pInterfaceNumber,
                              BSTR* pSessionType) = 0;

protected:
    ~IResourceManager() = default;
};

struct IBaseMessage : IVisaSession {
    virtual HRESULT get_IOProtocol(IOProtocol* pVal) = 0;
    virtual HRESULT put_IOProtocol(IOProtocol val) = 0;
    virtual HRESULT get_SendEndEnabled(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_SendEndEnabled(VARIANT_BOOL val) = 0;
    virtual HRESULT get_TerminationCharacter(BYTE* pVal) = 0;
    virtual HRESULT put_TerminationCharacter(BYTE val) = 0;
    virtual HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL val) = 0;
    virtual HRESULT AssertTrigger(TriggerProtocol protocol) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT ReadSTB(SHORT* pStatusByte) = 0;

protected:
    ~IBaseMessage() = default;
};

// Reads end with S_OK at END, 0x00040005 at the termination character and 0x00040006 when the
// count was reached first.
struct IMessage : IBaseMessage {
    virtual HRESULT Read(LONG count, SAFEARRAY** pBuffer) = 0;
    virtual HRESULT ReadString(LONG count, BSTR* pBuffer) = 0;
    virtual HRESULT Write(SAFEARRAY** buffer, LONG count, LONG* pRetCount) = 0;
    virtual HRESULT WriteString(BSTR buffer, LONG* pRetCount) = 0;

protected:
    ~IMessage() = default;
};

// This library's own addition to its message sessions, for clients in the same process: the
// transfers of IMessage with the caller's memory in place of an array, so that bytes move once,
// and these and the device clear with the caller's deadline in place of the session's Timeout, so
// that the transfers of one call of the caller share one deadline (IoDeadline::Never() waits for
// ever). Each keeps IMessage's statuses, LastStatus and error object; *pActual (null allowed) is the
// count of bytes that arrived or went, also when the transfer failed.
struct IChunkSink;
struct IMessageInPlace : IUnknown {
    virtual HRESULT ReadInto(BYTE* pBuffer, LONG count, LONG* pActual, const IoDeadline& deadline) = 0;
    // ReadInto of `chunk` bytes (positive), again and again, each where the bytes of the one before
    // ended in the `count` bytes at pBuffer, while each ends at its count, the sink asks for the
    // next and the room holds more; the last may be shorter. Each read's status and bytes go to the
    // sink as it ends. A long message is received straight into pBuffer, where each read takes its
    // bytes; what arrived past the last read waits for the next read, as after ReadInto. Returns
    // the last read's status; *pActual is the bytes of all the reads.
    virtual HRESULT ReadChunksInto(BYTE* pBuffer, LONG count, LONG chunk, LONG* pActual, const IoDeadline& deadline,
                                   IChunkSink* sink) = 0;
    virtual HRESULT WriteFrom(const BYTE* pBuffer, LONG count, LONG* pActual, const IoDeadline& deadline) = 0;
    // IBaseMessage::Clear by the caller's deadline: a device clear that a call makes before its
    // command takes only what is left of the call's time.
    virtual HRESULT ClearBy(const IoDeadline& deadline) = 0;

protected:
    ~IMessageInPlace() = default;
};

// Where ReadChunksInto hands each read as it ends, inside the session's own call: it must not call
// the session back, nor write in the room past the bytes it was handed, where the next reads'
// bytes may already lie. False ends the reads with that one.
struct IChunkSink {
    virtual bool ChunkRead(HRESULT status, const BYTE* pBytes, LONG count) = 0;

protected:
    ~IChunkSink() = default;
};

// Declared for clients; the sessions here do not offer it (QueryInterface: E_NOINTERFACE).
struct IAsyncMessage : IBaseMessage {
    virtual HRESULT ReadAsync(LONG count, LONG* pJobId) = 0;
    virtual HRESULT WriteAsync(SAFEARRAY** buffer, LONG count, LONG* pJobId) = 0;

protected:
    ~IAsyncMessage() = default;
};

// Register access, declared for clients; no resource here is register-based, so no session offers
// these two.
struct IRegister : IVisaSession {
    virtual HRESULT In8(SHORT space, LONG offset, BYTE* pVal) = 0;
    virtual HRESULT In16(SHORT space, LONG offset, SHORT* pVal) = 0;
    virtual HRESULT In32(SHORT space, LONG offset, LONG* pVal) = 0;
    virtual HRESULT Out8(SHORT space, LONG offset, BYTE val) = 0;
    virtual HRESULT Out16(SHORT space, LONG offset, SHORT val) = 0;
    virtual HRESULT Out32(SHORT space, LONG offset, LONG val) = 0;
    virtual HRESULT MoveIn8(SHORT space, LONG offset, LONG length, SAFEARRAY** pBuf) = 0;
    virtual HRESULT MoveIn16(SHORT space, LONG offset, LONG length, SAFEARRAY** pBuf) = 0;
    virtual HRESULT MoveIn32(SHORT space, LONG offset, LONG length, SAFEARRAY** pBuf) = 0;
    virtual HRESULT MoveOut8(SHORT space, LONG offset, LONG length, SAFEARRAY** buf) = 0;
    virtual HRESULT MoveOut16(SHORT space, LONG offset, LONG length, SAFEARRAY** buf) = 0;
    virtual HRESULT MoveOut32(SHORT space, LONG offset, LONG length, SAFEARRAY** buf) = 0;
    virtual HRESULT Move(SHORT srcSpace, LONG srcOffset, DataWidth srcWidth, SHORT destSpace, LONG destOffset,
                         DataWidth destWidth, LONG length) = 0;
    virtual HRESULT get_SourceBigEndian(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_SourceBigEndian(VARIANT_BOOL val) = 0;
    virtual HRESULT get_DestinationBigEndian(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_DestinationBigEndian(VARIANT_BOOL val) = 0;
    virtual HRESULT get_SourceIncrement(LONG* pVal) = 0;
    virtual HRESULT put_SourceIncrement(LONG val) = 0;
    virtual HRESULT get_DestinationIncrement(LONG* pVal) = 0;
    virtual HRESULT put_DestinationIncrement(LONG val) = 0;

protected:
    ~IRegister() = default;
};

struct ISharedRegister : IVisaSession {
    virtual HRESULT AllocateMemory(LONG size, LONG* pOffset) = 0;
    virtual HRESULT FreeMemory(LONG offset) = 0;

protected:
    ~ISharedRegister() = default;
};

// Events: the queue length is kept; no event of these resources can be enabled.
struct IEventManager : IVisaSession {
    virtual HRESULT put_MaximumQueueLength(LONG val) = 0;
    virtual HRESULT get_MaximumQueueLength(LONG* pVal) = 0;
    virtual HRESULT EnableEvent(EventType type, EventMechanism mechanism, LONG customEventType) = 0;
    virtual HRESULT DisableEvent(EventType type, EventMechanism mechanism, LONG customEventType) = 0;
    virtual HRESULT DiscardEvents(EventType type, EventMechanism mechanism, LONG customEventType) = 0;
    virtual HRESULT InstallHandler(EventType type, IEventHandler* handler, LONG userHandle, LONG customEventType) = 0;
    virtual HRESULT UninstallHandler(EventType type, LONG userHandle, LONG customEventType) = 0;
    virtual HRESULT WaitOnEvent(LONG timeout, EventType type, LONG customEventType, IEvent** pEvent) = 0;

protected:
    ~IEventManager() = default;
};

struct ISerial : IVisaSession {
    virtual HRESULT get_BytesAvailable(LONG* pVal) = 0;
    virtual HRESULT get_BaudRate(LONG* pVal) = 0;
    virtual HRESULT put_BaudRate(LONG val) = 0;
    virtual HRESULT get_DataBits(SHORT* pVal) = 0;
    virtual HRESULT put_DataBits(SHORT val) = 0;
    virtual HRESULT get_ClearToSendState(LineState* pVal) = 0;
    virtual HRESULT get_DataCarrierDetectState(LineState* pVal) = 0;
    virtual HRESULT get_DataSetReadyState(LineState* pVal) = 0;
    virtual HRESULT get_DataTerminalReadyState(LineState* pVal) = 0;
    virtual HRESULT put_DataTerminalReadyState(LineState val) = 0;
    virtual HRESULT get_EndIn(SerialEndConst* pVal) = 0;
    virtual HRESULT put_EndIn(SerialEndConst val) = 0;
    virtual HRESULT get_EndOut(SerialEndConst* pVal) = 0;
    virtual HRESULT put_EndOut(SerialEndConst val) = 0;
    virtual HRESULT get_FlowControl(SerialFlowControl* pVal) = 0;
    virtual HRESULT put_FlowControl(SerialFlowControl val) = 0;
    virtual HRESULT get_Parity(SerialParity* pVal) = 0;
    virtual HRESULT put_Parity(SerialParity val) = 0;
    virtual HRESULT get_RingIndicatorState(LineState* pVal) = 0;
    virtual HRESULT get_RequestToSendState(LineState* pVal) = 0;
    virtual HRESULT put_RequestToSendState(LineState val) = 0;
    virtual HRESULT get_StopBits(SerialStopBits* pVal) = 0;
    virtual HRESULT put_StopBits(SerialStopBits val) = 0;
    virtual HRESULT get_ReplacementCharacter(BYTE* pVal) = 0;
    virtual HRESULT put_ReplacementCharacter(BYTE val) = 0;
    virtual HRESULT get_XONCharacter(BYTE* pVal) = 0;
    virtual HRESULT put_XONCharacter(BYTE val) = 0;
    virtual HRESULT get_XOFFCharacter(BYTE* pVal) = 0;
    virtual HRESULT put_XOFFCharacter(BYTE val) = 0;
    virtual HRESULT SetBufferSize(BufferMask mask, LONG size) = 0;
    virtual HRESULT Flush(BufferMask mask, VARIANT_BOOL discard) = 0;

protected:
    ~ISerial() = default;
};

struct ITcpipInstr : IVisaSession {
    virtual HRESULT get_Address(BSTR* pVal) = 0;
    virtual HRESULT get_HostName(BSTR* pVal) = 0;
    virtual HRESULT get_DeviceName(BSTR* pVal) = 0;

protected:
    ~ITcpipInstr() = default;
};

struct ITcpipSocket : IVisaSession {
    virtual HRESULT get_Address(BSTR* pVal) = 0;
    virtual HRESULT get_HostName(BSTR* pVal) = 0;
    virtual HRESULT get_KeepAlive(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_KeepAlive(VARIANT_BOOL val) = 0;
    virtual HRESULT get_NoDelay(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_NoDelay(VARIANT_BOOL val) = 0;
    virtual HRESULT get_Port(SHORT* pVal) = 0;
    virtual HRESULT SetBufferSize(BufferMask mask, LONG size) = 0;
    virtual HRESULT Flush(BufferMask mask, VARIANT_BOOL discard) = 0;

protected:
    ~ITcpipSocket() = default;
};

enum IEEEASCIIType : LONG {};
enum IEEEBinaryType : LONG {};

// The formatted I/O component: it holds its message interface (IO). Only the string members are
// carried out; the number, list and block members refuse with E_NOTIMPL.
struct IFormattedIO488 : IUnknown {
    virtual HRESULT get_IO(IMessage** pVal) = 0;
    virtual HRESULT putref_IO(IMessage* val) = 0;
    virtual HRESULT get_InstrumentBigEndian(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_InstrumentBigEndian(VARIANT_BOOL val) = 0;
    virtual HRESULT WriteString(BSTR data, VARIANT_BOOL flushAndEND) = 0;
    virtual HRESULT WriteNumber(VARIANT data, BSTR format, VARIANT_BOOL flushAndEND) = 0;
    virtual HRESULT WriteList(VARIANT* data, IEEEASCIIType type, BSTR listSeparator, VARIANT_BOOL flushAndEND) = 0;
    virtual HRESULT WriteIEEEBlock(BSTR command, VARIANT data, VARIANT_BOOL flushAndEND) = 0;
    virtual HRESULT ReadString(BSTR* pData) = 0;
    virtual HRESULT ReadNumber(IEEEASCIIType type, VARIANT_BOOL flushToEND, VARIANT* pData) = 0;
    virtual HRESULT ReadList(IEEEASCIIType type, BSTR listSeparator, VARIANT* pData) = 0;
    virtual HRESULT ReadIEEEBlock(IEEEBinaryType type, VARIANT_BOOL seekToBlock, VARIANT_BOOL flushToEND,
                                  VARIANT* pData) = 0;
    virtual HRESULT FlushWrite(VARIANT_BOOL sendEND) = 0;
    virtual HRESULT FlushRead() = 0;
    virtual HRESULT SetBufferSize(BufferMask mask, LONG size) = 0;

protected:
    ~IFormattedIO488() = default;
};

TDC_DECLARE_IID(IResourceManager, TDC_VISACOM_IID("02"));
TDC_DECLARE_IID(IVisaSession, TDC_VISACOM_IID("03"));
TDC_DECLARE_IID(IBaseMessage, TDC_VISACOM_IID("04"));
TDC_DECLARE_IID(IMessage, TDC_VISACOM_IID("05"));
TDC_DECLARE_IID(IAsyncMessage, TDC_VISACOM_IID("06"));
TDC_DECLARE_IID(IRegister, TDC_VISACOM_IID("07"));
TDC_DECLARE_IID(ISharedRegister, TDC_VISACOM_IID("08"));
TDC_DECLARE_IID(ISerial, TDC_VISACOM_IID("0C"));
TDC_DECLARE_IID(ITcpipInstr, TDC_VISACOM_IID("0D"));
TDC_DECLARE_IID(ITcpipSocket, TDC_VISACOM_IID("0E"));
TDC_DECLARE_IID(IEventManager, TDC_VISACOM_IID("14"));
TDC_DECLARE_IID(IFormattedIO488, TDC_VISACOM_IID("1A"));
TDC_DECLARE_IID(IMessageInPlace, "{5E0B2C47-8A1D-4F63-B9E2-7C41D08A6F15}");

// The Global Resource Manager, the second resource-manager class tried when it cannot be created,
// and the formatted I/O component.
inline const CLSID CLSID_VisaResourceManager = GuidFromString(TDC_VISACOM_IID("1C"));
inline const CLSID CLSID_VisaResourceManagerAlternate = GuidFromString("{36F6E303-A9CE-11D4-98E5-00108301CB39}");
inline const CLSID CLSID_FormattedIO488 = GuidFromString(TDC_VISACOM_IID("1D"));

// Enters the ResourceManager (under both resource-manager CLSIDs) and FormattedIO488 classes into
// the process's class table, once. Every program that includes this header runs it while it
// starts, so CoCreateInstance finds the classes without a call of its own.
HRESULT RegisterVisaComClasses() noexcept;
inline const HRESULT g_visaComClassesRegistered = RegisterVisaComClasses();

TDC_PLATFORM_API_END
