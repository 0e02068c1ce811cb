/*
 * Writes one traced call as a Method element that the constructor opens and the destructor closes,
 * so calls traced in between nest inside it. Entry writes the names, clock values and In
 * parameters; exit writes the Out parameters, the HRESULT and the elapsed time. The tracer's
 * element depth is the shared state that tells an outermost call from a nested one. Within entry
 * or exit a failed write skips the writes after it, and the failure is asserted, not passed to the
 * caller.
 */
#include "dfw/trace/dfwmethodtrace.h"

#include <charconv>
#include <cstdio>

#include "dfw/trace/dfwtraceclock.h"
#include "dfw/trace/dfwtracer.h"
#include "dfw/trace/dfwxmltext.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/win32/debugassert.h"

CMethodTrace::CMethodTrace(CTracer* tracer, std::string_view interfaceName, std::string_view methodName,
                           HRESULT* result, std::initializer_list<CMethodTraceParameter*> records)
    : m_pTracer(tracer), m_strInterfaceName(interfaceName), m_strMethodName(methodName), m_pResult(result)
{
    for (CMethodTraceParameter* record : records) {
        // A null entry ends the list, so records after it are not traced; those past
        // kMaxParameters are dropped too.
        if (!record || static_cast<size_t>(m_nRecords) == kMaxParameters) break;
        m_records[static_cast<size_t>(m_nRecords++)] = record;
    }
    if (m_pTracer && m_pTracer->IsEnabled()) {
        m_bActive = true;
        HRESULT hr = OnEnter();
        TDC_ASSERT(SUCCEEDED(hr));
    }
}

CMethodTrace::~CMethodTrace()
{
    if (m_bActive) {
        HRESULT hr = OnExit();
        TDC_ASSERT(SUCCEEDED(hr));
        if (SUCCEEDED(hr)) {
            hr = m_pTracer->CheckTraceSave();
            TDC_ASSERT(SUCCEEDED(hr));
        }
    }
    // The Close call's own record is complete by now; its scope ends the file. A failed write
    // above must not leave the trace running after Close.
    if (m_pTracer && m_pTracer->IsStopPending()) m_pTracer->CloseTrace();
}

HRESULT CMethodTrace::WriteParameters(bool entry)
{
    for (LONG i = 0; i < m_nRecords; ++i) {
        const CMethodTraceParameter& record = *m_records[static_cast<size_t>(i)];
        TraceDirection direction = record.GetDirection();
        // InOut records are written twice, with the value at entry and again at exit. In records
        // appear only at entry, and Out records only at exit, when the body has had its chance to
        // fill them.
        bool wanted = direction == TraceDirectionInOut || (entry ? direction == TraceDirectionIn : direction != TraceDirectionIn);
        if (!wanted) continue;
        HRESULT hr = m_pTracer->StartElement("Parameter", true);
        if (SUCCEEDED(hr)) hr = record.Write(*m_pTracer);
        if (SUCCEEDED(hr)) hr = m_pTracer->EndElement(true);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CMethodTrace::OnEnter()
{
    HRESULT hr = m_pTracer->StartElement("Method", true);
    if (SUCCEEDED(hr)) hr = m_pTracer->WriteAttribute("Name", m_strMethodName);
    if (SUCCEEDED(hr)) hr = m_pTracer->WriteAttribute("Interface", m_strInterfaceName);
    if (FAILED(hr)) return hr;
    int ms = 0;
    TraceFileTime now = TraceLocalTime(&ms);
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", now.hour, now.minute, now.second, ms);
    hr = m_pTracer->WriteAttribute("StartTime", text);
    if (SUCCEEDED(hr)) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(TraceThreadId()));
        hr = m_pTracer->WriteAttribute("Thread", text);
    }
    // Read before the In parameters are written, so the time spent writing them counts in
    // ExecutionTime.
    m_startCounter = TracePerformanceCounter();
    if (SUCCEEDED(hr)) {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(m_startCounter));
        hr = m_pTracer->WriteAttribute("Timestamp", text);
    }
    if (SUCCEEDED(hr)) hr = WriteParameters(true);
    return hr;
}

HRESULT CMethodTrace::WriteResult()
{
    HRESULT result = m_pResult ? *m_pResult : S_OK;
    char text[16];
    // The cast shows the bits of a negative HRESULT: E_INVALIDARG comes out as 0x80070057.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    HRESULT hr = m_pTracer->StartElement("HRESULT", true);
    if (SUCCEEDED(hr)) hr = m_pTracer->WriteAttribute("Value", text);
    if (SUCCEEDED(hr) && FAILED(result)) {
        IErrorInfo* error = nullptr;
        if (GetErrorInfo(0, &error) == S_OK && error) {
            BSTR description = nullptr;
            if (SUCCEEDED(error->GetDescription(&description)))
                hr = m_pTracer->WriteAttribute("Message", Utf8FromOle(BstrView(description)));
            SysFreeString(description);
            // Reading took the error object from the thread; the caller must still find it.
            SetErrorInfo(0, error);
            // SetErrorInfo holds its own reference, so the one GetErrorInfo handed over is given
            // up here.
            error->Release();
        }
    }
    if (SUCCEEDED(hr)) hr = m_pTracer->EndElement(true);
    return hr;
}

HRESULT CMethodTrace::OnExit()
{
    // Taken before anything else so that writing the exit records is not counted. With 5000 counts
    // at 10000000 per second, elapsed is 0.0005 and is written as 5.000000e-04.
    double elapsed = static_cast<double>(TracePerformanceCounter() - m_startCounter) /
                     static_cast<double>(TracePerformanceFrequency());
    HRESULT hr = WriteParameters(false);
    if (SUCCEEDED(hr)) hr = WriteResult();
    if (SUCCEEDED(hr)) hr = m_pTracer->StartElement("Execution", true);
    if (SUCCEEDED(hr)) {
        char text[64];
        // to_chars ignores the process locale and adds no terminating null, so the length comes
        // from the end pointer.
        auto end = std::to_chars(text, text + sizeof text, elapsed, std::chars_format::scientific, 6).ptr;
        hr = m_pTracer->WriteAttribute("ExecutionTime", std::string_view(text, static_cast<size_t>(end - text)));
    }
    if (SUCCEEDED(hr)) hr = m_pTracer->EndElement(true);
    // Closes the Method element that OnEnter opened; the line above closed Execution. The depth is
    // then 1 for an outermost call, but at least 2 while another traced call still encloses this
    // one.
    if (SUCCEEDED(hr)) hr = m_pTracer->EndElement(true);
    // Only the root is left open: this was the outermost traced call.
    if (SUCCEEDED(hr) && m_pTracer->GetDepth() == 1) hr = m_pTracer->FlushTraceToEvent();
    return hr;
}
