/*
 * Keeps interface pointers in one mutex-guarded map, keyed by DWORD cookies. Registering stores
 * the pointer QueryInterface returned, and that reference belongs to the entry until a revocation
 * erases the entry and releases it. A lookup takes its own reference under the lock, then queries
 * the object after leaving it.
 */
#include "platform/com/git.h"

#include <map>
#include <mutex>
#include <new>

#include "platform/com/classtable_objects.h"

namespace {

class GlobalInterfaceTable final : public tdc::com::ProcessObject<IGlobalInterfaceTable> {
public:
    HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override
    {
        if (!pdwCookie) return E_INVALIDARG;
        *pdwCookie = 0;
        if (!pUnk) return E_INVALIDARG;
        void* held = nullptr;
        HRESULT hr = pUnk->QueryInterface(riid, &held);
        if (FAILED(hr)) return hr;
        if (!held) return E_NOINTERFACE;
        IUnknown* unknown = static_cast<IUnknown*>(held);
        try {
            std::lock_guard lock(mutex_);
            do {
                // The first cookie is 1. After 0xFFFFFFFF the counter wraps to 0, which is
                // skipped, as are cookies of entries still registered.
                ++next_;
            } while (next_ == 0 || entries_.count(next_));
            entries_.emplace(next_, unknown);
            *pdwCookie = next_;
        } catch (const std::bad_alloc&) {
            // No entry took over the reference, so it is given back here; unwinding the try block
            // has already released the lock.
            unknown->Release();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) override
    {
        IUnknown* unknown = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end()) return E_INVALIDARG;
            unknown = it->second;
            entries_.erase(it);
        }
        // Outside the lock: the last release may run code that uses the table again.
        unknown->Release();
        return S_OK;
    }

    HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        IUnknown* unknown = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end()) return E_INVALIDARG;
            unknown = it->second;
            unknown->AddRef();  // keeps the object alive against a revocation meanwhile
        }
        // On success the caller owns the reference this adds, so the temporary one is dropped
        // whatever the result.
        HRESULT hr = unknown->QueryInterface(riid, ppv);
        unknown->Release();
        return hr;
    }

private:
    std::mutex mutex_;
    std::map<DWORD, IUnknown*> entries_;
    DWORD next_ = 0;
};

}  // namespace

IGlobalInterfaceTable* StdGlobalInterfaceTable()
{
    // Initialisation of a local static runs once, even when several threads make the first call
    // together.
    static GlobalInterfaceTable* table = new GlobalInterfaceTable;  // never destroyed: used until exit
    return table;
}
