#pragma once
// The VISA level of the session interfaces: VISA attributes and the I/O protocol, asynchronous
// transfers and triggers, the facts of the open resource, and register access. Each enumeration is
// the framework's own numbering; the VISA-COM session converts it to VISA's values.
#include <string>

#include "dfw/shared/dfwio.h"
#include "dfw/session/dfwiosession.h"
#include "dfw/shared/dfwlowlevelio.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct SAFEARRAY;

// The hardware interface of a session.
enum VisaInterfaceType : LONG {
    VisaInterfaceGpib = 0,
    VisaInterfaceVxi = 1,
    VisaInterfaceGpibVxi = 2,
    VisaInterfaceSerial = 3,
    VisaInterfacePxi = 4,
    VisaInterfaceTcpip = 5,
    VisaInterfaceUsb = 6,
    VisaInterfaceOther = 8,
};

enum VisaIoProtocol : LONG {
    VisaProtocolNormal = 0,
    VisaProtocolFdc = 1,
    VisaProtocolHs488 = 2,
    VisaProtocol4882Strict = 3,
    VisaProtocolUsbtmcVendor = 4,
};

enum VisaTriggerProtocol : LONG {
    VisaTriggerDefault = 0,
    VisaTriggerOn = 1,
    VisaTriggerOff = 2,
    VisaTriggerSync = 3,
};

// 0 I/O completion, 1 trigger, 2 service request, 4 exception, 5 to 7 GPIB, 8 to 11 VXI/VME,
// 12 TCP/IP connection, 13 USB interrupt, 14 all enabled events, 15 every event.
enum VisaEventType : LONG {};
// 0 queue, 1 handler, 2 suspended handler, 3 every mechanism.
enum VisaEventMechanism : LONG {};

// 0 to 3 A16 to A64, 4 PXI configuration space, 5 to 10 PXI BAR0 to BAR5, 11 PXI allocated memory.
enum VisaAddressSpace : LONG {};
// 0 8 bits, 1 16 bits, 2 32 bits, 3 64 bits.
enum VisaDataWidth : LONG {};

// A SAFEARRAY held for a caller: the array-wrapper forms of the register moves replace what it
// holds.
class CSafeArrayHolder {
public:
    CSafeArrayHolder() = default;
    ~CSafeArrayHolder() { Destroy(); }
    CSafeArrayHolder(const CSafeArrayHolder&) = delete;
    CSafeArrayHolder& operator=(const CSafeArrayHolder&) = delete;

    SAFEARRAY* Get() const { return m_psa; }
    // Takes ownership of psa.
    HRESULT Attach(SAFEARRAY* psa);
    HRESULT Destroy();
    SAFEARRAY* Detach()
    {
        SAFEARRAY* psa = m_psa;
        m_psa = nullptr;
        return psa;
    }

private:
    SAFEARRAY* m_psa = nullptr;
};

class IVisaIoSession : public virtual IIoSession {
public:
    virtual HRESULT SetProtocol(VisaIoProtocol eProtocol) = 0;
    virtual HRESULT GetProtocol(VisaIoProtocol* peProtocol) = 0;
    virtual HRESULT SetAttribute(LONG lAttribute, const std::string& value) = 0;
    virtual HRESULT SetAttribute(LONG lAttribute, bool value) = 0;
    virtual HRESULT SetAttribute(LONG lAttribute, ULONGLONG value) = 0;
    virtual HRESULT SetAttribute(LONG lAttribute, ULONG value) = 0;
    virtual HRESULT SetAttribute(LONG lAttribute, USHORT value) = 0;
    virtual HRESULT SetAttribute(LONG lAttribute, BYTE value) = 0;
    virtual HRESULT GetAttribute(LONG lAttribute, std::string& value) = 0;
    virtual HRESULT GetAttribute(LONG lAttribute, bool* pbValue) = 0;
    virtual HRESULT GetAttribute(LONG lAttribute, ULONGLONG* pullValue) = 0;
    virtual HRESULT GetAttribute(LONG lAttribute, ULONG* pulValue) = 0;
    virtual HRESULT GetAttribute(LONG lAttribute, USHORT* pusValue) = 0;
    virtual HRESULT GetAttribute(LONG lAttribute, BYTE* puchValue) = 0;

protected:
    ~IVisaIoSession() = default;
};

class IVisaLowLevelIo : public virtual ILowLevelIo {
public:
    virtual HRESULT ReadAsync(BYTE* pBuf, LONG cbCount, LONG* plJobId) = 0;
    virtual HRESULT WriteAsync(SAFEARRAY** ppsaBuf, LONG cbCount, LONG* plJobId) = 0;
    virtual HRESULT WriteAsync(const BYTE* pBuf, LONG cbCount, LONG* plJobId) = 0;
    virtual HRESULT AssertTrigger(VisaTriggerProtocol eProtocol) = 0;

protected:
    ~IVisaLowLevelIo() = default;
};

class IVisaSessionInfo {
public:
    virtual HRESULT GetResourceName(std::string& name) = 0;
    virtual HRESULT GetInterfaceName(std::string& name) = 0;
    virtual HRESULT GetInterfaceType(VisaInterfaceType* peType) = 0;
    virtual HRESULT GetInterfaceNumber(USHORT* pusNumber) = 0;
    virtual HRESULT GetSessionType(std::string& type) = 0;
    virtual HRESULT GetManufacturerName(std::string& name) = 0;
    virtual HRESULT GetManufacturerId(USHORT* pusId) = 0;

protected:
    ~IVisaSessionInfo() = default;
};

