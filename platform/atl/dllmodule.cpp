/*
 * Runs an in-process server library: it announces the creatable classes to the process, hands out
 * their class objects and writes or removes their registry entries. The constructor publishes the
 * module in _pAtlModule and enters the classes in the class table; the destructor takes them out
 * again. Registration walks the object map, where hooks declared with DECLARE_REGISTRY_RESOURCEID
 * come back through _pAtlModule to UpdateRegistryFromResource, which picks a script from the
 * module's resources and runs it with replacements filled in. The registry work is gathered in a
 * HiveBatch, and a failed registration is followed by an unregistration.
 */
#include "platform/atl/dllmodule.h"

#include "platform/com/bstr.h"
#include "platform/com/nothrow.h"
#include "platform/com/typelib.h"
#include "platform/win32/module.h"
#include "platform/win32/registryfiles.h"

CAtlDllModule* _pAtlModule = nullptr;

// The class table's view of one creatable class: it holds no reference on the module (the module
// would otherwise never unload), and hands whoever asks the module's real class object, whose
// references do count.
class CAtlDllModule::TableEntry final : public IUnknown {
public:
    TableEntry(CAtlDllModule& module, const ObjectMapEntry& entry) : m_module(module), m_entry(entry) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        return m_module.GetClassObject(m_entry.clsid(), riid, ppv);
    }
    // Fixed numbers, since nothing is counted: the entry lives until RevokeClassObjects drops it,
    // whatever references the table takes.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

private:
    CAtlDllModule& m_module;
    const ObjectMapEntry& m_entry;
};

CAtlDllModule::CAtlDllModule(std::span<const ObjectMapEntry> objectMap, std::span<const ModuleResource> resources)
    : CAtlModule(objectMap), m_resources(resources)
{
    _pAtlModule = this;
    RegisterClassObjects();
}

CAtlDllModule::~CAtlDllModule()
{
    // Revoking comes before Term, because a table entry asked after Term would make GetClassObject
    // fill the cache that Term has just emptied.
    RevokeClassObjects();
    Term();
    // Another module constructed later may have taken over the pointer, which must then stay.
    if (_pAtlModule == this) _pAtlModule = nullptr;
}

HRESULT CAtlDllModule::DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept
{
    return GetClassObject(rclsid, riid, ppv);
}

// Each registration and unregistration changes the hives in one batch: one write (one fsync) of
// each hive it touches, whatever the number of keys.
HRESULT CAtlDllModule::DllRegisterServer(BOOL bRegTypeLib) noexcept
{
    HRESULT hr = S_OK;
    LSTATUS written = ERROR_SUCCESS;
    {
        // The inner braces end this batch before the undo further down, which opens a batch of its
        // own.
        tdc::registry::HiveBatch batch;
        hr = CallNoThrow([&] { return RegisterServer(bRegTypeLib); });
        // Half a registration would leave a server that some keys announce and others do not.
        if (FAILED(hr)) DllUnregisterServer(bRegTypeLib);
        written = batch.Commit();
    }
    if (written == static_cast<LSTATUS>(ERROR_SUCCESS)) return hr;
    // The batch never reached the hive: the undo is made against what the hive holds.
    DllUnregisterServer(bRegTypeLib);
    // An earlier failure is reported ahead of the write error. If registration succeeded but the
    // write gave 5, the result is 0x80070005.
    return FAILED(hr) ? hr : HRESULT_FROM_WIN32(static_cast<DWORD>(written));
}

HRESULT CAtlDllModule::DllUnregisterServer(BOOL bUnRegTypeLib) noexcept
{
    tdc::registry::HiveBatch batch;
    HRESULT hr = CallNoThrow([&] { return UnregisterServer(bUnRegTypeLib); });
    LSTATUS written = batch.Commit();
    return FAILED(hr) || written == static_cast<LSTATUS>(ERROR_SUCCESS) ? hr
                                                                        : HRESULT_FROM_WIN32(static_cast<DWORD>(written));
}

HRESULT CAtlDllModule::RegisterServer(BOOL bRegTypeLib)
{
    HRESULT hr = RunAppIdScript(TRUE);
    for (const ObjectMapEntry& entry : GetObjectMap()) {
        // The check at the top stops the walk after the first failure, including one of the AppID
        // script; a failure of the last entry is caught after the loop.
        if (FAILED(hr)) return hr;
        if (entry.updateRegistry) hr = entry.updateRegistry(TRUE);
    }
    if (SUCCEEDED(hr) && bRegTypeLib) hr = RegisterTypeLib();
    return hr;
}

HRESULT CAtlDllModule::UnregisterServer(BOOL bUnRegTypeLib)
{
    HRESULT hr = S_OK;
    for (const ObjectMapEntry& entry : GetObjectMap()) {
        if (FAILED(hr)) return hr;
        if (entry.updateRegistry) hr = entry.updateRegistry(FALSE);
    }
    if (SUCCEEDED(hr) && bUnRegTypeLib) hr = UnRegisterTypeLib();
    if (SUCCEEDED(hr)) hr = RunAppIdScript(FALSE);
    return hr;
}

