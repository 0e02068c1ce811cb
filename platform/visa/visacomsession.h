/*
 * Puts a COM face on one Session. The simple properties forward a VISA attribute id to GetAs,
 * GetBool, GetText or SetAs, so adding one is mainly a matter of choosing the id and the caller's
 * type. Those helpers and the larger methods meet in Run and work on the same m_session, which
 * Create sets before a client can see the object. OfferFor decides at QueryInterface time, by the
 * kind of that Session, which transport-specific interfaces the object shows.
 */
#pragma once
// The VISA-COM session object that IResourceManager::Open hands out. Every message-based session
// offers IVisaSession, IBaseMessage, IMessage, IMessageInPlace and IEventManager; a raw socket also ITcpipSocket, a
// VXI-11 instrument ITcpipInstr, a serial line ISerial. Register and asynchronous interfaces are
// not offered. Each call runs under the object lock, records its status as LastStatus and, when it
// fails, sets the thread's error object with the reason.
#include <memory>
#include <string>

#include "platform/atl/comobject.h"
#include "platform/visa/visacom.h"
#include "platform/visa/visacomerror.h"
#include "platform/visa/visasession.h"

namespace visa {

// What the resource manager and every session report as this component's version and as the
// version of the VISA-COM specification it follows (3.0).
inline constexpr LONG kVisaComComponentVersion = 0x00010000;
// The major number starts at bit 20: 0x00300000 >> 20 is 3.
inline constexpr LONG kVisaComSpecVersion = 0x00300000;

// One override serves every base that declares the same signature, as get_Address and
// SetBufferSize do for the interfaces noted beside them. The class implements all three transport
// interfaces whatever the Session is; the map below filters them by kind.
class VisaComSession : public CComObjectRootEx<CComMultiThreadModel>,
                       public IMessage,
                       public IMessageInPlace,
                       public IEventManager,
                       public ISerial,
                       public ITcpipSocket,
                       public ITcpipInstr {
public:
    // IBaseMessage and IVisaSession are reached by way of IMessage, so the cast has one definite
    // path. The order matters as in ATL: the first entry also answers for IUnknown and has to be a
    // plain one. The parentheses around the OfferFor arguments keep their template comma from
    // splitting the macro argument.
    BEGIN_COM_MAP(VisaComSession)
    COM_INTERFACE_ENTRY(IMessage)
    COM_INTERFACE_ENTRY2(IBaseMessage, IMessage)
    COM_INTERFACE_ENTRY2(IVisaSession, IMessage)
    COM_INTERFACE_ENTRY(IMessageInPlace)
    COM_INTERFACE_ENTRY(IEventManager)
    COM_INTERFACE_ENTRY_FUNC(IID_OF(ISerial), (&OfferFor<ISerial, SessionKind::Serial>))
    COM_INTERFACE_ENTRY_FUNC(IID_OF(ITcpipSocket), (&OfferFor<ITcpipSocket, SessionKind::Socket>))
    COM_INTERFACE_ENTRY_FUNC(IID_OF(ITcpipInstr), (&OfferFor<ITcpipInstr, SessionKind::Instr>))
    END_COM_MAP()

    // Opens a resource as IResourceManager::Open and IVisaSession::Init do: the access mode's
    // locks are taken within openTimeout. Fails with the reason in `why`.
    static ViStatus OpenResource(std::string_view name, AccessMode mode, LONG openTimeout,
                                 std::unique_ptr<Session>& session, std::string& why);
    // A new object around an open session, with one reference for the caller.
    static HRESULT Create(std::unique_ptr<Session> session, std::string optionString, IVisaSession** out);

    // IVisaSession
    HRESULT get_ComponentVersion(LONG* pVal) override;
    HRESULT get_SpecVersion(LONG* pVal) override;
    HRESULT get_HardwareInterfaceName(BSTR* pVal) override;
    HRESULT get_HardwareInterfaceNumber(SHORT* pVal) override { return GetAs(VI_ATTR_INTF_NUM, pVal); }
    HRESULT get_HardwareInterfaceType(SHORT* pVal) override { return GetAs(VI_ATTR_INTF_TYPE, pVal); }
    HRESULT get_LockState(AccessMode* pVal) override;
    HRESULT get_OptionString(BSTR* pVal) override;
    HRESULT get_ProgID(BSTR* pVal) override;
    HRESULT get_ResourceName(BSTR* pVal) override { return GetText(VI_ATTR_RSRC_NAME, pVal); }
    HRESULT get_ResourceClass(BSTR* pVal) override { return GetText(VI_ATTR_RSRC_CLASS, pVal); }
    HRESULT get_ResourceManufacturerID(SHORT* pVal) override { return GetAs(VI_ATTR_RSRC_MANF_ID, pVal); }
    HRESULT get_ResourceManufacturerName(BSTR* pVal) override { return GetText(VI_ATTR_RSRC_MANF_NAME, pVal); }
    // An infinite time-out reads back as -1, the mirror of put_Timeout: 4294967295 cast to the
    // 32-bit LONG is -1.
    HRESULT get_Timeout(LONG* pVal) override { return GetAs(VI_ATTR_TMO_VALUE, pVal); }
    // -1 is infinite (0xFFFFFFFF); other negative values are refused by the attribute.
    HRESULT put_Timeout(LONG val) override { return SetAs(VI_ATTR_TMO_VALUE, static_cast<uint32_t>(val)); }
    HRESULT get_LastStatus(HRESULT* pVal) override;
    HRESULT GetAttribute(LONG attribute, VARIANT* pValue) override;
    HRESULT SetAttribute(LONG attribute, VARIANT value) override;
    HRESULT LockRsrc(AccessMode type, LONG lockTimeout, BSTR requestedKey, BSTR* accessKey) override;
    HRESULT UnlockRsrc() override;
    HRESULT Init(BSTR resourceName, AccessMode mode, LONG initTimeout, BSTR optionString) override;
    HRESULT Close() override;

    // IBaseMessage
    HRESULT get_IOProtocol(IOProtocol* pVal) override { return GetAs(VI_ATTR_IO_PROT, pVal); }
    HRESULT put_IOProtocol(IOProtocol val) override { return SetAs(VI_ATTR_IO_PROT, val); }
    HRESULT get_SendEndEnabled(VARIANT_BOOL* pVal) override { return GetBool(VI_ATTR_SEND_END_EN, pVal); }
    // VARIANT_TRUE is -1; the comparison makes it 1 before SetAs passes it on, and the other
    // boolean setters do the same.
    HRESULT put_SendEndEnabled(VARIANT_BOOL val) override { return SetAs(VI_ATTR_SEND_END_EN, val != 0); }
    HRESULT get_TerminationCharacter(BYTE* pVal) override { return GetAs(VI_ATTR_TERMCHAR, pVal); }
    HRESULT put_TerminationCharacter(BYTE val) override { return SetAs(VI_ATTR_TERMCHAR, val); }
    HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* pVal) override { return GetBool(VI_ATTR_TERMCHAR_EN, pVal); }
    HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL val) override { return SetAs(VI_ATTR_TERMCHAR_EN, val != 0); }
    HRESULT AssertTrigger(TriggerProtocol protocol) override;
    HRESULT Clear() override;
    HRESULT ReadSTB(SHORT* pStatusByte) override;

    // IMessage
    HRESULT Read(LONG count, SAFEARRAY** pBuffer) override;
    HRESULT ReadString(LONG count, BSTR* pBuffer) override;
    HRESULT Write(SAFEARRAY** buffer, LONG count, LONG* pRetCount) override;
    HRESULT WriteString(BSTR buffer, LONG* pRetCount) override;

    // IMessageInPlace
    HRESULT ReadInto(BYTE* pBuffer, LONG count, LONG* pActual, const IoDeadline& deadline) override;
    HRESULT ReadChunksInto(BYTE* pBuffer, LONG count, LONG chunk, LONG* pActual, const IoDeadline& deadline,
                           IChunkSink* sink) override;
    HRESULT WriteFrom(const BYTE* pBuffer, LONG count, LONG* pActual, const IoDeadline& deadline) override;
    HRESULT ClearBy(const IoDeadline& deadline) override;

    // IEventManager: these resources raise no events, so none can be enabled or waited for.
    HRESULT put_MaximumQueueLength(LONG val) override { return SetAs(VI_ATTR_MAX_QUEUE_LENGTH, val); }
    HRESULT get_MaximumQueueLength(LONG* pVal) override { return GetAs(VI_ATTR_MAX_QUEUE_LENGTH, pVal); }
    HRESULT EnableEvent(EventType type, EventMechanism mechanism, LONG customEventType) override;
    HRESULT DisableEvent(EventType type, EventMechanism mechanism, LONG customEventType) override;
    HRESULT DiscardEvents(EventType type, EventMechanism mechanism, LONG customEventType) override;
    HRESULT InstallHandler(EventType type, IEventHandler* handler, LONG userHandle, LONG customEventType) override;
    HRESULT UninstallHandler(EventType type, LONG userHandle, LONG customEventType) override;
    HRESULT WaitOnEvent(LONG timeout, EventType type, LONG customEventType, IEvent** pEvent) override;

    // ISerial
    HRESULT get_BytesAvailable(LONG* pVal) override { return GetAs(VI_ATTR_ASRL_AVAIL_NUM, pVal); }
    HRESULT get_BaudRate(LONG* pVal) override { return GetAs(VI_ATTR_ASRL_BAUD, pVal); }
    HRESULT put_BaudRate(LONG val) override { return SetAs(VI_ATTR_ASRL_BAUD, val); }
    HRESULT get_DataBits(SHORT* pVal) override { return GetAs(VI_ATTR_ASRL_DATA_BITS, pVal); }
    HRESULT put_DataBits(SHORT val) override { return SetAs(VI_ATTR_ASRL_DATA_BITS, val); }
    HRESULT get_ClearToSendState(LineState* pVal) override { return GetAs(VI_ATTR_ASRL_CTS_STATE, pVal); }
    HRESULT get_DataCarrierDetectState(LineState* pVal) override { return GetAs(VI_ATTR_ASRL_DCD_STATE, pVal); }
    HRESULT get_DataSetReadyState(LineState* pVal) override { return GetAs(VI_ATTR_ASRL_DSR_STATE, pVal); }
    // DTR, like RTS below, is driven from this end and so has a setter; CTS, DCD, DSR and RI are
    // inputs set by the other side and can only be read.
    HRESULT get_DataTerminalReadyState(LineState* pVal) override { return GetAs(VI_ATTR_ASRL_DTR_STATE, pVal); }
    HRESULT put_DataTerminalReadyState(LineState val) override { return SetAs(VI_ATTR_ASRL_DTR_STATE, val); }
    // Enum properties are cast to and from the attribute's number without a table, so the
    // constants of SerialEndConst and its fellows must equal the attribute values.
    HRESULT get_EndIn(SerialEndConst* pVal) override { return GetAs(VI_ATTR_ASRL_END_IN, pVal); }
    HRESULT put_EndIn(SerialEndConst val) override { return SetAs(VI_ATTR_ASRL_END_IN, val); }
    HRESULT get_EndOut(SerialEndConst* pVal) override { return GetAs(VI_ATTR_ASRL_END_OUT, pVal); }
    HRESULT put_EndOut(SerialEndConst val) override { return SetAs(VI_ATTR_ASRL_END_OUT, val); }
    HRESULT get_FlowControl(SerialFlowControl* pVal) override { return GetAs(VI_ATTR_ASRL_FLOW_CNTRL, pVal); }
    HRESULT put_FlowControl(SerialFlowControl val) override { return SetAs(VI_ATTR_ASRL_FLOW_CNTRL, val); }
    HRESULT get_Parity(SerialParity* pVal) override { return GetAs(VI_ATTR_ASRL_PARITY, pVal); }
    HRESULT put_Parity(SerialParity val) override { return SetAs(VI_ATTR_ASRL_PARITY, val); }
    HRESULT get_RingIndicatorState(LineState* pVal) override { return GetAs(VI_ATTR_ASRL_RI_STATE, pVal); }
    HRESULT get_RequestToSendState(LineState* pVal) override { return GetAs(VI_ATTR_ASRL_RTS_STATE, pVal); }
    HRESULT put_RequestToSendState(LineState val) override { return SetAs(VI_ATTR_ASRL_RTS_STATE, val); }
    HRESULT get_StopBits(SerialStopBits* pVal) override { return GetAs(VI_ATTR_ASRL_STOP_BITS, pVal); }
    HRESULT put_StopBits(SerialStopBits val) override { return SetAs(VI_ATTR_ASRL_STOP_BITS, val); }
    HRESULT get_ReplacementCharacter(BYTE* pVal) override { return GetAs(VI_ATTR_ASRL_REPLACE_CHAR, pVal); }
    HRESULT put_ReplacementCharacter(BYTE val) override { return SetAs(VI_ATTR_ASRL_REPLACE_CHAR, val); }
    HRESULT get_XONCharacter(BYTE* pVal) override { return GetAs(VI_ATTR_ASRL_XON_CHAR, pVal); }
    HRESULT put_XONCharacter(BYTE val) override { return SetAs(VI_ATTR_ASRL_XON_CHAR, val); }
    HRESULT get_XOFFCharacter(BYTE* pVal) override { return GetAs(VI_ATTR_ASRL_XOFF_CHAR, pVal); }
    HRESULT put_XOFFCharacter(BYTE val) override { return SetAs(VI_ATTR_ASRL_XOFF_CHAR, val); }
    // ISerial and ITcpipSocket
    HRESULT SetBufferSize(BufferMask mask, LONG size) override;
    HRESULT Flush(BufferMask mask, VARIANT_BOOL discard) override;

    // ITcpipSocket and ITcpipInstr
    HRESULT get_Address(BSTR* pVal) override { return GetText(VI_ATTR_TCPIP_ADDR, pVal); }
    HRESULT get_HostName(BSTR* pVal) override { return GetText(VI_ATTR_TCPIP_HOSTNAME, pVal); }
    HRESULT get_KeepAlive(VARIANT_BOOL* pVal) override { return GetBool(VI_ATTR_TCPIP_KEEPALIVE, pVal); }
    HRESULT put_KeepAlive(VARIANT_BOOL val) override { return SetAs(VI_ATTR_TCPIP_KEEPALIVE, val != 0); }
    HRESULT get_NoDelay(VARIANT_BOOL* pVal) override { return GetBool(VI_ATTR_TCPIP_NODELAY, pVal); }
    HRESULT put_NoDelay(VARIANT_BOOL val) override { return SetAs(VI_ATTR_TCPIP_NODELAY, val != 0); }
    // SHORT is signed, so ports above 32767 appear negative: 50000 arrives as 50000 - 65536 =
    // -15536 and has to be read as an unsigned 16-bit value.
    HRESULT get_Port(SHORT* pVal) override { return GetAs(VI_ATTR_TCPIP_PORT, pVal); }
    HRESULT get_DeviceName(BSTR* pVal) override { return GetText(VI_ATTR_TCPIP_DEVICE_NAME, pVal); }

