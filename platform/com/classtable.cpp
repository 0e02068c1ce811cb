/*
 * Answers COM activation calls from a process-wide table of class objects and, where that has no
 * match, from the registry and the server library it names. CoCreateInstance goes through
 * CoGetClassObject, which asks the table first and loads a library only when the context allows an
 * in-process server. The two ProgID conversions also prefer table entries to HKEY_CLASSES_ROOT.
 * One mutex guards the table for all threads; under it class objects get nothing but AddRef, while
 * QueryInterface and Release run after it is released. The apartment calls just keep a count per
 * thread, and task memory comes from malloc.
 */
#include "platform/com/classtable.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "platform/com/bstr.h"
#include "platform/com/classtable_objects.h"
#include "platform/com/errordescription.h"
#include "platform/com/git.h"
#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"


namespace {

// Bounds the walk in CLSIDFromProgID, so CurVer values that name each other in a circle still end.
// Hops 0 to 8 try at most nine names: the given one and eight successors.
constexpr int kMaxCurVerHops = 8;

struct TableRow {
    DWORD cookie;
    ClassEntry entry;
    IUnknown* classObject;  // one reference held by the table
    DWORD clsctx;
};

// The class object of a built-in singleton: every creation hands out the one instance.
class SingletonFactory final : public tdc::com::ProcessObject<IClassFactory> {
public:
    // Takes a function rather than an object, so that filling the table does not ask for the
    // singleton; CreateInstance does.
    explicit SingletonFactory(IUnknown* (*instance)()) : instance_(instance) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The one instance is shared by all callers, so it cannot become part of a single outer
        // object.
        if (outer) return CLASS_E_NOAGGREGATION;
        return instance_()->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    IUnknown* (*instance_)();
};

class ClassTable {
public:
    ClassTable()
    {
        // Static, because the rows still point to these factories after the constructor has
        // returned.
        static SingletonFactory categories([]() -> IUnknown* { return StdComponentCategoriesManager(); });
        static SingletonFactory git([]() -> IUnknown* { return StdGlobalInterfaceTable(); });
        // Being the first rows, the built-ins give way to a later registration of the same CLSID,
        // as Find searches from the newest. Their names are empty, so no ProgID lookup finds them.
        Add({CLSID_StdComponentCategoriesMgr, {}, {}, {}}, &categories, CLSCTX_ALL);
        Add({CLSID_StdGlobalInterfaceTable, {}, {}, {}}, &git, CLSCTX_ALL);
    }

    // The row is stored before AddRef, so a push_back that throws leaves no stray reference; the
    // cookie it used up is merely skipped. Both steps happen under the lock, so no other thread
    // can remove the row before its reference is counted.
    DWORD Add(const ClassEntry& entry, IUnknown* classObject, DWORD clsctx)
    {
        std::lock_guard lock(mutex_);
        rows_.push_back(TableRow{++lastCookie_, entry, classObject, clsctx});
        ++version_;
        classObject->AddRef();
        return lastCookie_;
    }

    // Hands the table's own reference to the caller instead of releasing it here, where the
    // object's destructor could call back into the locked table. Null means that no row has this
    // cookie.
    IUnknown* Remove(DWORD cookie)
    {
        std::lock_guard lock(mutex_);
        for (auto it = rows_.begin(); it != rows_.end(); ++it) {
            if (it->cookie != cookie) continue;
            IUnknown* classObject = it->classObject;
            rows_.erase(it);
            ++version_;
            return classObject;
        }
        return nullptr;
    }

    // The newest class object for clsid in one of the contexts, with a reference for the caller.
    IUnknown* Find(REFCLSID clsid, DWORD clsctx)
    {
        std::lock_guard lock(mutex_);
        for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
            // One shared context bit is enough: a row registered with 5 (in-process and local
            // server) serves a request for 1, since 5 & 1 is not 0. A row registered with 0 is not
            // found here, though FindEntry and Entries still see it.
            if (it->entry.clsid != clsid || !(it->clsctx & clsctx)) continue;
            // Counted while the lock is held; otherwise a Remove on another thread, followed by
            // Release, could destroy the object before the caller owns it.
            it->classObject->AddRef();
            return it->classObject;
        }
        return nullptr;
    }