HRESULT CAtlDllModule::DllInstall(BOOL bInstall, LPCOLESTR cmdLine) noexcept
{
    // This precedes both branches because the scripts and the type library steps read the flag
    // when they run, and removal must look where registration wrote.
    if (cmdLine && tdc::registry::CompareNames(cmdLine, u"user") == 0) AtlSetPerUserRegistration(true);
    if (!bInstall) return DllUnregisterServer();
    // DllRegisterServer has undone a failure already; the undo is repeated here so that what the
    // install step leaves behind never depends on how registration failed.
    HRESULT hr = DllRegisterServer();
    if (FAILED(hr)) DllUnregisterServer();
    return hr;
}

const ModuleResource* CAtlDllModule::FindResource(std::string_view type, UINT id) const noexcept
{
    for (const ModuleResource& resource : m_resources)
        if (resource.id == id && resource.type == type) return &resource;
    return nullptr;
}

std::u16string CAtlDllModule::GetModulePath() const { return OleFromNarrow(ModulePath(ThisModule())); }

HRESULT CAtlDllModule::UpdateRegistryFromResource(UINT id, BOOL bRegister,
                                                  std::span<const RegistryReplacement> extra) noexcept
{
    // Building the strings can throw, and an exception leaving a noexcept function would end the
    // process, hence CallNoThrow.
    return CallNoThrow([&] {
        const ModuleResource* script = FindResource("REGISTRY", id);
        if (!script) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
        bool perUser = false;
        AtlGetPerUserRegistration(&perUser);
        CRegObject registrar;
        registrar.SetClassesRoot(perUser ? CRegObject::ClassesRoot::User : CRegObject::ClassesRoot::Machine);
        const std::u16string path = GetModulePath();
        // Without a path the MODULE replacement would be empty, so no script is run.
        if (path.empty()) return E_UNEXPECTED;
        registrar.AddReplacement(u"MODULE", path.c_str());
        if (const GUID* appId = AppIdGuid()) registrar.AddReplacement(u"APPID", GuidToOleString(*appId).c_str());
        if (const GUID* libId = LibraryIdGuid()) registrar.AddReplacement(u"LIBID", GuidToOleString(*libId).c_str());
        for (const RegistryReplacement& r : extra) registrar.AddReplacement(r.key, r.item.c_str());
        return bRegister ? registrar.StringRegister(script->data) : registrar.StringUnregister(script->data);
    });
}

HRESULT CAtlDllModule::RegisterTypeLib() noexcept
{
    if (!LibraryIdGuid()) return S_OK;
    return CallNoThrow([&] {
        const std::u16string path = GetModulePath();
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadTypeLib(path.c_str(), &lib);
        if (FAILED(hr)) return hr;
        bool perUser = false;
        AtlGetPerUserRegistration(&perUser);
        // The leading :: is needed, because inside the class the plain name finds this member
        // function instead of the library call.
        hr = perUser ? RegisterTypeLibForUser(lib, path.c_str(), nullptr) : ::RegisterTypeLib(lib, path.c_str(), nullptr);
        lib->Release();
        return hr;
    });
}

HRESULT CAtlDllModule::UnRegisterTypeLib() noexcept
{
    if (!LibraryIdGuid()) return S_OK;
    return CallNoThrow([&] {
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadTypeLib(GetModulePath().c_str(), &lib);
        if (FAILED(hr)) return hr;
        TLIBATTR* attr = nullptr;
        hr = lib->GetLibAttr(&attr);
        if (SUCCEEDED(hr)) {
            bool perUser = false;
            AtlGetPerUserRegistration(&perUser);
            auto unregister = perUser ? &UnRegisterTypeLibForUser : &::UnRegisterTypeLib;
            // Version, locale and system come from the loaded library itself, and attr is used
            // before ReleaseTLibAttr gives it back.
            hr = unregister(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
            lib->ReleaseTLibAttr(attr);
        }
        lib->Release();
        return hr;
    });
}

HRESULT CAtlDllModule::RegisterClassObjects() noexcept
{
    return CallNoThrow([&] {
        for (const ObjectMapEntry& entry : GetObjectMap()) {
            if (!entry.createClassObject || !entry.createInstance) continue;
            ClassEntry announced;
            announced.clsid = entry.clsid();
            if (entry.progId) announced.progId = entry.progId;
            if (entry.versionIndependentProgId) announced.versionIndependentProgId = entry.versionIndependentProgId;
            // The table gets a raw pointer, so each entry has its own allocation and keeps its
            // address when the vector grows.
            m_tableEntries.push_back(std::make_unique<TableEntry>(*this, entry));
            // Room for the cookie first: a registration the module could not revoke would outlive it.
            m_tableCookies.reserve(m_tableEntries.size());
            DWORD cookie = 0;
            HRESULT hr = RegisterClassInTable(announced, m_tableEntries.back().get(), CLSCTX_INPROC_SERVER, &cookie);
            // If the third class announced fails, there are three entries but two cookies;
            // revoking walks the cookies, so the surplus entry is simply freed.
            if (FAILED(hr)) return hr;
            m_tableCookies.push_back(cookie);
        }
        return S_OK;
    });
}

void CAtlDllModule::RevokeClassObjects() noexcept
{
    // The table must forget the entries before they are destroyed, since its references do not
    // keep them alive. Clearing both lists leaves a second call nothing to do.
    for (DWORD cookie : m_tableCookies) RevokeClassFromTable(cookie);
    m_tableCookies.clear();
    m_tableEntries.clear();
}