private:
    // S_FALSE tells the COM map to go on searching, so a client asking a socket session for
    // ISerial ends with a failed QueryInterface. Converting self to I* shifts the pointer to that
    // base, which is why itf, not object, goes into *ppv; the reference added belongs to the
    // client.
    template <class I, SessionKind Kind>
    static HRESULT OfferFor(void* object, REFIID, void** ppv)
    {
        auto* self = static_cast<VisaComSession*>(object);
        if (self->m_session->Kind() != Kind) return S_FALSE;
        I* itf = self;
        itf->AddRef();
        *ppv = itf;
        return S_OK;
    }

    // The one skeleton of every call: object lock, the body's VISA status as HRESULT and as
    // LastStatus, and the error object when it failed. No exception leaves.
    template <class Body>
    HRESULT Run(Body&& body) noexcept;
    HRESULT NullPointer() noexcept;
    template <class T>
    HRESULT GetAs(uint32_t id, T* out) noexcept;
    template <class T>
    HRESULT SetAs(uint32_t id, T value) noexcept;
    HRESULT GetBool(uint32_t id, VARIANT_BOOL* out) noexcept;
    HRESULT GetText(uint32_t id, BSTR* out) noexcept;
    // Reads up to count bytes for Read and ReadString into m_readBytes, which is kept from call to
    // call (a long reply is read in thousands of small reads).
    ViStatus ReadBytes(LONG count);
    // Reads up to count bytes straight into a new array, handed out on success.
    ViStatus ReadIntoArray(size_t count, SAFEARRAY** out);
    static bool NewByteArray(const void* data, size_t size, SAFEARRAY** out);
    ViStatus OutOfMemoryForBytes();

    // Not null once Create has filled it: Init swaps in another open Session and Close merely
    // closes the present one. Methods rely on this and do not check.
    std::unique_ptr<Session> m_session;
    // Kept as text for get_OptionString; no method here acts on it.
    std::string m_optionString;
    // Written by Run and NullPointer and read by get_LastStatus, each time under the object lock.
    HRESULT m_lastStatus = S_OK;
    // Holds its bytes until the next read that goes through ReadBytes; small array reads bypass
    // it. ReadBytes frees the storage first when its capacity has passed 1 MiB.
    std::string m_readBytes;
};

