// ResolveInitializeOptions: the session's settings from the configuration store (a logical name's
// driver session, or the driver's software module) and the option string over them.
#include "dfw/core/dfwbstrout.h"
#include "dfw/core/dfwdriver.h"
#include "platform/com/nothrow.h"
#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/classtable.h"
#include "platform/com/errorinfo.h"
#include "platform/ivi/iviconfigstore.h"
#include "platform/visa/visacom.h"

namespace {

// The entries a store left out that its failure names; the rest are counted.
constexpr size_t kSkippedEntriesNamed = 3;

// Whether the I/O library takes the name for a resource name (it may still fail to open it).
bool IsIoResourceName(const std::string& name)
{
    // The name is only parsed, not opened, so no instrument needs to be present. If the resource
    // manager cannot be created the answer is false, which makes AddStoreFailureToError mention
    // the store. The refused calls may leave an error object on the thread, which that caller
    // clears.
    CComPtr<IResourceManager> manager;
    if (FAILED(CoCreateInstance(CLSID_VisaResourceManager, nullptr, CLSCTX_ALL, IID_OF(IResourceManager),
                                reinterpret_cast<void**>(&manager))) ||
        !manager)
        return false;
    SHORT interfaceType = 0, board = 0;
    CComBSTR sessionType;
    return SUCCEEDED(manager->ParseRsrc(CComBSTR(name), &interfaceType, &board, &sessionType));
}

// Each row pairs a getter of the store's session with the flag it fills, and
// LoadDriverConfiguration walks the table. A further flag needs only a row here.
struct SessionFlagRow {
    HRESULT (IviDriverSession::*get)(VARIANT_BOOL*);
    bool CInherentFlags::*flag;
};
constexpr SessionFlagRow kSessionFlags[] = {
    {&IviDriverSession::get_Cache, &CInherentFlags::Cache},
    {&IviDriverSession::get_InterchangeCheck, &CInherentFlags::InterchangeCheck},
    {&IviDriverSession::get_QueryInstrStatus, &CInherentFlags::QueryInstrumentStatus},
    {&IviDriverSession::get_RangeCheck, &CInherentFlags::RangeCheck},
    {&IviDriverSession::get_RecordCoercions, &CInherentFlags::RecordCoercions},
    {&IviDriverSession::get_Simulate, &CInherentFlags::Simulate},
};

}  // namespace

// Settings are laid down from weakest to strongest: defaults, then the store, then the option
// string. What an earlier Initialize left must be cleared first, or a name that resolves
// differently this time would keep old values.
HRESULT CDriver::ResolveInitializeOptions(BSTR resourceName, BSTR optionString)
{
    return CallNoThrow([&] {
        const std::string name = NarrowFromBstr(resourceName);
        const std::string options = NarrowFromBstr(optionString);
        m_strOptionString = options;
        m_strIoResourceDescriptor.clear();
        m_strLogicalName.clear();
        m_strStoreFailure.clear();
        m_strStoreMiss.clear();
        m_options.ResetForInitialize();
        m_options.SetDriverSetupChecks(m_settings.driverSetupChecks);
        m_names.ClearVirtualNames();
        // Each Initialize chooses its model afresh: a simulated session never inherits the model
        // of an earlier session on the same object.
        m_strInstrumentModel.clear();
        m_bModelFromDriverSetup = false;

        // The result is held rather than returned at once, so the model choice and the copy of the
        // flags below are made even when resolving failed.
        HRESULT hr = CallNoThrow([&] { return ResolveThroughStore(name, resourceName, options); });

        CInherentFlags& flags = m_options.Flags();
        // This must follow the store and the option string, since either may turn simulation on or
        // name a model. With "Simulate=true" and no model from either source, the default
        // simulation model is used.
        if (flags.Simulate && m_strInstrumentModel.empty()) m_strInstrumentModel = m_settings.defaultSimulationModel;
        // The copy records how the session began. put_Simulate tests it, and ApplyInitialSettings
        // writes the flags back from it.
        m_initialFlags = flags;
        return hr;
    });
}

