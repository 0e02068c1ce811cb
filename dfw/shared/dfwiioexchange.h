#pragma once
// IIoExchange: the device as the session's byte buffer sees it. The buffer only holds and moves
// bytes; what makes a command and its reply one exchange (the call's deadline, the most a response
// may hold, whether the device is in step with the session and how it is brought back) belongs to
// the object behind this interface, the session's exchange.
#include <cstdint>

#include "dfw/shared/dfwiobuffer.h"

class IIoExchange {
public:
    // Before the first byte of a command; bResponseUnfinished: the device may still be sending the
    // last response. A failure is already reported, and the command must not go out.
    virtual HRESULT BeginCommand(bool bResponseUnfinished) = 0;
    // One device read of the current response, at most cbCount bytes: S_OK when the response
    // ended, S_IO_MORE_DATA while it goes on, or a failure already reported. *pcbArrived: the bytes
    // put at pBuf, after a failure too.
    virtual HRESULT ReadResponse(char* pBuf, LONG cbCount, LONG* pcbArrived) = 0;
    // The response that the last read seemed to end goes on (its end was a termination character
    // inside a block's payload).
    virtual void ContinueResponse() = 0;
    // The most bytes the current response may still bring, its terminator included.
    virtual int64_t ResponseRoom() const = 0;
    // Reads and drops the rest of the current response.
    virtual HRESULT DiscardResponse() = 0;
    // Sends bytes of the current command: *pcbSent of cbCount went out.
    virtual HRESULT WriteCommand(const char* pBuf, LONG cbCount, LONG* pcbSent) = 0;

    // The device's settings that the buffer switches around a transfer.
    virtual HRESULT SetTerminationCharacterEnabled(bool bEnabled) = 0;
    virtual HRESULT GetTerminationCharacterEnabled(bool* pbEnabled) = 0;
    virtual HRESULT GetTerminationCharacter(BYTE* pcTermChar) = 0;
    virtual HRESULT SetSendEndEnabled(bool bEnabled) = 0;
    virtual HRESULT GetSendEndEnabled(bool* pbEnabled) = 0;

protected:
    ~IIoExchange() = default;
};
