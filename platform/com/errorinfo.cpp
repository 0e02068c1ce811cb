/*
 * Builds error objects and keeps at most one for each thread. Code fills an object through
 * ICreateErrorInfo, asks it for IErrorInfo and hands that to SetErrorInfo, which stores it in a
 * thread-local slot; GetErrorInfo later takes it out and leaves the slot empty.
 * SetErrorDescription runs the whole storing sequence in one call. Ownership follows the reference
 * counts, so an object outlives its creator's reference while a slot or a reader holds one.
 */
#include "platform/com/errorinfo.h"

#include <atomic>
#include <new>
#include <optional>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/errordescription.h"

namespace {

class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        // Both bases derive from IUnknown, so the cast must pick one. IUnknown is answered through
        // the IErrorInfo base whichever interface is asked, which keeps COM's rule that one object
        // has one IUnknown pointer.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo) *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo) *ppv = static_cast<ICreateErrorInfo*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        // The count left comes from the atomic result itself; reading refs_ again could touch an
        // object another thread has already deleted.
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetGUID(GUID* pGUID) override
    {
        if (!pGUID) return E_INVALIDARG;
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return Get(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return Get(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return Get(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* pdwHelpContext) override
    {
        if (!pdwHelpContext) return E_INVALIDARG;
        *pdwHelpContext = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override
    {
        guid_ = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return Set(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return Set(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return Set(helpFile_, text); }
    HRESULT SetHelpContext(DWORD dwHelpContext) override
    {
        helpContext_ = dwHelpContext;
        return S_OK;
    }

private:
    using Text = std::optional<std::u16string>;

    // A text never set reads as a null BSTR.
    static HRESULT Get(const Text& text, BSTR* out)
    {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!text) return S_OK;
        *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Set(Text& text, LPCOLESTR value)
    {
        try {
            // The text is copied up to its first zero character; null puts the field back to never
            // set, which Get tells apart from an empty text.
            if (value) text.emplace(value);
            else text.reset();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    std::atomic<ULONG> refs_{1};
    GUID guid_ = GUID_NULL;
    Text source_;
    Text description_;
    Text helpFile_;
    DWORD helpContext_ = 0;
};

// The thread's error object; one reference is held while it sits here, dropped at thread exit.
struct ErrorSlot {
    IErrorInfo* object = nullptr;
    ~ErrorSlot()
    {
        if (object) object->Release();
    }
};

thread_local ErrorSlot t_errorSlot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo) return E_INVALIDARG;
    auto* object = new (std::nothrow) ErrorObject;
    *pperrinfo = object;
    return object ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo)
{
    if (dwReserved != 0) return E_INVALIDARG;
    // Taken before the old reference is dropped, so that setting the object already in the slot
    // cannot destroy it in between.
    if (perrinfo) perrinfo->AddRef();
    IErrorInfo* old = t_errorSlot.object;
    t_errorSlot.object = perrinfo;
    // Released last: the old object's release may run code that sets a new error object.
    if (old) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo)
{
    if (dwReserved != 0 || !pperrinfo) return E_INVALIDARG;
    *pperrinfo = t_errorSlot.object;
    // The slot's reference now belongs to the caller, so there is no AddRef here and the caller
    // must Release.
    t_errorSlot.object = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT SetErrorDescription(HRESULT hr, std::string_view description, const char16_t* source, REFGUID guid) noexcept
{
    try {
        ICreateErrorInfo* create = nullptr;
        if (FAILED(CreateErrorInfo(&create))) return hr;
        std::u16string text = OleFromNarrow(description);
        std::u16string from = source ? source : u"";
        create->SetDescription(text.data());
        create->SetSource(from.data());
        create->SetGUID(guid);
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            // The count goes from 1 at creation to 2 after QueryInterface and 3 once the slot has
            // its own; this release and the one on create leave 1, the slot's.
            info->Release();
        }
        create->Release();
    } catch (...) {
        // Without memory for the description the failure still reaches the caller as hr.
    }
    return hr;
}