// There are three ways through: no usable store, a name that is a logical name, and a store that
// does not know the name. The option string is processed after the store's values in each, so it
// overrides them. The session and module pointers are used only here, while the store object is
// alive.
HRESULT CDriver::ResolveThroughStore(const std::string& name, BSTR resourceName, const std::string& options)
{
    std::unique_ptr<IviConfigStore> store;
    if (HRESULT opened = OpenConfigStore(store); FAILED(opened)) {
        // No store is no error; its refusal must not linger as the thread's error object. Why there
        // is none, or why the store is unusable, is kept in mind for a later failure to name.
        if (opened == IVICONFIG_E_FILE_NOT_FOUND)
            m_strStoreMiss = DescribeMissingStore(store.get());
        else if (store)
            m_strStoreFailure = store->LastErrorDescription();
        SetErrorInfo(0, nullptr);
        // Without a store the name can only be a resource name, and the option string is the sole
        // source of settings beyond the defaults.
        m_strIoResourceDescriptor = name;
        return ProcessOptionString(options);
    }

    IviDriverSession* session = nullptr;
    HRESULT hr = FindDriverSession(store.get(), resourceName, &session);
    if (SUCCEEDED(hr) && session != nullptr) {
        m_strLogicalName = name;
        // DriverSetup is processed in this step, before the configurable settings, so that a Model
        // item is already known when the store's "model" setting arrives and has to yield.
        hr = LoadDriverConfiguration(session);
        if (SUCCEEDED(hr)) hr = LoadConfigurableInitialSettings(session);
        if (SUCCEEDED(hr)) hr = ProcessOptionString(options);
        IviSoftwareModule* module = nullptr;
        if (SUCCEEDED(hr)) hr = session->get_SoftwareModule(&module);
        // A session need not have a software module; without one, no physical names are loaded and
        // the result stays a success.
        if (SUCCEEDED(hr) && module != nullptr) hr = m_names.LoadPhysicalNames(module);
        return hr;
    }

    m_strIoResourceDescriptor = name;
    // The reason is taken before the module lookup below, because that is a further call on the
    // store and could replace its last error.
    m_strStoreMiss = DescribeUnresolvedName(store.get());
    IviSoftwareModule* module = FindSoftwareModule(store.get(), m_settings.softwareModuleName);
    // The driver's own module can still supply settings and physical names for a plain resource
    // name. When the store has no such module, only the option string applies.
    if (module == nullptr) return ProcessOptionString(options);
    hr = LoadConfigurableInitialSettings(module);
    if (SUCCEEDED(hr)) hr = ProcessOptionString(options);
    if (SUCCEEDED(hr)) hr = m_names.LoadPhysicalNames(module);
    return hr;
}

// The process default location wins over the master location. On failure the store object may
// still be set, and ResolveThroughStore then asks it for the reason.
HRESULT CDriver::OpenConfigStore(std::unique_ptr<IviConfigStore>& store)
{
    HRESULT hr = IviConfigStore::CreateInstance(&store);
    if (FAILED(hr)) return hr;
    CBstrOut location;
    hr = store->get_ProcessDefaultLocation(&location.value);
    if (SUCCEEDED(hr) && SysStringLen(location.value) == 0) {
        // The first string is freed before its pointer is reused, since the next getter writes a
        // new one over it and the old one would leak. SysStringLen gives 0 for null too, and
        // SysFreeString accepts null.
        SysFreeString(location.value);
        location.value = nullptr;
        hr = store->get_MasterLocation(&location.value);
    }
    if (FAILED(hr)) return hr;
    return store->Deserialize(location.value ? location.value : u"");
}

