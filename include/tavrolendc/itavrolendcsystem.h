#pragma once
// ITavrolenDCSystem: instrument-wide system operations, the connection's time-out and direct I/O
// that passes raw bytes or text past the formatted I/O.
#include "platform/com/safearray.h"
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCSystem : IUnknown {
    // The four registers are in-out.
    virtual HRESULT QueryFault(unsigned char* Register1, unsigned char* Register2, unsigned char* Register3,
                               unsigned char* Register4) = 0;
    virtual HRESULT SlaveUpgrade() = 0;
    virtual HRESULT ClearAll() = 0;
    // Arrays are one-dimensional, zero-based arrays of bytes.
    virtual HRESULT ReadBytes(SAFEARRAY** Val) = 0;
    virtual HRESULT ReadString(BSTR* Val) = 0;
    virtual HRESULT WriteBytes(SAFEARRAY** Buffer, LONGLONG* Val) = 0;
    virtual HRESULT WriteString(BSTR Data) = 0;
    virtual HRESULT get_Version(BSTR* Val) = 0;
    virtual HRESULT get_SerialPoll(LONG* Val) = 0;
    virtual HRESULT get_Net(ITavrolenDCSystemNet** Val) = 0;
    virtual HRESULT get_SlaveBAUDRate(LONG* Val) = 0;
    virtual HRESULT put_SlaveBAUDRate(LONG val) = 0;
    virtual HRESULT get_Session(LONG* Val) = 0;
    virtual HRESULT put_Session(LONG val) = 0;
    virtual HRESULT get_IOTimeout(LONG* Val) = 0;
    virtual HRESULT put_IOTimeout(LONG val) = 0;

protected:
    ~ITavrolenDCSystem() = default;
};
