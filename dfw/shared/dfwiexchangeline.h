#pragma once
// IExchangeLine: what the session's exchange needs of its session beyond the raw transfers and
// settings of IIoSession and ILowLevelIo: the failure of a call whose time-out ran out, whether a
// transfer's failure was its time-out running out, whether bytes wait at this end of the line
// that no read has taken (a look that never waits, made only where the line holds bytes of its
// own), and a device clear by the call's deadline.
#include "dfw/shared/dfwiobuffer.h"
#include "platform/visa/iodeadline.h"

class IExchangeLine {
public:
    virtual HRESULT ReportCallTimeout() = 0;
    virtual bool IsTimeout(HRESULT hr) = 0;
    virtual bool InputWaiting() = 0;
    // InputWaiting knows: the line counts the bytes that have arrived.
    virtual bool CountsInput() = 0;
    // IIoSession::Clear within what is left of a call's time: the clear that brings the device back
    // in step before the call's command gives up by the call's deadline, as its transfers do.
    virtual HRESULT ClearWithin(const IoDeadline& deadline) = 0;

protected:
    ~IExchangeLine() = default;
};
