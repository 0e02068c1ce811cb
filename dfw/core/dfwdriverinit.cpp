// Initialize and Close: the two ends of a driver session.
#include "dfw/core/dfwdriver.h"
#include "dfw/shared/dfwio.h"
#include "platform/com/nothrow.h"

namespace {

// The HRESULT of message 29, which an I/O session may return for a resource it does not know.
constexpr HRESULT kResourceUnknownResult = H_(0x80047060);

}  // namespace

HRESULT CDriver::Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset, BSTR OptionString)
{
    if (ResourceName == nullptr) return ReportInvalidValue("Initialize", "ResourceName", LONG{0});
    if (m_bInitialized) {
        IErrorReporter* reporter = Reporter();
        return reporter ? reporter->ReportAlreadyInitialized({}) : E_UNEXPECTED;
    }
    m_bIdQueryOnInit = IdQuery != VARIANT_FALSE;
    m_bResetOnInit = Reset != VARIANT_FALSE;

    HRESULT hr = ResolveInitializeOptions(ResourceName, OptionString);
    if (FAILED(hr)) return hr;

    if (GetInterchangeCheck() && !m_settings.interchangeCheckSupported) {
        IErrorReporter* reporter = Reporter();
        return reporter ? reporter->ReportBadOptionValue("True", "Interchange checking is not supported by the driver.")
                        : E_INVALIDARG;
    }

    bool traceStarted = false;
    hr = CallNoThrow([&] { return StartTracing(&traceStarted); });
    if (FAILED(hr)) return hr;

    // A session whose opening or set-up failed half-way is closed again like any other.
    hr = CallNoThrow([&] { return InitializeIo(); });
    if (FAILED(hr)) AddStoreFailureToError();
    if (SUCCEEDED(hr)) {
        SetInitialized(true);
        hr = CallNoThrow([&] { return CompleteInitialize(); });
    }
    if (FAILED(hr)) AbandonInitialize(traceStarted);
    return hr;
}

void CDriver::SetInitialized(bool initialized)
{
    m_bInitialized = initialized;
    m_channelGeneration.fetch_add(1, std::memory_order_acq_rel);
}

HRESULT CDriver::CompleteInitialize()
{
    HRESULT hr = S_OK;
    if (GetQueryInstrumentStatus()) {
        hr = ClearInstrumentStatus();
        if (FAILED(hr)) return hr;
    }
    hr = IdentifyInstrument();
    if (FAILED(hr)) return hr;
    if (m_bIdQueryOnInit && !IsModelSupported()) {
        IErrorReporter* reporter = Reporter();
        const std::string text = "Unrecognized model: " + m_strInstrumentModel + ".";
        return reporter ? reporter->ReportIdQueryFailed(text) : E_FAIL;
    }
    hr = InitializeNodes();
    if (FAILED(hr)) return hr;
    if (m_bResetOnInit && FAILED(ResetThroughUtility())) {
        IErrorReporter* reporter = Reporter();
        return reporter ? reporter->ReportResetFailed({}) : E_FAIL;
    }
    return S_OK;
}

void CDriver::AbandonInitialize(bool traceStarted)
{
    CloseIo();
    SetInitialized(false);
    // Channels built by this Initialize go with it: none stays attached to an uninitialized driver.
    ReleaseChildren();
    if (traceStarted && m_pTracer) m_pTracer->CloseTrace();
}

HRESULT CDriver::StartTracing(bool* started)
{
    *started = false;
    CTracer* tracer = m_pTracer.get();
    if (tracer == nullptr) return E_OUTOFMEMORY;
    // The trace of the last session ends before a new one can begin, also when that session's
    // Close was not itself traced.
    if (tracer->IsStopPending() || tracer->GetTraceState() == TraceStateRunning) tracer->CloseTrace();
    tracer->SetDriverIdentifier(m_settings.identifier);
    HRESULT hr = tracer->LoadTraceListeners();
    if (FAILED(hr) || !tracer->GetTraceEnabled()) return hr;
    hr = tracer->Start();
    *started = SUCCEEDED(hr);
    return hr;
}

HRESULT CDriver::InitializeIo()
{
    if (GetSimulate()) return S_OK;
    IIoSession* session = Session();
    if (session == nullptr) return E_UNEXPECTED;
    m_bIoOpen = true;
    HRESULT hr = session->Initialize(m_strIoResourceDescriptor, static_cast<IInstrErrorPoller*>(this),
                                     GetErrorReporter(), static_cast<IEnumFormatter*>(this));
    if (hr == kResourceUnknownResult) {
        IErrorReporter* reporter = Reporter();
        if (reporter) return reporter->ReportResourceUnknown("Resource descriptor = " + m_strIoResourceDescriptor + ".");
    }
    return hr;
}

HRESULT CDriver::CloseIo()
{
    if (!m_bIoOpen) return S_OK;
    m_bIoOpen = false;
    IIoSession* session = Session();
    return session ? session->Close() : S_OK;
}

HRESULT CDriver::ClearInstrumentStatus()
{
    if (GetSimulate()) return S_OK;
    IIoSession* session = Session();
    return session ? session->WriteString("*CLS", true, kIoKeepTimeout) : E_UNEXPECTED;
}

HRESULT CDriver::IdentifyInstrument()
{
    if (GetSimulate()) return S_OK;
    IIoSession* session = Session();
    if (session == nullptr) return E_UNEXPECTED;
    std::string reply;
    HRESULT hr = session->QueryString("*IDN?", reply, kIoKeepTimeout);
    if (FAILED(hr)) return hr;
    std::string fields[4];
    SplitIdentification(reply, fields);
    SetIdentity(reply, fields[0], fields[1], fields[2], fields[3]);
    return hr;
}

HRESULT CDriver::InitializeNodes()
{
    HRESULT hr = InitializeNode(this, nullptr);
    if (SUCCEEDED(hr)) hr = OnInitialize();
    if (SUCCEEDED(hr)) hr = InitializeChildren();
    return hr;
}

HRESULT CDriver::Close()
{
    if (!m_bInitialized) {
        IErrorReporter* reporter = Reporter();
        return reporter ? reporter->ReportNotInitialized({}) : kNotInitializedResult;
    }
    if (m_pTracer) m_pTracer->RequestStop();
    CloseIo();
    RemoveCacheEntries();
    SetInitialized(false);
    return CloseNodes();
}

// The channels are released whatever a close hook answers, so that none stays attached to a
// driver that is no longer initialized; the first failure is the result.
HRESULT CDriver::CloseNodes()
{
    HRESULT hr = CallNoThrow([&] { return CloseChildren(); });
    if (SUCCEEDED(hr)) hr = CallNoThrow([&] { return OnClose(); });
    HRESULT released = ReleaseChildren();
    return FAILED(hr) ? hr : released;
}
