#pragma once
// CAtlDllModuleT: the module of an in-process server library. Besides the lock count and object
// map of CAtlModule it runs the server's registration (registry scripts from the module's
// resources, the type library the module carries), answers the library's exported entry points and
// enters its creatable classes in the process class table while the library is loaded, so that a
// process that has loaded the library creates them without any registration.
//
// One module object exists per library, constructed when the library is loaded; _pAtlModule points
// at it for the classes' registration hooks (DECLARE_REGISTRY_RESOURCEID).
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atl/atlidentifier.h"
#include "platform/atl/module.h"
#include "platform/atl/registrar.h"
#include "platform/com/classtable.h"

// A resource the module carries, found by type and number (a registry script is type "REGISTRY").
struct ModuleResource {
    const char* type;
    UINT id;
    std::string_view data;
};

// One replacement for a registry script beyond the module's own.
struct RegistryReplacement {
    LPCOLESTR key;
    std::u16string item;
};

class CAtlDllModule : public CAtlModule {
public:
    CAtlDllModule(std::span<const ObjectMapEntry> objectMap, std::span<const ModuleResource> resources);
    ~CAtlDllModule();

    // The exported entry points' work.
    HRESULT DllCanUnloadNow() noexcept { return CAtlModule::DllCanUnloadNow(); }
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept;
    // The AppID script, every map entry's script in map order, then the type library. A failure
    // part-way is undone by unregistering, and returned.
    HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) noexcept;
    // Every map entry's script in map order, the type library, then the AppID script.
    HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) noexcept;
    // cmdLine "user" in any letter case (the whole text) switches the module to per-user
    // registration for the rest of the process. bInstall registers (undoing a failure and returning
    // it) or, when FALSE, unregisters.
    HRESULT DllInstall(BOOL bInstall, LPCOLESTR cmdLine) noexcept;

    // Runs the module's registry script id, with the module's replacements (MODULE, and APPID and
    // LIBID where the module names them) and the extra ones.
    HRESULT UpdateRegistryFromResource(UINT id, BOOL bRegister,
                                       std::span<const RegistryReplacement> extra = {}) noexcept;
    HRESULT RegisterTypeLib() noexcept;
    HRESULT UnRegisterTypeLib() noexcept;

    // The resource of that type and number, or null.
    const ModuleResource* FindResource(std::string_view type, UINT id) const noexcept;
    // The real path of the library file that holds the module, found at run time.
    std::u16string GetModulePath() const;

    // The class table entries made on load; Revoke runs when the library is unloaded.
    HRESULT RegisterClassObjects() noexcept;
    void RevokeClassObjects() noexcept;

protected:
    // The module's AppID script (0: none) with the AppID's text, and its type library's identifier
    // (null: the module registers none); set by CAtlDllModuleT from its class.
    virtual HRESULT RunAppIdScript(BOOL /*bRegister*/) { return S_OK; }
    virtual const GUID* AppIdGuid() const { return nullptr; }
    virtual const GUID* LibraryIdGuid() const { return nullptr; }

private:
    class TableEntry;
    HRESULT RegisterServer(BOOL bRegTypeLib);
    HRESULT UnregisterServer(BOOL bUnRegTypeLib);

    std::span<const ModuleResource> m_resources;
    std::vector<std::unique_ptr<TableEntry>> m_tableEntries;
    std::vector<DWORD> m_tableCookies;
};

// The module object of this library (null before it is built).
extern CAtlDllModule* _pAtlModule;

// T names its type library with DECLARE_LIBID and its AppID with DECLARE_REGISTRY_APPID_RESOURCEID.
template <class T>
class CAtlDllModuleT : public CAtlDllModule {
public:
    using CAtlDllModule::CAtlDllModule;

protected:
    HRESULT RunAppIdScript(BOOL bRegister) override
    {
        if constexpr (requires { T::UpdateRegistryAppId(bRegister); })
            return T::UpdateRegistryAppId(bRegister);
        else
            return S_OK;
    }
    const GUID* AppIdGuid() const override
    {
        if constexpr (requires { T::GetAppId(); })
            return &T::GetAppId();
        else
            return nullptr;
    }
    const GUID* LibraryIdGuid() const override
    {
        if constexpr (requires { T::GetLibraryId(); })
            return &T::GetLibraryId();
        else
            return nullptr;
    }
};

// In the module class: its type library's identifier (a GUID constant or a function returning it).
#define DECLARE_LIBID(libid) \
    static const GUID& GetLibraryId() { return AtlIdentifierOf(libid); }

// In the module class: its AppID (a GUID constant or a function returning it) and the script that
// registers it.
#define DECLARE_REGISTRY_APPID_RESOURCEID(resid, appid)                           \
    static const GUID& GetAppId() { return AtlIdentifierOf(appid); }              \
    static HRESULT UpdateRegistryAppId(BOOL bRegister)                            \
    {                                                                             \
        return _pAtlModule ? _pAtlModule->UpdateRegistryFromResource(resid, bRegister) : E_UNEXPECTED; \
    }

// In a coclass: its registry script, run with the replacement CLSID bound to the class's identifier.
#define DECLARE_REGISTRY_RESOURCEID(resid)                                                          \
    static HRESULT UpdateRegistry(BOOL bRegister)                                                   \
    {                                                                                               \
        if (!_pAtlModule) return E_UNEXPECTED;                                                      \
        const RegistryReplacement extra[] = {{u"CLSID", GuidToOleString(GetObjectCLSID())}};       \
        return _pAtlModule->UpdateRegistryFromResource(resid, bRegister, extra);                    \
    }

// The five entry points a server library exports, each handing the call to the module object.
// The library's version script keeps them visible and nothing else.
#define TDC_DEFINE_DLL_ENTRY_POINTS(module)                                                      \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()                  \
    {                                                                                            \
        return (module).DllCanUnloadNow();                                                       \
    }                                                                                            \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                 \
        REFCLSID rclsid, REFIID riid, void** ppv)                                                \
    {                                                                                            \
        return (module).DllGetClassObject(rclsid, riid, ppv);                                    \
    }                                                                                            \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                \
    {                                                                                            \
        return (module).DllRegisterServer();                                                     \
    }                                                                                            \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()              \
    {                                                                                            \
        return (module).DllUnregisterServer();                                                   \
    }                                                                                            \
    extern "C" __attribute__((visibility("default"))) HRESULT DllInstall(BOOL bInstall,          \
                                                                         LPCOLESTR pszCmdLine)   \
    {                                                                                            \
        return (module).DllInstall(bInstall, pszCmdLine);                                        \
    }