    // The predicate runs under the mutex, which is not recursive, so it must not call the table.
    // The entry is returned as a copy and stays valid when its row is removed. Contexts are not
    // considered.
    template <class Pred>
    std::optional<ClassEntry> FindEntry(Pred pred)
    {
        std::lock_guard lock(mutex_);
        for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
            if (pred(it->entry)) return it->entry;
        return std::nullopt;
    }

    // Goes up with each Add and Remove, so a copy from Entries can be checked for staleness. The
    // two calls lock separately: read the version first, so that a change in between makes the
    // copy look old rather than current.
    unsigned long long Version()
    {
        std::lock_guard lock(mutex_);
        return version_;
    }

    std::vector<ClassEntry> Entries()
    {
        std::lock_guard lock(mutex_);
        std::vector<ClassEntry> out;
        for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) out.push_back(it->entry);
        return out;
    }

private:
    // Guards the three members below.
    std::mutex mutex_;
    std::vector<TableRow> rows_;
    DWORD lastCookie_ = 0;
    unsigned long long version_ = 0;
};

ClassTable& Table()
{
    static ClassTable* table = new ClassTable;  // used until exit; never torn down under late callers
    return *table;
}

// An empty name matches nothing, not even another empty one; otherwise entries without a ProgID
// would match each other's blanks.
bool SameName(std::u16string_view a, std::u16string_view b)
{
    return !a.empty() && tdc::registry::CompareNames(a, b) == 0;
}

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + GuidToOleString(clsid); }

// Missing and malformed text give the same empty result, which lets CLSIDFromProgID go on to
// CurVer in both cases.
std::optional<CLSID> ClsidFromText(const std::optional<std::u16string>& text)
{
    if (!text) return std::nullopt;
    CLSID clsid{};
    if (FAILED(CLSIDFromString(text->c_str(), &clsid))) return std::nullopt;
    return clsid;
}

// Each code unit becomes one byte, so a UTF-8 path stored one byte per unit comes back unchanged:
// units 0xC3 0xA9 give bytes C3 A9.
std::string PathFromOle(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) out.push_back(c > 0xFF ? '?' : static_cast<char>(c));
    return out;
}

std::string ClassText(REFCLSID clsid) { return "the class " + NarrowFromOle(GuidToOleString(clsid)); }

// The hive files as the registry found them: "read: <files>" for those read, "cannot be read:
// <file> (<why>)" for those that exist but cannot be read, and "absent: <files>" for those that do
// not exist, so that a folder never written to, or a file that reads as empty, is plain to see.
std::string HiveFilesText()
{
    std::string lists[3];  // read, cannot be read, absent
    for (const tdc::registry::HiveFile& hive : {tdc::registry::MachineHive(), tdc::registry::UserHive()}) {
        struct stat st {};
        // Only ENOENT counts as absent. A stat that fails otherwise, for instance with EACCES,
        // leaves the choice of list to ReadProblem.
        const bool absent = stat(hive.path().c_str(), &st) != 0 && errno == ENOENT;
        const std::string problem = hive.ReadProblem();
        std::string& list = absent ? lists[2] : problem.empty() ? lists[0] : lists[1];
        list += (list.empty() ? "" : ", ") + hive.path() + (problem.empty() ? "" : " (" + problem + ")");
    }
    // In the order of the lists' indexes. With one hive read and the other absent, the result is
    // "read: A; absent: B".
    static constexpr const char* kHeadings[] = {"read: ", "cannot be read: ", "absent: "};
    std::string text;
    for (size_t i = 0; i < 3; ++i)
        if (!lists[i].empty()) text += (text.empty() ? "" : "; ") + (kHeadings[i] + lists[i]);
    return text;
}

// A class or ProgID that nothing serves was either never registered or registered in another
// registry folder (by another user, or under another TAVROLENDC_REGISTRY_DIR): the description
// names the hive files and both remedies.
HRESULT FailUnserved(HRESULT hr, const std::string& what, const char16_t* source)
{
    return SetErrorDescription(hr,
                               what + ". Register the library that serves it with tdc_regsvr, or point "
                                      "TAVROLENDC_REGISTRY_DIR at the folder of the registry it was registered in (" +
                                   HiveFilesText() + ").",
                               source);
}

