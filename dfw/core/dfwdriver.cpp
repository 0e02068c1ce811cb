// The driver object: construction, the node's settings as the driver answers them, the IVI
// inherent properties and the DriverSetup items' actions.
#include "dfw/core/dfwdriver.h"

#include "dfw/shared/dfwio.h"
#include "platform/com/nothrow.h"
#include "platform/win32/debugassert.h"

// The nothrow new leaves m_pTracer null when memory runs out instead of throwing, so code that
// takes the tracer from GetTracer must test it for null.
CDriver::CDriver() : m_pTracer(new (std::nothrow) CTracer) {}

CDriver::~CDriver() = default;

// The node part is built first, and if it fails the concrete class's OnFinalConstruct hook does
// not run, so the hook may rely on a complete node.
HRESULT CDriver::FinalConstruct()
{
    HRESULT hr = CNode::FinalConstruct();
    if (FAILED(hr)) return hr;
    return OnFinalConstruct();
}

void CDriver::FinalRelease()
{
    // A client that lets go without Close still gets its session closed and its channels freed.
    if (m_bInitialized) Close();
    // Teardown runs in the reverse order of FinalConstruct: the session has been closed by now,
    // then the concrete class lets go, and the node goes last because the hook may still use it.
    OnFinalRelease();
    CNode::FinalRelease();
}

// The five overloads differ only in the value's type. They answer from m_options, which
// ResolveInitializeOptions loads from the configuration store and the option string.
bool CDriver::GetConfigurableInitialSetting(std::string_view name, bool* value)
{
    return m_options.GetConfigurableInitialSetting(name, value);
}
bool CDriver::GetConfigurableInitialSetting(std::string_view name, double* value)
{
    return m_options.GetConfigurableInitialSetting(name, value);
}
bool CDriver::GetConfigurableInitialSetting(std::string_view name, LONG* value)
{
    return m_options.GetConfigurableInitialSetting(name, value);
}
bool CDriver::GetConfigurableInitialSetting(std::string_view name, std::string* value)
{
    return m_options.GetConfigurableInitialSetting(name, value);
}
bool CDriver::GetConfigurableInitialSetting(std::string_view name, VARIANT* value)
{
    return m_options.GetConfigurableInitialSetting(name, value);
}

// The assertion does not replace a null check: the pointer is returned even when it is null, so
// each caller tests it before use.
IIoSession* CDriver::Session()
{
    IIoSession* session = GetIoSession();
    TDC_ASSERT_MSG(session != nullptr, "GetIoSession() != nullptr");
    return session;
}

// The views are copied into the driver's own strings, so the caller's reply buffer may go away
// afterwards. The model given here replaces the one that ResolveInitializeOptions left.
void CDriver::SetIdentity(std::string_view reply, std::string_view manufacturer, std::string_view model,
                          std::string_view serialNumber, std::string_view firmwareRevision)
{
    m_strIdentificationReply = reply;
    m_strInstrumentManufacturer = manufacturer;
    m_strInstrumentModel = model;
    m_strSerialNumber = serialNumber;
    m_strFirmwareRevision = firmwareRevision;
}

HRESULT CDriver::SetReadTerminator(const std::string& terminator)
{
    if (IIoSession* session = Session()) session->SetReadTerminator(terminator);
    return S_OK;
}

HRESULT CDriver::SetWriteTerminator(const std::string& terminator)
{
    if (IIoSession* session = Session()) session->SetWriteTerminator(terminator);
    return S_OK;
}

void SplitIdentification(std::string_view reply, std::string fields[4])
{
    // All four fields are cleared first, so a short reply leaves the rest empty rather than
    // holding what the caller's array had before.
    for (int i = 0; i < 4; ++i) fields[i].clear();
    int field = 0;
    size_t at = 0;
    while (field < 4 && at < reply.size()) {
        // Each comma is stepped over singly, so a run of them yields no empty field: "A,,B" gives
        // "A" and "B" in the first two fields. A field holding only blanks still takes a place:
        // "A, ,B" gives "A", an empty field and "B".
        if (reply[at] == ',') {
            ++at;
            continue;
        }
        // The character at this position is no comma, so the end lies beyond it and the loop moves
        // forward on each pass. The last field has no comma after it and runs to the end of the
        // reply.
        size_t end = reply.find(',', at);
        if (end == std::string_view::npos) end = reply.size();
        fields[field++] = TrimWhiteSpace(reply.substr(at, end - at));
        at = end;
    }
}

// The DriverSetup items.

void CDriver::CSetupTarget::SetInstrumentModel(const std::string& model)
{
    // Two sources call this: the store's "model" setting, while m_bLoadingStoreSettings is on, and
    // DriverSetup items otherwise. If the session's DriverSetup names model A and the store's
    // setting names B, A stays; a later Model item C from the option string replaces A, because
    // DriverSetup items are not held back by the flag.
    if (m_driver.m_bLoadingStoreSettings) {
        if (m_driver.m_bModelFromDriverSetup) return;
    } else {
        m_driver.m_bModelFromDriverSetup = true;
    }
    m_driver.m_strInstrumentModel = model;
}

