#pragma once
// CVisaComSession: the driver's session with a real instrument, over VISA-COM. It opens the
// resource through the Global Resource Manager, sets raw sockets and serial lines up for
// line-terminated messages, and carries the session's settings, raw transfers, direct I/O, events
// and register access to the session's VISA-COM interfaces.
//
// The session's termination character follows the last byte of its read terminator, so that reads
// of an instrument whose replies end in "\r" stop where its replies end. Closing is never left to
// chance: the destructor and a repeated Initialize close an open session first.
#include <cstring>
#include <memory>
#include <string>

#include "dfw/session/dfwiosession.h"
#include "dfw/shared/dfwdirectbytes.h"
#include "dfw/session/dfwvisasession.h"
#include "platform/visa/visacom.h"

class IErrorReporter;
class IEnumFormatter;
class IInstrErrorPoller;

class IVisaComLowLevelIo : public virtual IVisaLowLevelIo {
protected:
    ~IVisaComLowLevelIo() = default;
};

class IVisaComSessionInfo : public virtual IVisaSessionInfo {
protected:
    ~IVisaComSessionInfo() = default;
};

class IVisaComMemoryIo : public virtual IVisaMemoryIo {
protected:
    ~IVisaComMemoryIo() = default;
};

class IVisaComEventManager {
public:
    virtual HRESULT SetMaximumQueueLength(LONG lLength) = 0;
    virtual HRESULT GetMaximumQueueLength(LONG* plLength) = 0;
    virtual HRESULT EnableEvent(VisaEventType eType, VisaEventMechanism eMechanism, LONG lCustomEventType) = 0;
    virtual HRESULT DisableEvent(VisaEventType eType, VisaEventMechanism eMechanism, LONG lCustomEventType) = 0;
    virtual HRESULT DiscardEvents(VisaEventType eType, VisaEventMechanism eMechanism, LONG lCustomEventType) = 0;
    virtual HRESULT InstallHandler(VisaEventType eType, IEventHandler* pHandler, LONG lUserHandle,
                                   LONG lCustomEventType) = 0;
    virtual HRESULT UninstallHandler(VisaEventType eType, LONG lUserHandle, LONG lCustomEventType) = 0;
    virtual HRESULT WaitOnEvent(LONG lTimeout, VisaEventType eType, LONG lCustomEventType, IEvent** ppEvent) = 0;

protected:
    ~IVisaComEventManager() = default;
};

// The session's VISA-COM interfaces for clients that go past the driver, and whole-response
// transfers. The pointer getters add a reference that the caller releases.
class IVisaComDirectIo {
public:
    virtual HRESULT GetIVisaSessionPointer(IVisaSession** ppVisaSession) = 0;
    virtual HRESULT GetIFormattedIO488Pointer(IFormattedIO488** ppFormatted) = 0;
    virtual HRESULT GetIMessagePointer(IMessage** ppMessage) = 0;
    virtual HRESULT GetIAsyncMessagePointer(IAsyncMessage** ppAsyncMessage) = 0;
    virtual HRESULT GetIRegisterPointer(IRegister** ppRegister) = 0;
    virtual HRESULT GetISharedRegisterPointer(ISharedRegister** ppSharedRegister) = 0;
    virtual HRESULT GetIEventManagerPointer(IEventManager** ppEventManager) = 0;
    virtual HRESULT ReadBytes(SAFEARRAY** ppsaData) = 0;
    virtual HRESULT ReadBytesInto(CDirectBytes& target) = 0;
    virtual HRESULT ReadString(std::string& data) = 0;
    virtual HRESULT ReadString(BSTR* pbstrData) = 0;
    virtual HRESULT WriteBytes(SAFEARRAY** ppsaData, LONGLONG* pcbActual) = 0;
    virtual HRESULT WriteString(const std::string& data) = 0;
    virtual HRESULT WriteString(BSTR bstrData) = 0;

protected:
    ~IVisaComDirectIo() = default;
};

class IVisaComSession : public virtual IVisaIoSession {
public:
    virtual IVisaComLowLevelIo* get_LowLevelIo() = 0;
    virtual IVisaComSessionInfo* get_SessionInfo() = 0;
    virtual IVisaComMemoryIo* get_MemoryIo() = 0;
    virtual IVisaComDirectIo* get_DirectIo() = 0;
    virtual IVisaComEventManager* get_EventManager() = 0;

protected:
    ~IVisaComSession() = default;
};