// The three forms of a block move, for one element type: into a held array, into a new array,
// into the caller's buffer of count elements.
#define DFW_VISA_MOVE_IN_FORMS(name, T)                                                                   \
    virtual HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, CSafeArrayHolder& sa) = 0; \
    virtual HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, SAFEARRAY** ppsaBuf) = 0; \
    virtual HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, T* pBuf) = 0;
#define DFW_VISA_MOVE_OUT_FORMS(name, T)                                                                  \
    virtual HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, CSafeArrayHolder& sa) = 0; \
    virtual HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, SAFEARRAY* psaBuf) = 0; \
    virtual HRESULT name(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lCount, const T* pBuf) = 0;

class IVisaMemoryIo {
public:
    virtual HRESULT In8(VisaAddressSpace eSpace, ULONGLONG ullOffset, BYTE* puVal) = 0;
    virtual HRESULT In16(VisaAddressSpace eSpace, ULONGLONG ullOffset, SHORT* psVal) = 0;
    virtual HRESULT In32(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG* plVal) = 0;
    virtual HRESULT In64(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONGLONG* pllVal) = 0;
    virtual HRESULT Out8(VisaAddressSpace eSpace, ULONGLONG ullOffset, BYTE uVal) = 0;
    virtual HRESULT Out16(VisaAddressSpace eSpace, ULONGLONG ullOffset, SHORT sVal) = 0;
    virtual HRESULT Out32(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONG lVal) = 0;
    virtual HRESULT Out64(VisaAddressSpace eSpace, ULONGLONG ullOffset, LONGLONG llVal) = 0;
    DFW_VISA_MOVE_IN_FORMS(MoveIn8, BYTE)
    DFW_VISA_MOVE_IN_FORMS(MoveIn16, SHORT)
    DFW_VISA_MOVE_IN_FORMS(MoveIn32, LONG)
    DFW_VISA_MOVE_IN_FORMS(MoveIn64, LONGLONG)
    DFW_VISA_MOVE_OUT_FORMS(MoveOut8, BYTE)
    DFW_VISA_MOVE_OUT_FORMS(MoveOut16, SHORT)
    DFW_VISA_MOVE_OUT_FORMS(MoveOut32, LONG)
    DFW_VISA_MOVE_OUT_FORMS(MoveOut64, LONGLONG)
    virtual HRESULT Move(VisaAddressSpace eSrcSpace, ULONGLONG ullSrcOffset, VisaDataWidth eSrcWidth,
                         VisaAddressSpace eDestSpace, ULONGLONG ullDestOffset, VisaDataWidth eDestWidth,
                         LONG lLength) = 0;
    virtual HRESULT MoveAsync(VisaAddressSpace eSrcSpace, ULONGLONG ullSrcOffset, VisaDataWidth eSrcWidth,
                              VisaAddressSpace eDestSpace, ULONGLONG ullDestOffset, VisaDataWidth eDestWidth,
                              LONG lLength, LONG* plJobId) = 0;
    virtual HRESULT SetSourceBigEndian(bool bBigEndian) = 0;
    virtual HRESULT GetSourceBigEndian(bool* pbBigEndian) = 0;
    virtual HRESULT SetDestinationBigEndian(bool bBigEndian) = 0;
    virtual HRESULT GetDestinationBigEndian(bool* pbBigEndian) = 0;
    virtual HRESULT SetSourceIncrement(LONG lIncrement) = 0;
    virtual HRESULT GetSourceIncrement(LONG* plIncrement) = 0;
    virtual HRESULT SetDestinationIncrement(LONG lIncrement) = 0;
    virtual HRESULT GetDestinationIncrement(LONG* plIncrement) = 0;
    virtual HRESULT AllocateMemory(ULONGLONG ullSize, ULONGLONG* pullOffset) = 0;
    virtual HRESULT FreeMemory(ULONGLONG ullOffset) = 0;

protected:
    ~IVisaMemoryIo() = default;
};

#undef DFW_VISA_MOVE_IN_FORMS
#undef DFW_VISA_MOVE_OUT_FORMS

// A session over a VISA library: the session core with the VISA interfaces. After every open it
// sets serial lines and raw sockets up for line-terminated messages: the termination character
// (the last byte of the read terminator) ends reads, and END goes with the last byte of writes.
// Every other resource keeps the settings it was opened with.
// A serial line or raw socket has no device clear, and a reply can come at any time: before each
// command the session looks for bytes no read has taken (VISA's count of bytes available, which
// the stand-in library offers for raw sockets too), and its exchange brings the instrument back in
// step by a marker query.
// The session core is an ordinary base: it is reached by this one path only, so the object still
// holds exactly one, and g++ 12 at -O2 turned calls inside a virtual CIoSession base of an object of
// known type into unreachable code.
class CVisaSession : public CIoSession,
                     public virtual IVisaIoSession,
                     public virtual IVisaLowLevelIo,
                     public virtual IVisaSessionInfo,
                     public virtual IVisaMemoryIo {
public:
    HRESULT FinalizeInitialize() override;
    bool InputWaiting() override;
    bool CountsInput() override { return m_bCountsInput; }

private:
    // The library counts the bytes waiting on this line.
    bool m_bCountsInput = false;
};
