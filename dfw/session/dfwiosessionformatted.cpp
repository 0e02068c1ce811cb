// The formatted session operations: the output engine into the write block, the input engine out
// of the read block. Only the plain forms of the one-way operations end the message (a write
// flushed with END, the rest of a response discarded); a query discards unread input before it
// writes, ends its command and leaves the unparsed rest of the reply for the next formatted query
// to discard.
#include "dfw/format/dfwformattedinput.h"
#include "dfw/session/dfwiosession.h"
#include "dfw/format/dfwprintf.h"

HRESULT CIoSession::CheckFormats(const char* pszFormat, const char* pszFormatName, const char* pszReadFormat,
                                 const void* pArgs)
{
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    if (pszFormat == nullptr) return ReportNullPointer(pszFormatName);
    if (pszReadFormat == nullptr) return ReportNullPointer("pszReadFormat");
    if (pArgs == nullptr) return ReportNullPointer("pArgs");
    return S_OK;
}

HRESULT CIoSession::PrintfArgs(const char* pszFormat, va_list* pArgs, bool bEndMessage)
{
    HRESULT hr = CheckFormats(pszFormat, "pszFormat", "", pArgs);
    if (SUCCEEDED(hr)) hr = CFormattedIo::VPrintf(Buffer(), m_pEnumFormatter, pszFormat, pArgs);
    if (FAILED(hr) || !bEndMessage) return hr;
    hr = FlushWrite(true, kIoKeepTimeout);
    return FAILED(hr) ? hr : PollInstrErrors();
}

HRESULT CIoSession::ScanfArgs(const char* pszFormat, va_list* pArgs, bool bEndResponse)
{
    HRESULT hr = CheckFormats(pszFormat, "pszFormat", "", pArgs);
    if (FAILED(hr)) return hr;
    CIoCall call(*this, kIoKeepTimeout);
    hr = EndRead(CFormattedIo::VScanf(Buffer(), m_pEnumFormatter, pszFormat, pArgs));
    if (FAILED(hr) || !bEndResponse) return hr;
    hr = FlushRead(kIoKeepTimeout);
    return FAILED(hr) ? hr : PollInstrErrors();
}

// ---------------------------------------------------------------- the shapes

HRESULT CIoSession::Formatted(IoFormatted shape, bool bPoll, const char* pszFormat, const char* pszReadFormat,
                              va_list* pArgs, LONG lTimeout)
{
    switch (shape) {
    case IoFormatted::Printf: return PrintfArgs(pszFormat, pArgs, bPoll);
    case IoFormatted::VPrintf: {
        // The closing flush runs under the given time-out again, the poll under the session's own.
        HRESULT hr = VPrintfArgs(pszFormat, pArgs, lTimeout);
        if (!bPoll) return hr;
        if (SUCCEEDED(hr)) hr = FlushWrite(true, lTimeout);
        return ThenPoll(hr, true);
    }
    case IoFormatted::Scanf: return ScanfArgs(pszFormat, pArgs, bPoll);
    case IoFormatted::ScanfWithTimeout:
        // The given time-out covers the engine, the read flush and the poll.
        return BufferOperation(lTimeout, [&](CInstrBuffer&) { return ScanfArgs(pszFormat, pArgs, bPoll); });
    case IoFormatted::VScanf: {
        // The read flush runs under the given time-out again, the poll under the session's own.
        HRESULT hr = VScanfArgs(pszFormat, pArgs, lTimeout);
        if (!bPoll) return hr;
        if (SUCCEEDED(hr)) hr = FlushRead(lTimeout);
        return ThenPoll(hr, true);
    }
    case IoFormatted::QueryfWithTimeout:
        // The given time-out covers the whole query and the poll.
        return BufferOperation(lTimeout, [&](CInstrBuffer&) {
            return ThenPoll(VQueryfArgs(pszFormat, pszReadFormat, pArgs, kIoKeepTimeout), bPoll);
        });
    case IoFormatted::VQueryf:
        // The poll runs after the given time-out has been restored.
        return ThenPoll(VQueryfArgs(pszFormat, pszReadFormat, pArgs, lTimeout), bPoll);
    }
    return E_INVALIDARG;
}

HRESULT CIoSession::VPrintfArgs(const char* pszFormat, va_list* pArgs, LONG lTimeout)
{
    HRESULT hr = CheckFormats(pszFormat, "pszFormat", "", pArgs);
    if (FAILED(hr)) return hr;
    CIoCall call(*this, lTimeout);
    return PrintfArgs(pszFormat, pArgs, false);
}

HRESULT CIoSession::VScanfArgs(const char* pszFormat, va_list* pArgs, LONG lTimeout)
{
    HRESULT hr = CheckFormats(pszFormat, "pszFormat", "", pArgs);
    if (FAILED(hr)) return hr;
    CIoCall call(*this, lTimeout);
    return ScanfArgs(pszFormat, pArgs, false);
}

// Unread input is dropped first, so that the reply that follows belongs to this command; the
// write format's values come first in the list, the read format's outputs after them.
HRESULT CIoSession::VQueryfArgs(const char* pszWriteFormat, const char* pszReadFormat, va_list* pArgs,
                                LONG lTimeout)
{
    HRESULT hr = CheckFormats(pszWriteFormat, "pszWriteFormat", pszReadFormat, pArgs);
    if (FAILED(hr)) return hr;
    CIoCall call(*this, lTimeout);
    hr = FlushRead(kIoKeepTimeout);
    if (SUCCEEDED(hr)) hr = CFormattedIo::VPrintf(Buffer(), m_pEnumFormatter, pszWriteFormat, pArgs);
    if (SUCCEEDED(hr)) hr = FlushWrite(true, kIoKeepTimeout);
    if (SUCCEEDED(hr)) hr = EndRead(CFormattedIo::VScanf(Buffer(), m_pEnumFormatter, pszReadFormat, pArgs));
    return hr;
}
