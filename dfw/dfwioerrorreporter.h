#pragma once
// What the byte buffer needs of the driver's error reporter: the three entries it reports
// through. Each formats its message with the extra text as a second line, sets the thread's
// COM error object and returns the HRESULT that the buffer then returns.
#include "platform/com/hresult.h"

class IIoErrorReporter {
public:
    // Message 22 naming the running member and the parameter.
    virtual HRESULT ReportNullPointer(const char* pszParameter, const char* pszText) = 0;
    // Message 20.
    virtual HRESULT ReportOutOfMemory(const char* pszText) = 0;
    // Message 45, with the description of the thread's current error object as its insert.
    virtual HRESULT ReportIoError(const char* pszText) = 0;

protected:
    ~IIoErrorReporter() = default;
};