#define DFW_VISACOM_MOVE_IN_FORMS(name, T)                                                                    \
    HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, CSafeArrayHolder& sa) override;   \
    HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, SAFEARRAY** ppsaBuf) override;    \
    HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, T* pBuf) override;
#define DFW_VISACOM_MOVE_OUT_FORMS(name, T)                                                                   \
    HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, CSafeArrayHolder& sa) override;   \
    HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, SAFEARRAY* psaBuf) override;     \
    HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, const T* pBuf) override;

class CVisaComSession : public CVisaSession,
                        public IVisaComSession,
                        public IVisaComLowLevelIo,
                        public IVisaComSessionInfo,
                        public IVisaComMemoryIo,
                        public IVisaComEventManager,
                        public IVisaComDirectIo {
public:
    CVisaComSession() = default;
    ~CVisaComSession() override;
    CVisaComSession(const CVisaComSession&) = delete;
    CVisaComSession& operator=(const CVisaComSession&) = delete;

    using CIoSession::ReadString;
    using CIoSession::WriteString;

    // Session life (dfwvisacomsession.cpp).
    HRESULT Initialize(const std::string& resourceDescriptor, IInstrErrorPoller* pErrorPoller,
                       IErrorReporter* pErrorReporter, IEnumFormatter* pEnumFormatter) override;
    HRESULT Close() override;
    void SetReadTerminator(const std::string& terminator) override;

    IVisaComLowLevelIo* get_LowLevelIo() override { return this; }
    IVisaComSessionInfo* get_SessionInfo() override { return this; }
    IVisaComMemoryIo* get_MemoryIo() override { return this; }
    IVisaComDirectIo* get_DirectIo() override { return this; }
    IVisaComEventManager* get_EventManager() override { return this; }
    virtual HRESULT GetLastStatus(LONG* pStatus);

    // Session facts.
    HRESULT GetResourceName(std::string& name) override;
    HRESULT GetInterfaceName(std::string& name) override;
    HRESULT GetInterfaceType(VisaInterfaceType* peType) override;
    HRESULT GetInterfaceNumber(USHORT* pusNumber) override;
    HRESULT GetSessionType(std::string& type) override;
    HRESULT GetManufacturerName(std::string& name) override;
    HRESULT GetManufacturerId(USHORT* pusId) override;

    // The VISA-COM interface pointers.
    HRESULT GetIVisaSessionPointer(IVisaSession** ppVisaSession) override;
    HRESULT GetIFormattedIO488Pointer(IFormattedIO488** ppFormatted) override;
    HRESULT GetIMessagePointer(IMessage** ppMessage) override;
    HRESULT GetIAsyncMessagePointer(IAsyncMessage** ppAsyncMessage) override;
    HRESULT GetIRegisterPointer(IRegister** ppRegister) override;
    HRESULT GetISharedRegisterPointer(ISharedRegister** ppSharedRegister) override;
    HRESULT GetIEventManagerPointer(IEventManager** ppEventManager) override;

    // Settings and control (dfwvisacomsettings.cpp).
    HRESULT ReadStatusByte(SHORT* psStatusByte) override;
    // Device clear on VXI-11 (and GPIB and USB); on a raw socket or serial line, whatever the
    // transport holds is discarded. The session is then in step.
    HRESULT Clear() override;
    // The same by the call's deadline (IExchangeLine): the device clear that the exchange makes
    // before a call's command gives up when the call's time is over, by a VI_ERROR_TMO failure.
    HRESULT ClearWithin(const IoDeadline& deadline) override;
    // VISA's time-out failure, for a call whose device reads together outlasted the time-out.
    HRESULT ReportCallTimeout() override;
    bool IsTimeout(HRESULT hr) override;
    HRESULT SetTimeout(LONG lTimeout) override;
    HRESULT GetTimeout(LONG* plTimeout) override;
    HRESULT SetTerminationCharacter(BYTE cTermChar) override;
    HRESULT GetTerminationCharacter(BYTE* pcTermChar) override;
    HRESULT SetTerminationCharacterEnabled(bool bEnabled) override;
    HRESULT GetTerminationCharacterEnabled(bool* pbEnabled) override;
    HRESULT SetSendEndEnabled(bool bEnabled) override;
    HRESULT GetSendEndEnabled(bool* pbEnabled) override;
    HRESULT Lock(VisaAccessMode eMode, LONG lLockTimeout, const std::string& requestedKey,
                 std::string& accessKey) override;
    HRESULT Unlock() override;
    HRESULT SetProtocol(VisaIoProtocol eProtocol) override;
    HRESULT GetProtocol(VisaIoProtocol* peProtocol) override;
    HRESULT SetAttribute(LONG lAttribute, const std::string& value) override;
    HRESULT SetAttribute(LONG lAttribute, bool value) override;
    HRESULT SetAttribute(LONG lAttribute, ULONGLONG value) override;
    HRESULT SetAttribute(LONG lAttribute, ULONG value) override;
    HRESULT SetAttribute(LONG lAttribute, USHORT value) override;
    HRESULT SetAttribute(LONG lAttribute, BYTE value) override;
    HRESULT GetAttribute(LONG lAttribute, std::string& value) override;
    HRESULT GetAttribute(LONG lAttribute, bool* pbValue) override;
    HRESULT GetAttribute(LONG lAttribute, ULONGLONG* pullValue) override;
    HRESULT GetAttribute(LONG lAttribute, ULONG* pulValue) override;
    HRESULT GetAttribute(LONG lAttribute, USHORT* pusValue) override;
    HRESULT GetAttribute(LONG lAttribute, BYTE* puchValue) override;
    HRESULT AssertTrigger(VisaTriggerProtocol eProtocol) override;

    // Raw transfers without the status poll (dfwvisacomrawio.cpp).
    HRESULT LowLevelReadNoPoll(SAFEARRAY** ppsaBuf, LONG cbCount, LONG lTimeout) override;
    HRESULT LowLevelReadNoPoll(char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) override;
    HRESULT LowLevelReadArrivedNoPoll(char* pBuf, LONG cbCount, LONG* pcbArrived, const IoDeadline& deadline) override;
    HRESULT LowLevelReadStringNoPoll(BSTR* pbstrBuf, LONG cbCount, LONG lTimeout) override;
    HRESULT LowLevelReadStringNoPoll(std::string& strBuf, LONG cbCount, LONG lTimeout) override;
    HRESULT LowLevelWriteNoPoll(SAFEARRAY* psaBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) override;
    HRESULT LowLevelWriteNoPoll(const char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) override;
    HRESULT LowLevelWriteSentNoPoll(const char* pBuf, LONG cbCount, LONG* pcbSent, const IoDeadline& deadline) override;
    HRESULT LowLevelWriteStringNoPoll(BSTR bstrBuf, LONG* pcbActual, LONG lTimeout) override;
    HRESULT LowLevelWriteStringNoPoll(const std::string& strBuf, LONG* pcbActual, LONG lTimeout) override;

    // Whole-response direct I/O. A read past the session's maximum response size fails (message
    // 45) and clears the device, so that an endless response cannot exhaust memory.
    HRESULT ReadBytes(SAFEARRAY** ppsaData) override;
    HRESULT ReadBytesInto(CDirectBytes& target) override;
    HRESULT ReadString(std::string& data) override;
    HRESULT ReadString(BSTR* pbstrData) override;
    HRESULT WriteBytes(SAFEARRAY** ppsaData, LONGLONG* pcbActual) override;
    HRESULT WriteString(const std::string& data) override;
    HRESULT WriteString(BSTR bstrData) override;

    // Asynchronous transfers and events (dfwvisacomevents.cpp).
    HRESULT ReadAsync(BYTE* pBuf, LONG cbCount, LONG* plJobId) override;
    HRESULT WriteAsync(SAFEARRAY** ppsaBuf, LONG cbCount, LONG* plJobId) override;
    HRESULT WriteAsync(const BYTE* pBuf, LONG cbCount, LONG* plJobId) override;
    HRESULT SetMaximumQueueLength(LONG lLength) override;
    HRESULT GetMaximumQueueLength(LONG* plLength) override;
    HRESULT EnableEvent(VisaEventType eType, VisaEventMechanism eMechanism, LONG lCustomEventType) override;
    HRESULT DisableEvent(VisaEventType eType, VisaEventMechanism eMechanism, LONG lCustomEventType) override;
    HRESULT DiscardEvents(VisaEventType eType, VisaEventMechanism eMechanism, LONG lCustomEventType) override;
    HRESULT InstallHandler(VisaEventType eType, IEventHandler* pHandler, LONG lUserHandle,
                           LONG lCustomEventType) override;
    HRESULT UninstallHandler(VisaEventType eType, LONG lUserHandle, LONG lCustomEventType) override;
    HRESULT WaitOnEvent(LONG lTimeout, VisaEventType eType, LONG lCustomEventType, IEvent** ppEvent) override;

    // Register access (dfwvisacommemoryio.cpp).
    HRESULT In8(VisaAddressSpace eSpace, ULONGLONG ullOffset, BYTE* puVal) override;
    HRESULT In16(VisaAddressSpace eSpace, ULONGLONG ullOffset, SHORT* psVal) override;
    HRESULT In32(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG* plVal) override;
    HRESULT In64(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONGLONG* pllVal) override;
    HRESULT Out8(VisaAddressSpace eSpace, ULONGLONG ullOffset, BYTE uVal) override;
    HRESULT Out16(VisaAddressSpace eSpace, ULONGLONG ullOffset, SHORT sVal) override;
    HRESULT Out32(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lVal) override;
    HRESULT Out64(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONGLONG llVal) override;
    DFW_VISACOM_MOVE_IN_FORMS(MoveIn8, BYTE)
    DFW_VISACOM_MOVE_IN_FORMS(MoveIn16, SHORT)
    DFW_VISACOM_MOVE_IN_FORMS(MoveIn32, LONG)
    DFW_VISACOM_MOVE_IN_FORMS(MoveIn64, LONGLONG)
    DFW_VISACOM_MOVE_OUT_FORMS(MoveOut8, BYTE)
    DFW_VISACOM_MOVE_OUT_FORMS(MoveOut16, SHORT)
    DFW_VISACOM_MOVE_OUT_FORMS(MoveOut32, LONG)
    DFW_VISACOM_MOVE_OUT_FORMS(MoveOut64, LONGLONG)
    HRESULT Move(VisaAddressSpace eSrcSpace, ULONGLONG ullSrcOffset, VisaDataWidth eSrcWidth,
                 VisaAddressSpace eDestSpace, ULONGLONG ullDestOffset, VisaDataWidth eDestWidth,
                 LONG lLength) override;
    HRESULT MoveAsync(VisaAddressSpace eSrcSpace, ULONGLONG ullSrcOffset, VisaDataWidth eSrcWidth,
                      VisaAddressSpace eDestSpace, ULONGLONG ullDestOffset, VisaDataWidth eDestWidth, LONG lLength,
                      LONG* plJobId) override;
    HRESULT SetSourceBigEndian(bool bBigEndian) override;
    HRESULT GetSourceBigEndian(bool* pbBigEndian) override;
    HRESULT SetDestinationBigEndian(bool bBigEndian) override;
    HRESULT GetDestinationBigEndian(bool* pbBigEndian) override;
    HRESULT SetSourceIncrement(LONG lIncrement) override;
    HRESULT GetSourceIncrement(LONG* plIncrement) override;
    HRESULT SetDestinationIncrement(LONG lIncrement) override;
    HRESULT GetDestinationIncrement(LONG* plIncrement) override;
    HRESULT AllocateMemory(ULONGLONG ullSize, ULONGLONG* pullOffset) override;
    HRESULT FreeMemory(ULONGLONG ullOffset) override;

protected:
    // Message 45 with the thread's VISA-COM description as insert and `text` as second line.
    HRESULT ReportIoError(const std::string& text);
    HRESULT ReportNullPointer(const char* pszMethod, const char* pszParameter);
    HRESULT ReportOutOfMemory(const char* pszText);

private:
    // The resource manager under either of its class identifiers.
    HRESULT CreateResourceManager(IResourceManager** ppManager);
    HRESULT OpenResource(const std::string& resourceDescriptor);
    // Releases every interface and closes the VISA session; the result of that close.
    HRESULT ReleaseInterfaces();
    // Clear and ClearWithin, the device's clear made by clearDevice().
    template <class ClearDevice>
    HRESULT DeviceClear(ClearDevice clearDevice);
    // The deadline of a transfer under lTimeout (kIoKeepTimeout: the session's time-out) from now.
    IoDeadline DeadlineOf(LONG lTimeout);
    // The end of a direct write (one that does not pass through the buffer) of cbCount bytes, of
    // which cbSent went out with the result hr: one cut off part-way leaves the exchange out of step.
    void EndDirectWrite(HRESULT hr, LONG cbSent, LONG cbCount);
    // The end of a direct read that did not go through the exchange's own direct read: one that
    // failed leaves its reply readable, as VISA has it, but the next command goes behind a probe.
    HRESULT EndDirectRead(HRESULT hr);
    // One read of at most cbCount bytes in place, into a growing array of them.
    template <class Bytes>
    HRESULT ReadCountedInPlace(Bytes& bytes, LONG cbCount, const IoDeadline& deadline);
    // The one skeleton of the whole-response reads: reads of 4096 until the message ends, made by
    // readChunks(message, in-place reads or null, deadline, took) into the caller's result, one or
    // more at a time; each read, as it ends, goes to took(status, count that came), which says
    // whether the reads go on, and readChunks returns the last one's status. takeFirst(bytes) puts
    // the line's first bytes that the exchange looked at before the reads into the result (false
    // when memory ran out).
    template <class First, class Chunks>
    HRESULT ReadWholeResponse(First takeFirst, Chunks readChunks);
    // The byte reads' one body, into a growing array or into the caller's buffer.
    template <class Bytes>
    HRESULT ReadWholeResponseBytes(Bytes& bytes);
    void KeepLongDirectResponse(ULONG cbHeld);
    // Register access: the interface or the refusal, then the offset and address-space checks.
    HRESULT RequireRegister();
    HRESULT RequireSharedRegister();
    template <class Call>
    HRESULT RegisterCall(VisaAddressSpace eSpace, ULONGLONG ullOffset, Call call);
    HRESULT RefuseUnsupported(const char* pszText);
    template <class T, class Transfer>
    HRESULT MoveInBuffer(const char* pszName, LONG lCount, T* pBuf, Transfer moveIn);
    // The caller's elements in a new one-dimensional array for the transfer, destroyed after it: the
    // first failure is the result, S_OK after a successful transfer. The array's allocation failure
    // is reported as out of memory or as an I/O error with the given texts.
    template <class Transfer>
    HRESULT TransferFromBuffer(VARTYPE vt, const void* pBuf, LONG lCount, size_t cbElement,
                               const std::string& allocFailure, bool bAllocOutOfMemory,
                               const std::string& copyFailure, Transfer transfer);

    IVisaSession* m_pSession = nullptr;
    IFormattedIO488* m_pFormattedIo = nullptr;
    IMessage* m_pMessage = nullptr;
    // The same session's in-place transfers, where its library offers them: bytes move between the
    // device and the caller's memory with no array between.
    IMessageInPlace* m_pInPlace = nullptr;
    IAsyncMessage* m_pAsyncMessage = nullptr;
    IRegister* m_pRegister = nullptr;
    ISharedRegister* m_pSharedRegister = nullptr;
    IEventManager* m_pEventManager = nullptr;
    // The length of the last whole direct response that went on past its first read: the room
    // the next one takes once it goes on too.
    ULONG m_lastLongDirectResponse = 0;
    // Where a long reply's bytes land before ReadString widens them, made with the first one and
    // kept, so that each later one is received straight into memory already taken.
    std::unique_ptr<BYTE[]> m_textRun;
};

#undef DFW_VISACOM_MOVE_IN_FORMS
#undef DFW_VISACOM_MOVE_OUT_FORMS

template <class Transfer>
HRESULT CVisaComSession::TransferFromBuffer(VARTYPE vt, const void* pBuf, LONG lCount, size_t cbElement,
                                            const std::string& allocFailure, bool bAllocOutOfMemory,
                                            const std::string& copyFailure, Transfer transfer)
{
    SAFEARRAY* psa = lCount >= 0 ? SafeArrayCreateVector(vt, 0, static_cast<ULONG>(lCount)) : nullptr;
    if (psa == nullptr)
        return bAllocOutOfMemory ? ReportOutOfMemory(allocFailure.c_str()) : ReportIoError(allocFailure);
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(psa, &data);
    if (SUCCEEDED(hr)) {
        if (lCount > 0) std::memcpy(data, pBuf, static_cast<size_t>(lCount) * cbElement);
        hr = SafeArrayUnaccessData(psa);
    }
    hr = FAILED(hr) ? ReportIoError(copyFailure) : transfer(psa);
    HRESULT hrDestroy = SafeArrayDestroy(psa);
    return FAILED(hr) ? hr : hrDestroy;
}
