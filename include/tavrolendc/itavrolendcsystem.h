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
    virtual HRESULT ReadBytes(SAFEARRAY** val) = 0;
    virtual HRESULT ReadString(BSTR* val) = 0;
    virtual HRESULT WriteBytes(SAFEARRAY** Buffer, LONGLONG* val) = 0;
    virtual HRESULT WriteString(BSTR Data) = 0;
    virtual HRESULT get_Version(BSTR* val) = 0;
    virtual HRESULT get_SerialPoll(LONG* val) = 0;
    virtual HRESULT get_Net(ITavrolenDCSystemNet** val) = 0;
    virtual HRESULT get_SlaveBAUDRate(LONG* val) = 0;
    virtual HRESULT put_SlaveBAUDRate(LONG val) = 0;
    virtual HRESULT get_Session(LONG* val) = 0;
    virtual HRESULT put_Session(LONG val) = 0;
    virtual HRESULT get_IOTimeout(LONG* val) = 0;
    virtual HRESULT put_IOTimeout(LONG val) = 0;

protected:
    ~ITavrolenDCSystem() = default;
};