// A class or ProgID that the registry does not know: where a hive file cannot be read, it may be
// registered there, and that is said first, with what to do; otherwise it is not registered.
HRESULT FailUnknown(HRESULT hr, const std::string& what, const std::string& notRegistered, const char16_t* source)
{
    // The first hive with a problem, machine before user, supplies the explanation; HiveFilesText
    // still reports both.
    for (const tdc::registry::HiveFile& hive : {tdc::registry::MachineHive(), tdc::registry::UserHive()}) {
        const std::string problem = hive.ReadProblem();
        if (problem.empty()) continue;
        const std::string remedy = hive.ReadRemedy();
        return SetErrorDescription(hr,
                                   "The registry file " + hive.path() + " cannot be read: " + problem +
                                       (remedy.empty() ? "" : " (" + remedy + ")") +
                                       ", and what it registers is unseen. " + what + " (" + HiveFilesText() + ").",
                                   source);
    }
    return FailUnserved(hr, what + ": " + notRegistered, source);
}

// Loads the in-process server registered for clsid and asks it for the class object.
HRESULT ClassObjectFromServer(REFCLSID clsid, REFIID riid, void** ppv)
{
    // The result is not added to the table, so each request for a registry-served class passes
    // through here again.
    std::optional<std::u16string> path = RegReadString(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\InprocServer32", u"");
    if (!path || path->empty())
        return FailUnknown(REGDB_E_CLASSNOTREG,
                           "No library in this process serves " + ClassText(clsid) +
                               ", and the registry names no server for it",
                           "the class is not registered", u"CoCreateInstance");
    const std::string file = PathFromOle(*path);
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, instead of at a
    // later call. RTLD_LOCAL keeps one server's exports from satisfying another's symbols. The
    // handle stays open after success, since the objects handed out run code in the library.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        return SetErrorDescription(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
                                   "The server " + file + " registered for " + ClassText(clsid) +
                                       " could not be loaded: " +
                                       (why ? why : "unknown reason") + ".",
                                   u"CoCreateInstance");
    }
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
    if (!getClassObject)
        return FailUnserved(CO_E_ERRORINDLL,
                            "The server " + file + " registered for " + ClassText(clsid) +
                                " has no DllGetClassObject entry point, so it serves no class",
                            u"CoCreateInstance");
    HRESULT hr = getClassObject(clsid, riid, ppv);
    // CoGetClassObject has nulled *ppv, so null here means the server claimed success without an
    // object; CoCreateInstance would then call through a null factory.
    if (SUCCEEDED(hr) && !*ppv) return E_UNEXPECTED;
    return hr;
}

}  // namespace

HRESULT RegisterClassInTable(const ClassEntry& entry, IUnknown* classObject, DWORD clsctx, DWORD* cookie)
{
    // The cookie is zeroed before the class object is checked, so a failed registration leaves 0,
    // a value the first registrations, numbered from 1, do not use.
    if (!cookie) return E_INVALIDARG;
    *cookie = 0;
    if (!classObject) return E_INVALIDARG;
    return CallNoThrow([&] {
        *cookie = Table().Add(entry, classObject, clsctx);
        return S_OK;
    });
}

HRESULT RevokeClassFromTable(DWORD cookie)
{
    // A second revoke with the same cookie finds no row and fails. Callers that already got the
    // object through Find keep it alive by their own references.
    IUnknown* classObject = Table().Remove(cookie);
    if (!classObject) return E_INVALIDARG;
    classObject->Release();  // outside the table's lock: it may be the last reference
    return S_OK;
}

// The flags are ignored: the row serves any number of requests until it is revoked. Only the CLSID
// is filled in, so the class cannot be found by ProgID.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD, DWORD* lpdwRegister)
{
    ClassEntry entry;
    entry.clsid = rclsid;
    return RegisterClassInTable(entry, pUnk, dwClsContext, lpdwRegister);
}

HRESULT CoRevokeClassObject(DWORD dwRegister) { return RevokeClassFromTable(dwRegister); }

std::vector<ClassEntry> RegisteredClasses() { return Table().Entries(); }