// This and the trace setters below do nothing when the driver has no tracer, so a trace item in
// DriverSetup cannot fail Initialize for that reason.
void CDriver::CSetupTarget::SetTracing(bool on)
{
    if (CTracer* tracer = m_driver.GetTracer()) tracer->SetTraceEnabled(on);
}
void CDriver::CSetupTarget::SetTraceName(const std::string& name)
{
    if (CTracer* tracer = m_driver.GetTracer()) tracer->SetTraceName(name);
}
void CDriver::CSetupTarget::SetTraceSizeMax(LONG bytes)
{
    if (CTracer* tracer = m_driver.GetTracer()) tracer->SetTraceSizeMax(bytes);
}
void CDriver::CSetupTarget::SetTraceArray(bool on)
{
    if (CTracer* tracer = m_driver.GetTracer()) tracer->SetTraceArray(on);
}
void CDriver::CSetupTarget::SetTraceArraySizeMax(LONG elements)
{
    if (CTracer* tracer = m_driver.GetTracer()) tracer->SetTraceArraySizeMax(elements);
}
void CDriver::CSetupTarget::SetTraceSaveInterval(LONG minutes)
{
    if (CTracer* tracer = m_driver.GetTracer()) tracer->SetTraceSaveInterval(minutes);
}
void CDriver::CSetupTarget::SetTraceTransform(const std::string& path)
{
    if (CTracer* tracer = m_driver.GetTracer()) tracer->SetTraceTransform(path);
}

// The IVI inherent properties.

HRESULT CDriver::ReportNullOutput(const char* member)
{
    IErrorReporter* reporter = Reporter();
    // The reporter's own result becomes the caller's result; E_POINTER is the plain answer when
    // there is no reporter to describe the error.
    return reporter ? reporter->ReportNullPointer(member, "val", {}) : E_POINTER;
}

