#pragma once
// ILowLevelIo: the session's raw byte transfers to and from the device. The byte buffer reaches
// the device only through it. The NoPoll forms only move bytes; the plain forms poll the
// instrument's status afterwards. Reads return S_IO_MORE_DATA while the message goes on.
// The last argument of each transfer is a time-out in milliseconds; below -1 leaves the
// session's time-out alone. The byte buffer's own transfers (the Arrived and Sent forms) take the
// call's deadline instead, made once where the call begins; what is left of it, WaitMs(), is such a
// time-out argument as it stands (-1 for none).
#include <string>

#include "dfw/shared/dfwiobuffer.h"
#include "platform/visa/iodeadline.h"

// The time-out argument that leaves the session's time-out alone.
constexpr LONG kIoKeepTimeout = -2;

class ILowLevelIo {
public:
    virtual HRESULT SetTerminationCharacterEnabled(bool bEnabled) = 0;
    virtual HRESULT GetTerminationCharacterEnabled(bool* pbEnabled) = 0;
    virtual HRESULT SetSendEndEnabled(bool bEnabled) = 0;
    virtual HRESULT GetSendEndEnabled(bool* pbEnabled) = 0;
    virtual HRESULT LowLevelRead(SAFEARRAY** ppsaBuf, LONG cbCount, LONG lTimeout) = 0;
    virtual HRESULT LowLevelRead(char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) = 0;
    virtual HRESULT LowLevelReadNoPoll(SAFEARRAY** ppsaBuf, LONG cbCount, LONG lTimeout) = 0;
    virtual HRESULT LowLevelReadNoPoll(char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) = 0;
    // LowLevelReadNoPoll for the byte buffer, by the call's deadline, which must know also after a
    // failure how many bytes reached pBuf: *pcbArrived is that count whatever the result (0 here,
    // where the session cannot tell).
    virtual HRESULT LowLevelReadArrivedNoPoll(char* pBuf, LONG cbCount, LONG* pcbArrived, const IoDeadline& deadline)
    {
        *pcbArrived = 0;
        LONG cbRead = 0;
        const HRESULT hr = LowLevelReadNoPoll(pBuf, cbCount, &cbRead, deadline.WaitMs());
        if (SUCCEEDED(hr)) *pcbArrived = cbRead;
        return hr;
    }
    // LowLevelWriteNoPoll for the byte buffer, by the call's deadline: *pcbSent is the count that
    // went out whatever the result (0 here after a failure, where the session cannot tell).
    virtual HRESULT LowLevelWriteSentNoPoll(const char* pBuf, LONG cbCount, LONG* pcbSent, const IoDeadline& deadline)
    {
        *pcbSent = 0;
        LONG cbWritten = 0;
        const HRESULT hr = LowLevelWriteNoPoll(pBuf, cbCount, &cbWritten, deadline.WaitMs());
        if (SUCCEEDED(hr)) *pcbSent = cbWritten;
        return hr;
    }
    virtual HRESULT LowLevelReadString(BSTR* pbstrBuf, LONG cbCount, LONG lTimeout) = 0;
    virtual HRESULT LowLevelReadString(std::string& strBuf, LONG cbCount, LONG lTimeout) = 0;
    virtual HRESULT LowLevelReadStringNoPoll(BSTR* pbstrBuf, LONG cbCount, LONG lTimeout) = 0;
    virtual HRESULT LowLevelReadStringNoPoll(std::string& strBuf, LONG cbCount, LONG lTimeout) = 0;
    virtual HRESULT LowLevelWrite(SAFEARRAY* psaBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) = 0;
    virtual HRESULT LowLevelWrite(const char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) = 0;
    virtual HRESULT LowLevelWriteNoPoll(SAFEARRAY* psaBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) = 0;
    virtual HRESULT LowLevelWriteNoPoll(const char* pBuf, LONG cbCount, LONG* pcbActual, LONG lTimeout) = 0;
    virtual HRESULT LowLevelWriteString(BSTR bstrBuf, LONG* pcbActual, LONG lTimeout) = 0;
    virtual HRESULT LowLevelWriteString(const std::string& strBuf, LONG* pcbActual, LONG lTimeout) = 0;
    virtual HRESULT LowLevelWriteStringNoPoll(BSTR bstrBuf, LONG* pcbActual, LONG lTimeout) = 0;
    virtual HRESULT LowLevelWriteStringNoPoll(const std::string& strBuf, LONG* pcbActual, LONG lTimeout) = 0;

protected:
    ~ILowLevelIo() = default;
};