// This asks for the locations in the same order as OpenConfigStore, so that the message names the
// file that was looked for. The two must change together.
std::string CDriver::DescribeMissingStore(IviConfigStore* store)
{
    if (store == nullptr) return {};
    CBstrOut location;
    if (SUCCEEDED(store->get_ProcessDefaultLocation(&location.value)) && SysStringLen(location.value) != 0)
        return store->LastErrorDescription() + " " + kIviProcessDefaultStoreVariable + " names it.";
    CBstrOut master;
    if (SUCCEEDED(store->get_MasterLocation(&master.value)) && SysStringLen(master.value) != 0)
        return store->LastErrorDescription() + " It is the master store under the IVI root (registry value "
                                               "HKLM\\SOFTWARE\\IVI IviStandardRootDir).";
    return std::string("No configuration store was read: ") + kIviProcessDefaultStoreVariable +
           " is not set, and the registry has no IVI root (value IviStandardRootDir of HKLM\\SOFTWARE\\IVI, in the "
           "registry that TAVROLENDC_REGISTRY_DIR names).";
}

std::string CDriver::DescribeUnresolvedName(IviConfigStore* store)
{
    std::string text = store->LastErrorDescription();
    const std::vector<std::string>& skipped = store->SkippedEntries();
    if (skipped.empty()) return text;
    text += " The store left out " + std::to_string(skipped.size()) +
            (skipped.size() == 1 ? " entry" : " entries") + " it could not read:";
    // Only the first few entries are named, to keep the message short: with five skipped entries,
    // three are listed and the text ends with "And 2 more."
    for (size_t i = 0; i < skipped.size() && i < kSkippedEntriesNamed; ++i) text += " " + skipped[i];
    if (skipped.size() > kSkippedEntriesNamed)
        text += " And " + std::to_string(skipped.size() - kSkippedEntriesNamed) + " more.";
    return text;
}

void CDriver::AddStoreFailureToError()
{
    // With no reason noted, the store played no part in the failure, and the thread's error object
    // is left untouched.
    if (m_strStoreFailure.empty() && m_strStoreMiss.empty()) return;
    CallNoThrow([&] {
        CComPtr<IErrorInfo> info;
        // GetErrorInfo takes the error object off the thread, so each way out below has to put it
        // back or set an amended one; otherwise the client would lose the original description.
        GetErrorInfo(0, &info);
        std::string storeText;
        if (!m_strStoreFailure.empty())
            storeText = "The configuration store could not be used, so the resource name was taken as given. " +
                        m_strStoreFailure;
        else if (!IsIoResourceName(m_strIoResourceDescriptor))
            storeText = "The name is no logical name, so it was taken as a resource name. " + m_strStoreMiss;
        SetErrorInfo(0, nullptr);  // the resource manager's refusal of the name is no part of the failure
        // Nothing is added when the store was readable or absent and the name is a valid resource
        // name, because then the failure lies in opening the resource.
        if (storeText.empty()) {
            if (info) SetErrorInfo(0, info);
            return S_OK;
        }
        CComPtr<ICreateErrorInfo> create;
        if (FAILED(CreateErrorInfo(&create)) || !create) {
            if (info) SetErrorInfo(0, info);
            return S_OK;
        }
        // The failure's own error object keeps everything but its description, which gains the store.
        GUID guid{};
        CComBSTR source, description, helpFile;
        DWORD helpContext = 0;
        if (info) {
            info->GetGUID(&guid);
            info->GetSource(&source);
            info->GetDescription(&description);
            info->GetHelpFile(&helpFile);
            info->GetHelpContext(&helpContext);
        }
        std::string text = NarrowFromBstr(description);
        // The original description comes first and the store's reason follows on a new line. If
        // there was no description, the store's reason stands alone.
        std::u16string wide = OleFromNarrow(text.empty() ? storeText : text + "\r\n" + storeText);
        create->SetGUID(guid);
        create->SetSource(source);
        create->SetDescription(wide.data());
        create->SetHelpFile(helpFile);
        create->SetHelpContext(helpContext);
        CComPtr<IErrorInfo> amended;
        // If the amended object cannot be had, the original is restored, so a failure here costs
        // only the added text.
        if (SUCCEEDED(create.QueryInterface(&amended)) && amended)
            SetErrorInfo(0, amended);
        else if (info)
            SetErrorInfo(0, info);
        return S_OK;
    });
}

