/*
 * Answers QueryInterface by walking a table of rows in order until one yields the interface or
 * ends the search. A cast row's pointer gets its reference here, while a function row that answers
 * has already added its own.
 */
#include "platform/atl/interfacemap.h"

#include "platform/win32/debugassert.h"

HRESULT QueryInterfaceTable(void* object, const InterfaceEntry* entries, REFIID riid, void** ppv) noexcept
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!object || !entries || entries[0].IsEnd()) return E_NOINTERFACE;
    TDC_ASSERT_MSG(entries[0].cast != nullptr, "the first interface-map row must be a plain interface row");

    void* found = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        if (entries[0].cast) found = entries[0].cast(object);
    } else {
        for (const InterfaceEntry* e = entries; !e->IsEnd(); ++e) {
            if (e->iid && !IsEqualIID(e->iid(), riid)) continue;
            if (e->cast) {
                found = e->cast(object);
                break;
            }
            if (!e->query) continue;
            HRESULT hr = e->query(object, riid, ppv);
            // S_OK with a null pointer is no answer; like S_FALSE it moves on to the next row,
            // after *ppv is reset.
            if (hr == S_OK && *ppv) return S_OK;
            if (FAILED(hr)) {
                *ppv = nullptr;
                return hr;
            }
            *ppv = nullptr;
        }
    }
    if (!found) return E_NOINTERFACE;
    // Every interface row is a COM interface, whose IUnknown part starts the interface.
    static_cast<IUnknown*>(found)->AddRef();
    *ppv = found;
    return S_OK;
}
