// Trace listeners: COM classes registered in the listener category, told about each outermost
// traced call through IDispatch "OnTraceEvent" (process id, driver identifier, kind, XML text).
#include <string>

#include "dfw/trace/dfwtracer.h"
#include "dfw/trace/dfwxmltext.h"
#include "platform/com/bstr.h"
#include "platform/com/classtable.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/win32/debugassert.h"

const GUID CATID_TavrolenDCTraceListeners = GuidFromString("{91742AEB-2D3E-4B56-8009-BF3F44AA5918}");

namespace {

constexpr ULONG kBatch = 64;
constexpr LCID kLocale = 1024;

}  // namespace

void CTracer::ReleaseListeners()
{
    // Each pointer in the list holds one reference, taken when the listener was created.
    for (IDispatch* listener : m_listeners) listener->Release();
    m_listeners.clear();
    m_strEventBuffer.clear();
}

HRESULT CTracer::LoadTraceListeners()
{
    // Starting from an empty list keeps a repeated load from holding the earlier listeners as
    // well, and a failure below leaves none.
    ReleaseListeners();
    ICatInformation* categories = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                                  reinterpret_cast<void**>(&categories));
    if (FAILED(hr)) return hr;
    IEnumCLSID* classes = nullptr;
    CATID wanted = CATID_TavrolenDCTraceListeners;
    hr = categories->EnumClassesOfCategories(1, &wanted, 0, nullptr, &classes);
    // The enumerator is a separate object, so the manager can go before the result is checked.
    categories->Release();
    if (FAILED(hr)) return hr;
    for (;;) {
        CLSID batch[kBatch];
        ULONG fetched = 0;
        HRESULT next = classes->Next(kBatch, batch, &fetched);
        // A short last batch comes back as S_FALSE, which is not a failure, so its entries are
        // still used.
        if (FAILED(next)) break;
        for (ULONG i = 0; i < fetched && i < kBatch; ++i) {
            IDispatch* listener = nullptr;
            // A class that cannot be created, or has no IDispatch, is left out and the others
            // still load.
            if (SUCCEEDED(CoCreateInstance(batch[i], nullptr, CLSCTX_ALL, IID_IDispatch,
                                           reinterpret_cast<void**>(&listener))) &&
                listener)
                m_listeners.push_back(listener);
        }
        // Fewer than a full batch means the end: 130 classes arrive as 64, 64 and 2.
        if (fetched < kBatch) break;
    }
    classes->Release();
    return S_OK;
}

HRESULT CTracer::FlushTraceToEvent()
{
    if (m_listeners.empty()) return S_OK;
    // Taken out first: a listener that calls the driver again writes into a fresh buffer.
    std::string text = std::move(m_strEventBuffer);
    m_strEventBuffer.clear();
    // Listeners get the text from the first tag on; with two line-break characters and two spaces
    // before it, start is 4.
    size_t start = text.find('<');
    TDC_ASSERT_MSG(start != std::string::npos, "nIndex >= 0");
    if (start == std::string::npos) return S_OK;
    return FireTraceEvent(1, std::string_view(text).substr(start));
}

HRESULT CTracer::FireTraceEvent(LONG kind, std::string_view text)
{
    if (m_listeners.empty()) return S_OK;
    BSTR identifier = BstrFromUtf8(m_strDriverIdentifier);
    BSTR body = BstrFromUtf8(text);
    // SysFreeString accepts null, so both can be freed without knowing which allocation failed.
    if (!identifier || !body) {
        SysFreeString(identifier);
        SysFreeString(body);
        return E_OUTOFMEMORY;
    }
    // Positional arguments travel last first.
    VARIANT args[4];
    for (VARIANT& a : args) VariantInit(&a);
    args[3].vt = VT_UI4;
    args[3].ulVal = m_dwProcessId;
    args[2].vt = VT_BSTR;
    args[2].bstrVal = identifier;
    args[1].vt = VT_I4;
    args[1].lVal = kind;
    args[0].vt = VT_BSTR;
    args[0].bstrVal = body;
    // The arguments only borrow the two strings: the listeners all get the same ones, and they are
    // freed once after the loop, with no VariantClear on args.
    DISPPARAMS params{args, nullptr, 4, 0};
    OLECHAR name[] = u"OnTraceEvent";
    LPOLESTR names[] = {name};
    // What a listener does with the call, or whether it fails, is its own affair.
    for (IDispatch* listener : m_listeners) {
        // The id is looked up for each listener, as each class numbers its own methods; one that
        // does not know the name is skipped.
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(listener->GetIDsOfNames(GUID_NULL, names, 1, kLocale, &id))) continue;
        listener->Invoke(id, GUID_NULL, kLocale, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    SysFreeString(identifier);
    SysFreeString(body);
    return S_OK;
}
