// The instrument-status poll and the IVI inherent operations of IIviDriverUtility and
// IIviDriverOperation: reset, reset with defaults, disable, self-test, error query, the coercion
// and interchange queues, and the operations this driver does not support.
#include <cstdlib>

#include "dfw/core/dfwdriver.h"
#include "dfw/core/dfwinouttext.h"
#include "dfw/format/dfwcrtformat.h"
#include "dfw/shared/dfwio.h"
#include "platform/com/nothrow.h"

namespace {

// The IEEE 488.2 event status bits that mean an error: query, device-dependent, execution, command.
constexpr LONG kEsrErrorBits = 0x04 | 0x08 | 0x10 | 0x20;

// The reply of "*ESR?" as the C library's atol reads it, in 32 bits.
LONG EsrValue(const std::string& reply)
{
    return CrtStrtol(reply.c_str(), nullptr, 10);
}

// White space, then one double quote at each end, then white space again.
std::string TrimQuotedText(std::string_view text)
{
    std::string trimmed = TrimWhiteSpace(text);
    std::string_view inner = trimmed;
    if (!inner.empty() && inner.front() == '"') inner.remove_prefix(1);
    if (!inner.empty() && inner.back() == '"') inner.remove_suffix(1);
    return TrimWhiteSpace(inner);
}

}  // namespace

// The poll uses only the NoPoll forms, so it never sets itself off.
HRESULT CDriver::PollInstrErrors()
{
    if (!GetQueryInstrumentStatus() || GetSimulate()) return S_OK;
    IIoSession* session = Session();
    if (session == nullptr) return E_UNEXPECTED;
    std::string reply;
    HRESULT hr = session->WriteStringNoPoll(std::string("*ESR?"), true, kIoKeepTimeout);
    if (SUCCEEDED(hr)) hr = session->ReadStringNoPoll(reply, kIoKeepTimeout);
    if (FAILED(hr))
        session->Clear();
    else if ((EsrValue(reply) & kEsrErrorBits) == 0)
        return S_OK;
    IErrorReporter* reporter = Reporter();
    return reporter ? reporter->ReportInstrumentStatus({}) : E_FAIL;
}

// "*RST;*OPC?" and its number, unless simulating.
HRESULT CDriver::QueryResetComplete(LONG timeout)
{
    if (GetSimulate()) return S_OK;
    IIoSession* session = Session();
    if (session == nullptr) return E_UNEXPECTED;
    LONG complete = 0;
    return session->QueryNumber(std::string("*RST;*OPC?"), &complete, true, timeout);
}

// The node state and the state cache are reset also when the instrument did not answer.
HRESULT CDriver::Reset()
{
    const HRESULT hr = QueryResetComplete(m_settings.resetTimeout);
    ResetTreeState();
    InvalidateAllAttributes();
    return hr;
}

HRESULT CDriver::ResetWithDefaults()
{
    const HRESULT hr = Reset();
    return FAILED(hr) ? hr : ApplyInitialSettings();
}

HRESULT CDriver::Disable() { return QueryResetComplete(m_settings.disableTimeout); }