// The output is set to null before the conversion, so a caller sees null and not an old pointer if
// the conversion fails. On success the caller owns the BSTR and frees it. Callers wrap this in
// CallNoThrow because building the strings may throw, and an exception must not cross a COM
// method.
HRESULT CDriver::ReturnString(const char* member, BSTR* val, const std::string& value)
{
    if (val == nullptr) return ReportNullOutput(member);
    *val = nullptr;
    *val = BstrFromNarrow(value);
    return *val ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDriver::ReturnBool(const char* member, VARIANT_BOOL* val, bool value)
{
    if (val == nullptr) return ReportNullOutput(member);
    *val = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::ReturnLong(const char* member, LONG* val, LONG value)
{
    if (val == nullptr) return ReportNullOutput(member);
    *val = value;
    return S_OK;
}

HRESULT CDriver::get_Initialized(VARIANT_BOOL* val) { return ReturnBool("get_Initialized", val, m_bInitialized); }

HRESULT CDriver::get_Description(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_Description", val, m_settings.description); });
}
HRESULT CDriver::get_Revision(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_Revision", val, m_settings.revision); });
}
HRESULT CDriver::get_Vendor(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_Vendor", val, m_settings.vendor); });
}
HRESULT CDriver::get_GroupCapabilities(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_GroupCapabilities", val, m_settings.groupCapabilities); });
}
HRESULT CDriver::get_Identifier(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_Identifier", val, m_settings.identifier); });
}
// In simulation there is no instrument to ask, so the driver's own revision stands in with a
// prefix: "1.2.0" is returned as "Sim1.2.0".
HRESULT CDriver::get_InstrumentFirmwareRevision(BSTR* val)
{
    return CallNoThrow([&] {
        return ReturnString("get_InstrumentFirmwareRevision", val,
                            GetSimulate() ? "Sim" + m_settings.revision : m_strFirmwareRevision);
    });
}
HRESULT CDriver::get_InstrumentManufacturer(BSTR* val)
{
    return CallNoThrow([&] {
        return ReturnString("get_InstrumentManufacturer", val,
                            GetSimulate() ? m_settings.vendor : m_strInstrumentManufacturer);
    });
}
// No simulation branch is needed here, because ResolveInitializeOptions has already put the
// default simulation model into the same string when nothing else named one.
HRESULT CDriver::get_InstrumentModel(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_InstrumentModel", val, m_strInstrumentModel); });
}
HRESULT CDriver::get_SpecificationMajorVersion(LONG* val)
{
    return ReturnLong("get_SpecificationMajorVersion", val, m_settings.specificationMajorVersion);
}
HRESULT CDriver::get_SpecificationMinorVersion(LONG* val)
{
    return ReturnLong("get_SpecificationMinorVersion", val, m_settings.specificationMinorVersion);
}
HRESULT CDriver::get_SupportedInstrumentModels(BSTR* val)
{
    return CallNoThrow(
        [&] { return ReturnString("get_SupportedInstrumentModels", val, m_settings.supportedInstrumentModels); });
}
// This is filled only when the configuration store resolved the name given to Initialize to a
// driver session; it is empty when that name was taken as a resource name.
HRESULT CDriver::get_LogicalName(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_LogicalName", val, m_strLogicalName); });
}
HRESULT CDriver::get_IoResourceDescriptor(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_IoResourceDescriptor", val, m_strIoResourceDescriptor); });
}
HRESULT CDriver::get_DriverSetup(BSTR* val)
{
    return CallNoThrow([&] { return ReturnString("get_DriverSetup", val, m_options.GetDriverSetup()); });
}

HRESULT CDriver::get_Cache(VARIANT_BOOL* val) { return ReturnBool("get_Cache", val, GetCache()); }
HRESULT CDriver::get_InterchangeCheck(VARIANT_BOOL* val)
{
    return ReturnBool("get_InterchangeCheck", val, GetInterchangeCheck());
}
HRESULT CDriver::get_QueryInstrumentStatus(VARIANT_BOOL* val)
{
    return ReturnBool("get_QueryInstrumentStatus", val, GetQueryInstrumentStatus());
}
HRESULT CDriver::get_RangeCheck(VARIANT_BOOL* val) { return ReturnBool("get_RangeCheck", val, GetRangeCheck()); }
HRESULT CDriver::get_RecordCoercions(VARIANT_BOOL* val)
{
    return ReturnBool("get_RecordCoercions", val, GetRecordCoercions());
}
HRESULT CDriver::get_Simulate(VARIANT_BOOL* val) { return ReturnBool("get_Simulate", val, GetSimulate()); }

HRESULT CDriver::put_Cache(VARIANT_BOOL val)
{
    // Comparing with VARIANT_FALSE makes every nonzero value count as true, not only VARIANT_TRUE,
    // which is -1.
    m_options.Flags().Cache = val != VARIANT_FALSE;
    // Switching the cache off also invalidates the node tree, so values kept until now are not
    // taken as current later. Switching it on needs no such step.
    return val != VARIANT_FALSE ? S_OK : InvalidateAllAttributes();
}

HRESULT CDriver::put_InterchangeCheck(VARIANT_BOOL val)
{
    // The refusal comes before the write, so the flag keeps its value. Switching the check off is
    // accepted even by a driver that does not support it.
    if (val != VARIANT_FALSE && !m_settings.interchangeCheckSupported) {
        IErrorReporter* reporter = Reporter();
        return reporter ? reporter->ReportValueNotSupported("VARIANT_TRUE", "val", "put_InterchangeCheck", {})
                        : E_INVALIDARG;
    }
    m_options.Flags().InterchangeCheck = val != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::put_QueryInstrumentStatus(VARIANT_BOOL val)
{
    SetQueryInstrumentStatus(val != VARIANT_FALSE);
    // Status is cleared as querying starts, so that error bits from before are not blamed on the
    // next operation. The flag is already set at this point and stays set if the clearing fails. A
    // simulated session skips the exchange.
    return val != VARIANT_FALSE && !GetSimulate() ? ClearInstrumentStatus() : S_OK;
}

HRESULT CDriver::put_RangeCheck(VARIANT_BOOL val)
{
    m_options.Flags().RangeCheck = val != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::put_RecordCoercions(VARIANT_BOOL val)
{
    m_options.Flags().RecordCoercions = val != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::put_Simulate(VARIANT_BOOL val)
{
    // The test is on the initial copy of the flag, not the current one: a session that began
    // simulated cannot leave simulation, while one that began with a real instrument may switch to
    // simulation and back.
    if (m_initialFlags.Simulate && val == VARIANT_FALSE) {
        IErrorReporter* reporter = Reporter();
        return reporter ? reporter->ReportCannotChangeSimulationState({}) : E_FAIL;
    }
    m_options.Flags().Simulate = val != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::InvalidateAllAttributes()
{
    // Without a node tree there are no attributes to invalidate, and the call still succeeds.
    if (m_pRoot != nullptr) m_pRoot->InvalidateTree();
    return S_OK;
}

HRESULT CDriver::get_NativeCHandle(LONG* val)
{
    if (val == nullptr) return ReportNullOutput("get_NativeCHandle");
    *val = 0;
    // The output has been zeroed, so a client that overlooks the failure reads 0 and not an
    // undefined handle.
    IErrorReporter* reporter = Reporter();
    return reporter ? reporter->ReportPropertyNotSupported("get_NativeCHandle", {}) : E_NOTIMPL;
}