unsigned long long RegisteredClassesVersion() { return Table().Version(); }

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void*, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return CallNoThrow([&] {
        // A match ends the search: if the object lacks the requested interface, its error is
        // returned and the registered server is not tried.
        if (IUnknown* classObject = Table().Find(rclsid, dwClsContext)) {
            HRESULT hr = classObject->QueryInterface(riid, ppv);
            classObject->Release();
            return hr;
        }
        if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
        return ClassObjectFromServer(rclsid, riid, ppv);
    });
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = CallNoThrow([&] { return factory->CreateInstance(pUnkOuter, riid, ppv); });
    factory->Release();
    // A failing CreateInstance may have left something in *ppv; the caller must not see it.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid)
{
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    *lpclsid = GUID_NULL;
    return CallNoThrow([&] {
        // Kept apart from name, which moves along the CurVer chain, so that the error quotes what
        // the caller asked for.
        const std::u16string given(lpszProgID);
        auto unknown = [&] {
            return FailUnknown(CO_E_CLASSSTRING,
                               "No library in this process announces the ProgID '" + NarrowFromOle(given) +
                                   "', and the registry has no class for it",
                               "the ProgID is not registered", u"CLSIDFromProgID");
        };
        std::u16string name = given;
        // A '\' would reach into other keys of HKCR instead of naming a ProgID.
        if (name.empty() || name.find(u'\\') != std::u16string::npos) return unknown();
        auto entry = Table().FindEntry([&](const ClassEntry& e) {
            return SameName(e.progId, name) || SameName(e.versionIndependentProgId, name);
        });
        if (entry) {
            *lpclsid = entry->clsid;
            return S_OK;
        }
        for (int hop = 0; hop <= kMaxCurVerHops; ++hop) {
            // CLSID is tried before CurVer at each hop. If Lib.Thing has no CLSID but its CurVer
            // says Lib.Thing.2, hop 0 moves to that name and hop 1 reads its CLSID.
            if (auto clsid = ClsidFromText(RegReadString(HKEY_CLASSES_ROOT, name + u"\\CLSID", u""))) {
                *lpclsid = *clsid;
                return S_OK;
            }
            auto current = RegReadString(HKEY_CLASSES_ROOT, name + u"\\CurVer", u"");
            // CurVer text comes from the registry and becomes part of a key path, so it gets the
            // same test for '\\' as the caller's name.
            if (!current || current->empty() || current->find(u'\\') != std::u16string::npos) break;
            name = *current;
        }
        return unknown();
    });
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID)
{
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    return CallNoThrow([&] {
        // Rows without a ProgID are passed over, so an older row for the class, or else the
        // registry, can still supply one.
        auto entry = Table().FindEntry([&](const ClassEntry& e) { return e.clsid == clsid && !e.progId.empty(); });
        std::optional<std::u16string> progId;
        if (entry)
            progId = entry->progId;
        else
            progId = RegReadString(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\ProgID", u"");
        if (!progId || progId->empty()) return REGDB_E_CLASSNOTREG;
        // Counts the closing NUL: a ProgID of 3 characters takes (3 + 1) * 2 = 8 bytes. The caller
        // owns the block and frees it with CoTaskMemFree.
        size_t bytes = (progId->size() + 1) * sizeof(OLECHAR);
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!out) return E_OUTOFMEMORY;
        std::memcpy(out, progId->c_str(), bytes);
        *lplpszProgID = out;
        return S_OK;
    });
}

namespace {
thread_local int t_comInitCount = 0;
}

// The first call on a thread gives S_OK and nested ones S_FALSE, which is also a success and needs
// its own CoUninitialize. The requested threading model is ignored.
HRESULT CoInitializeEx(void*, DWORD) { return t_comInitCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitialize(void* pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize()
{
    // Surplus calls stop at zero; a count of -1 would make the thread's next first initialization
    // return S_FALSE.
    if (t_comInitCount > 0) --t_comInitCount;
}

// malloc(0) may return null, which callers would take for lack of memory, so at least one byte is
// requested.
void* CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }

void* CoTaskMemRealloc(void* pv, size_t cb)
{
    // Null here means the block was freed, not that memory ran out. When realloc below fails, the
    // old block remains valid and still belongs to the caller.
    if (pv && cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb ? cb : 1);
}

// Accepts null. A BSTR must go to SysFreeString instead, because its pointer lies 4 bytes past the
// start of its malloc block.
void CoTaskMemFree(void* pv) { std::free(pv); }
