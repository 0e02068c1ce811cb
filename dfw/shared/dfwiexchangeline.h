#pragma once
// IExchangeLine: what the session's exchange needs of its session beyond the raw transfers and
// settings of IIoSession and ILowLevelIo: the failure of a call whose time-out ran out, whether a
// transfer's failure was its time-out running out, and whether bytes wait at this end of the line
// that no read has taken (a look that never waits, made only where the line holds bytes of its
// own).
#include "dfw/shared/dfwiobuffer.h"

class IExchangeLine {
public:
    virtual HRESULT ReportCallTimeout() = 0;
    virtual bool IsTimeout(HRESULT hr) = 0;
    virtual bool InputWaiting() = 0;
    // InputWaiting knows: the line counts the bytes that have arrived.
    virtual bool CountsInput() = 0;

protected:
    ~IExchangeLine() = default;
};