HRESULT CDriver::ApplyInitialSettings()
{
    const struct {
        InherentFlag flag;
        bool value;
    } settings[] = {
        {InherentFlag::Cache, m_initialFlags.Cache},
        {InherentFlag::InterchangeCheck, m_initialFlags.InterchangeCheck},
        {InherentFlag::QueryInstrumentStatus, m_initialFlags.QueryInstrumentStatus},
        {InherentFlag::RangeCheck, m_initialFlags.RangeCheck},
        {InherentFlag::RecordCoercions, m_initialFlags.RecordCoercions},
        {InherentFlag::Simulate, m_initialFlags.Simulate},
    };
    for (const auto& setting : settings) {
        const HRESULT hr = PutInherentFlag(setting.flag, setting.value ? VARIANT_TRUE : VARIANT_FALSE);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CDriver::PutInherentFlag(InherentFlag flag, VARIANT_BOOL value)
{
    switch (flag) {
    case InherentFlag::Cache: return put_Cache(value);
    case InherentFlag::InterchangeCheck: return put_InterchangeCheck(value);
    case InherentFlag::QueryInstrumentStatus: return put_QueryInstrumentStatus(value);
    case InherentFlag::RangeCheck: return put_RangeCheck(value);
    case InherentFlag::RecordCoercions: return put_RecordCoercions(value);
    case InherentFlag::Simulate: return put_Simulate(value);
    }
    return E_INVALIDARG;
}

// Both arguments are in-out: the caller's message is freed when it is replaced, and kept when the
// instrument did not answer.
HRESULT CDriver::SelfTest(LONG* TestResult, BSTR* TestMessage)
{
    IErrorReporter* reporter = Reporter();
    if (TestResult == nullptr) return reporter ? reporter->ReportNullPointer("SelfTest", "TestResult", {}) : E_POINTER;
    if (TestMessage == nullptr)
        return reporter ? reporter->ReportNullPointer("SelfTest", "TestMessage", {}) : E_POINTER;
    HRESULT hr = S_OK;
    if (GetSimulate()) {
        *TestResult = 0;
    } else {
        IIoSession* session = Session();
        if (session == nullptr) return E_UNEXPECTED;
        hr = session->QueryNumber(std::string("*TST?"), TestResult, true, m_settings.selfTestTimeout);
        if (FAILED(hr)) return hr;
    }
    if (FAILED(ReplaceInOutText(TestMessage, *TestResult == 0 ? "Selftest passed" : "Selftest failed")))
        return reporter ? reporter->ReportOutOfMemory({}) : E_OUTOFMEMORY;
    return hr;
}

// The query runs with the status poll off, and the poll's setting is back on every path. Both
// arguments are in-out: the caller's message is freed when it is replaced.
HRESULT CDriver::ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage)
{
    IErrorReporter* reporter = Reporter();
    if (ErrorCode == nullptr) return reporter ? reporter->ReportNullPointer("ErrorQuery", "ErrorCode", {}) : E_POINTER;
    if (ErrorMessage == nullptr)
        return reporter ? reporter->ReportNullPointer("ErrorQuery", "ErrorMessage", {}) : E_POINTER;
    *ErrorCode = 0;
    std::string text = "No error.";
    if (!GetSimulate()) {
        IIoSession* session = Session();
        if (session == nullptr) return E_UNEXPECTED;
        const bool queryStatus = GetQueryInstrumentStatus();
        SetQueryInstrumentStatus(false);
        text.clear();
        const HRESULT hr = CallNoThrow([&] { return session->Queryf(":SYST:ERR?", "%d,%$Ct", ErrorCode, &text); });
        SetQueryInstrumentStatus(queryStatus);
        if (FAILED(hr)) return reporter ? reporter->ReportUnexpectedResponse({}) : hr;
        text = TrimQuotedText(text);
    }
    if (FAILED(ReplaceInOutText(ErrorMessage, text))) return reporter ? reporter->ReportOutOfMemory({}) : E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CDriver::GetNextCoercionRecord(BSTR* val)
{
    if (val == nullptr) {
        IErrorReporter* reporter = Reporter();
        return reporter ? reporter->ReportNullPointer("GetNextCoercionRecord", "val", {}) : E_POINTER;
    }
    *val = nullptr;
    std::string record;
    if (GetRecordCoercions() && !m_coercionRecords.empty()) {
        record = std::move(m_coercionRecords.front());
        m_coercionRecords.pop_front();
    }
    *val = BstrFromNarrow(record);
    return *val != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDriver::GetNextInterchangeWarning(BSTR* pbstrWarning)
{
    IErrorReporter* reporter = Reporter();
    if (pbstrWarning == nullptr)
        return reporter ? reporter->ReportNullPointer("GetNextInterchangeWarning", "pbstrWarning", {}) : E_POINTER;
    *pbstrWarning = nullptr;
    return NotSupported("GetNextInterchangeWarning");
}

HRESULT CDriver::NotSupported(const char* member)
{
    IErrorReporter* reporter = Reporter();
    return reporter ? reporter->ReportMethodNotSupported(member, {}) : E_NOTIMPL;
}

HRESULT CDriver::ClearInterchangeWarnings() { return NotSupported("ClearInterchangeWarnings"); }
HRESULT CDriver::ResetInterchangeCheck() { return NotSupported("ResetInterchangeCheck"); }
HRESULT CDriver::LockObject() { return NotSupported("LockObject"); }
HRESULT CDriver::UnlockObject() { return NotSupported("UnlockObject"); }
HRESULT CDriver::AttachToExistingCSession(LONG /*session*/) { return NotSupported("AttachToExistingCSession"); }