// A body must leave its reason in m_session whenever it returns a failure, because the text for
// the error object comes from Why. The lock lasts until the return, so another thread's call on
// this object cannot replace that reason in between. Exceptions, such as a failed string
// allocation in a body, become VISA errors here since they may not cross a COM boundary.
template <class Body>
HRESULT VisaComSession::Run(Body&& body) noexcept
{
    ObjectLock lock(this);
    ViStatus status;
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        status = m_session->Fail(VI_ERROR_ALLOC, "Out of memory.");
    } catch (...) {
        status = m_session->Fail(VI_ERROR_SYSTEM_ERROR, "Unexpected failure in the VISA library.");
    }
    // Converted before the test, so a warning too ends up in LastStatus and is returned as its
    // HRESULT, without an error object.
    m_lastStatus = HResultFromVisa(status);
    if (VisaFailed(status)) return SetVisaComError(m_lastStatus, m_session->Why(), IID_OF(IVisaSession));
    return m_lastStatus;
}

// Writes *out only on success and narrows the number by a plain cast without a range check, so T
// needs enough bits for the attribute: LONG takes a baud rate of 115200, which a SHORT would turn
// into -15872.
template <class T>
HRESULT VisaComSession::GetAs(uint32_t id, T* out) noexcept
{
    if (!out) return NullPointer();
    return Run([&] {
        AttrValue value;
        ViStatus status = m_session->GetAttribute(id, value);
        if (!VisaFailed(status)) *out = static_cast<T>(value.number);
        return status;
    });
}

// Widening to int64_t keeps the sign, so T decides what the Session sees: a LONG of -1 arrives as
// -1, while the uint32_t cast in put_Timeout makes it 4294967295. The empty braces leave the text
// part of AttrValue empty.
template <class T>
HRESULT VisaComSession::SetAs(uint32_t id, T value) noexcept
{
    return Run([&] { return m_session->SetAttribute(id, AttrValue{static_cast<int64_t>(value), {}}); });
}

}  // namespace visa