// Success with a null session means that the name is no logical name, so callers must test both
// the result and the pointer.
HRESULT CDriver::FindDriverSession(IviConfigStore* store, BSTR name, IviDriverSession** session)
{
    *session = nullptr;
    if (store == nullptr || name == nullptr) return E_INVALIDARG;
    if (FAILED(store->GetDriverSession(name, session))) {
        *session = nullptr;
        SetErrorInfo(0, nullptr);  // a name that is no logical name is no error
    }
    return S_OK;
}

// Every failure, from a missing collection to an unknown name, comes back as null, which
// ResolveThroughStore treats as having no module settings. The error object is cleared because
// this is no failure of Initialize.
IviSoftwareModule* CDriver::FindSoftwareModule(IviConfigStore* store, const std::string& name)
{
    IviSoftwareModuleCollection* modules = nullptr;
    IviSoftwareModule* module = nullptr;
    if (FAILED(store->get_SoftwareModules(&modules)) || modules == nullptr ||
        FAILED(modules->get_Item(OleFromNarrow(name).c_str(), &module))) {
        SetErrorInfo(0, nullptr);
        return nullptr;
    }
    return module;
}

HRESULT CDriver::LoadDriverConfiguration(IviDriverSession* session)
{
    if (session == nullptr) return ReportInvalidValue("LoadDriverConfiguration", "pDriverSession", LONG{0});
    HRESULT hr = m_names.LoadVirtualNames(session);
    if (FAILED(hr)) return hr;

    // A session without a hardware asset leaves the descriptor empty; the logical name is not used
    // in its place.
    m_strIoResourceDescriptor.clear();
    IviHardwareAsset* asset = nullptr;
    hr = session->get_HardwareAsset(&asset);
    if (FAILED(hr)) return hr;
    if (asset != nullptr) {
        CBstrOut descriptor;
        hr = asset->get_IOResourceDescriptor(&descriptor.value);
        if (FAILED(hr)) return hr;
        m_strIoResourceDescriptor = descriptor.Narrow();
    }

    // The store's values overwrite the defaults one by one. If a getter fails, the flags of the
    // earlier rows are already changed, and the failure ends the loading.
    for (const SessionFlagRow& row : kSessionFlags) {
        VARIANT_BOOL value = VARIANT_FALSE;
        hr = (session->*row.get)(&value);
        if (FAILED(hr)) return hr;
        m_options.Flags().*row.flag = value != VARIANT_FALSE;
    }

    CBstrOut driverSetup;
    hr = session->get_DriverSetup(&driverSetup.value);
    if (FAILED(hr)) return hr;
    return ReportOptionFailure(m_options.ProcessDriverSetup(driverSetup.Narrow()));
}

// The store's "model" setting yields to a DriverSetup "Model" of the same Initialize.
template <class Owner>
HRESULT CDriver::LoadConfigurableInitialSettings(Owner* owner)
{
    // The flag tells SetInstrumentModel that a model arriving during this call comes from the
    // store's settings and not from a DriverSetup item.
    m_bLoadingStoreSettings = true;
    HRESULT hr = m_options.LoadConfigurableInitialSettings(owner);
    m_bLoadingStoreSettings = false;
    return ReportOptionFailure(hr);
}

HRESULT CDriver::ProcessOptionString(const std::string& options)
{
    return ReportOptionFailure(m_options.ProcessOptionString(options));
}

HRESULT CDriver::ReportOptionFailure(HRESULT hr)
{
    const COptionFailure& failure = m_options.LastFailure();
    // The recorded failure is used only if its code equals the result in hand. A failure of
    // another kind, such as one from a store getter, would otherwise be reported with the text of
    // an unrelated option.
    if (SUCCEEDED(hr) || failure.message == 0 || failure.hr != hr) return hr;
    IErrorReporter* reporter = Reporter();
    if (reporter == nullptr) return hr;
    // Only these two messages carry details for the reporter; with another message, or with no
    // reporter, the bare code goes back to the caller.
    if (failure.message == MSG_BAD_OPTION_VALUE) return reporter->ReportBadOptionValue(failure.value, {});
    if (failure.message == MSG_INVALID_VALUE)
        return reporter->ReportInvalidValue(failure.method, failure.parameter, failure.value, {});
    return hr;
}
