#pragma once
// The server module: its lock count (objects alive plus explicit server locks, which decides
// DllCanUnloadNow) and its object map, the table of coclasses the server offers.
#include <mutex>
#include <span>
#include <vector>

#include "platform/com/unknown.h"

// Creates an object and asks it for riid; outer is the controlling unknown when aggregated.
using CreatorFunc = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
// Creates the class object (class factory) of an entry around the entry's object creator.
using ClassObjectCreatorFunc = HRESULT (*)(CreatorFunc createInstance, REFIID riid, void** ppv);

struct ObjectMapEntry {
    const CLSID& (*clsid)();
    CreatorFunc createInstance;                // null: not creatable through COM
    ClassObjectCreatorFunc createClassObject;  // null: no class object is handed out
    LPCOLESTR progId;                          // null: none
    LPCOLESTR versionIndependentProgId;        // null: none
    HRESULT (*updateRegistry)(BOOL bRegister) = nullptr;  // null: the class writes no registry keys
};

class CAtlModule {
public:
    explicit CAtlModule(std::span<const ObjectMapEntry> objectMap = {}) : m_objectMap(objectMap) {}
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;
    ~CAtlModule() { Term(); }

    // The count belongs to the loaded library rather than to one module instance: objects may be
    // created before the module object exists (static initialisation) or outlive it, and every
    // lock must meet its unlock on the same counter.
    static LONG Lock() noexcept;
    static LONG Unlock() noexcept;
    static LONG GetLockCount() noexcept;
    // S_OK when no object is alive and no lock is held, else S_FALSE.
    static HRESULT DllCanUnloadNow() noexcept { return GetLockCount() == 0 ? S_OK : S_FALSE; }

    std::span<const ObjectMapEntry> GetObjectMap() const noexcept { return m_objectMap; }
    const ObjectMapEntry* FindObject(REFCLSID clsid) const noexcept;
    // The class object of the map entry for clsid, created once and kept until Term;
    // CLASS_E_CLASSNOTAVAILABLE when the class is not in the map or offers no class object.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) noexcept;
    // Releases the kept class objects.
    void Term() noexcept;

private:
    std::span<const ObjectMapEntry> m_objectMap;
    std::mutex m_classObjectsMutex;
    std::vector<IUnknown*> m_classObjects;  // by map index, filled on first request
};
