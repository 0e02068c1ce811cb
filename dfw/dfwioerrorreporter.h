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
    // Message 8 naming the value, the running member and the parameter.
    virtual HRESULT ReportInvalidValue(const char* pszParameter, const char* pszValue, const char* pszText) = 0;
    // Message 45, with the description of the thread's current error object as its insert.
    virtual HRESULT ReportIoError(const char* pszText) = 0;

protected:
    ~IIoErrorReporter() = default;
};

// Serves IIoErrorReporter from any reporter that has entries of these names, such as the driver's
// error reporter (running-method forms with the extra text last).
template <class Reporter>
class CIoErrorReporterAdapter : public IIoErrorReporter {
public:
    explicit CIoErrorReporterAdapter(Reporter* pReporter) : m_pReporter(pReporter) {}
    HRESULT ReportNullPointer(const char* pszParameter, const char* pszText) override
    {
        return m_pReporter->ReportNullPointer(pszParameter, pszText);
    }
    HRESULT ReportOutOfMemory(const char* pszText) override { return m_pReporter->ReportOutOfMemory(pszText); }
    HRESULT ReportInvalidValue(const char* pszParameter, const char* pszValue, const char* pszText) override
    {
        return m_pReporter->ReportInvalidValue(pszParameter, pszValue, pszText);
    }
    HRESULT ReportIoError(const char* pszText) override { return m_pReporter->ReportIoError(pszText); }

private:
    Reporter* m_pReporter;
};
