/*
 * Keeps a lock count shared by all modules in the library and creates class objects on demand.
 * GetClassObject finds the map entry, builds its class object on the first request and caches it
 * at the same index as the entry; Term releases the cached ones.
 */
#include "platform/atl/module.h"

#include <atomic>
#include <new>

#include "platform/win32/debugassert.h"

namespace {

std::atomic<LONG> g_lockCount{0};

}  // namespace

LONG CAtlModule::Lock() noexcept { return ++g_lockCount; }

LONG CAtlModule::Unlock() noexcept
{
    LONG count = --g_lockCount;
    TDC_ASSERT_MSG(count >= 0, "module unlocked more often than locked");
    return count;
}

LONG CAtlModule::GetLockCount() noexcept { return g_lockCount.load(); }

const ObjectMapEntry* CAtlModule::FindObject(REFCLSID clsid) const noexcept
{
    for (const ObjectMapEntry& entry : m_objectMap)
        if (entry.clsid && IsEqualCLSID(entry.clsid(), clsid)) return &entry;
    return nullptr;
}

HRESULT CAtlModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) noexcept
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    const ObjectMapEntry* entry = FindObject(clsid);
    if (!entry || !entry->createClassObject || !entry->createInstance) return CLASS_E_CLASSNOTAVAILABLE;
    size_t index = static_cast<size_t>(entry - m_objectMap.data());

    // Held through creation, so that two threads asking at once do not build two objects for one
    // class.
    std::lock_guard lock(m_classObjectsMutex);
    try {
        if (m_classObjects.size() < m_objectMap.size()) m_classObjects.resize(m_objectMap.size(), nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    IUnknown*& cached = m_classObjects[index];
    if (!cached) {
        HRESULT hr = entry->createClassObject(entry->createInstance, IID_IUnknown, reinterpret_cast<void**>(&cached));
        if (FAILED(hr)) {
            cached = nullptr;
            return hr;
        }
    }
    // The cached reference stays with the module; the caller gets one of its own from
    // QueryInterface.
    return cached->QueryInterface(riid, ppv);
}

void CAtlModule::Term() noexcept
{
    std::vector<IUnknown*> classObjects;
    {
        std::lock_guard lock(m_classObjectsMutex);
        classObjects.swap(m_classObjects);
    }
    // Released outside the lock, so that an object's cleanup code does not run with the mutex
    // held.
    for (IUnknown* object : classObjects)
        if (object) object->Release();
}
