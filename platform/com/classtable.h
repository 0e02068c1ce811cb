#pragma once
// Class objects and object creation: the process-wide class table, CoCreateInstance by CLSID,
// ProgID lookups, in-process servers found through HKEY_CLASSES_ROOT and loaded with dlopen, and
// component categories.
//
// Creation looks in the class table first and then in the registry: the default value of
// HKCR\CLSID\{clsid}\InprocServer32 names a shared library, whose exported (extern "C")
// DllGetClassObject hands out the class object. Loaded libraries stay loaded for the life of
// the process.
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

using LPCLSID = CLSID*;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;
constexpr DWORD REGCLS_MULTI_SEPARATE = 2;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
TDC_DECLARE_IID(IClassFactory, "{00000001-0000-0000-C000-000000000046}");
inline const IID& IID_IClassFactory = IID_OF(IClassFactory);

// The signature of a server's exported DllGetClassObject.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);

// What a class announces when it enters the class table.
struct ClassEntry {
    CLSID clsid = GUID_NULL;
    std::u16string progId;                    // e.g. u"Maker.Thing.1"; empty when none
    std::u16string versionIndependentProgId;  // e.g. u"Maker.Thing"; empty when none
    std::vector<CATID> implementedCategories;
};

// Adds a class object (AddRef'ed; released on revocation) to the table for the given contexts.
// A later registration of the same CLSID shadows an earlier one until it is revoked. The cookie
// is never 0 and never reused within the process.
HRESULT RegisterClassInTable(const ClassEntry& entry, IUnknown* classObject, DWORD clsctx, DWORD* cookie);
HRESULT RevokeClassFromTable(DWORD cookie);
// The classic spelling: a registration with no ProgIDs or categories. Flags are accepted as given.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// The entries in the table now, most recent first (built-in classes included).
std::vector<ClassEntry> RegisteredClasses();
// Changes with every registration and revocation.
unsigned long long RegisteredClassesVersion();

// Keeps a class in the table for the lifetime of a scope.
class ClassRegistration {
public:
    ClassRegistration(const ClassEntry& entry, IUnknown* classObject, DWORD clsctx = CLSCTX_INPROC_SERVER)
        : hr_(RegisterClassInTable(entry, classObject, clsctx, &cookie_))
    {
    }
    ~ClassRegistration()
    {
        if (cookie_) RevokeClassFromTable(cookie_);
    }
    ClassRegistration(ClassRegistration&& other) noexcept : cookie_(other.cookie_), hr_(other.hr_)
    {
        other.cookie_ = 0;
    }
    ClassRegistration& operator=(ClassRegistration&&) = delete;
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;
    HRESULT hr() const { return hr_; }
    DWORD cookie() const { return cookie_; }

private:
    DWORD cookie_ = 0;  // declared first: hr_'s initializer fills it in
    HRESULT hr_;
};

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pServerInfo, REFIID riid, void** ppv);
// REGDB_E_CLASSNOTREG when neither the table nor the registry knows the class.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);

// The table's ProgIDs first, then HKCR\<ProgID>\CLSID, following HKCR\<ProgID>\CurVer when the
// ProgID has no CLSID of its own. CO_E_CLASSSTRING for an unknown ProgID.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// The ProgID in a CoTaskMemAlloc'ed string; REGDB_E_CLASSNOTREG when the class has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// Apartments do not exist here: the first call on a thread answers S_OK, later ones S_FALSE.
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(void* pvReserved);
void CoUninitialize();

void* CoTaskMemAlloc(size_t cb);
void* CoTaskMemRealloc(void* pv, size_t cb);
void CoTaskMemFree(void* pv);

// --- component categories --------------------------------------------------------------------

struct IEnumGUID : IUnknown {
    // pceltFetched may be null only when celt is 1. S_FALSE when fewer than celt were left.
    virtual HRESULT Next(ULONG celt, GUID* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumGUID** ppenum) = 0;

protected:
    ~IEnumGUID() = default;
};
TDC_DECLARE_IID(IEnumGUID, "{0002E000-0000-0000-C000-000000000046}");
using IEnumCLSID = IEnumGUID;
using IEnumCATID = IEnumGUID;
inline const IID& IID_IEnumGUID = IID_OF(IEnumGUID);
inline const IID& IID_IEnumCLSID = IID_OF(IEnumGUID);

// The categories manager's query side. Category descriptions are not kept here, so the members
// that list categories with their descriptions are left out.
struct ICatInformation : IUnknown {
    // The classes that implement at least one of the cImplemented categories (any class when
    // cImplemented is (ULONG)-1) and require none beyond the cRequired categories (no check when
    // cRequired is (ULONG)-1).
    virtual HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
                                            const CATID rgcatidReq[], IEnumCLSID** ppenumClsid) = 0;
    // S_OK when the class matches as above, S_FALSE when it does not.
    virtual HRESULT IsClassOfCategories(REFCLSID rclsid, ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
                                        const CATID rgcatidReq[]) = 0;
    virtual HRESULT EnumImplCategoriesOfClass(REFCLSID rclsid, IEnumCATID** ppenumCatid) = 0;
    virtual HRESULT EnumReqCategoriesOfClass(REFCLSID rclsid, IEnumCATID** ppenumCatid) = 0;

protected:
    ~ICatInformation() = default;
};
TDC_DECLARE_IID(ICatInformation, "{0002E013-0000-0000-C000-000000000046}");
inline const IID& IID_ICatInformation = IID_OF(ICatInformation);

// Created with CoCreateInstance like any class; one process-wide object.
constexpr CLSID CLSID_StdComponentCategoriesMgr{0x0002E005, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
ICatInformation* StdComponentCategoriesManager();

// The categories a class implements and requires: the table's entries together with the
// registry's HKCR\CLSID\{clsid}\Implemented Categories and \Required Categories subkeys.
std::vector<CATID> ImplementedCategoriesOf(REFCLSID clsid);
std::vector<CATID> RequiredCategoriesOf(REFCLSID clsid);
// Every class known to the table or the registry, without repeats.
std::vector<CLSID> KnownClasses();

TDC_PLATFORM_API_END
