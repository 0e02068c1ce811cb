/*
 * Moves, copies and releases single SAFEARRAY elements according to who owns what they hold. A
 * descriptor's feature flags are reduced to an ElementKind, and that kind selects between a byte
 * copy, a string copy, a VARIANT copy and reference counting. CopyElements builds on
 * GetElementValue, so array copies and single reads give the same independent ownership. Storage
 * holding strings, VARIANTs or interfaces must be zeroed or valid before a put or release, because
 * both dispose of the old content.
 */
#include "platform/com/safearrayelements.h"

#include <cstring>

#include "platform/com/bstr.h"

namespace {

// Each row gives type, byte size, feature flag and kind. ElementKindOf tests the same flags on a
// descriptor, so a row with a new flag needs a matching test there, or its elements are treated as
// Plain.
constexpr ElementType kElementTypes[] = {
    {VT_I1, 1, 0, ElementKind::Plain},
    {VT_UI1, 1, 0, ElementKind::Plain},
    {VT_I2, 2, 0, ElementKind::Plain},
    {VT_UI2, 2, 0, ElementKind::Plain},
    {VT_BOOL, 2, 0, ElementKind::Plain},
    {VT_I4, 4, 0, ElementKind::Plain},
    {VT_UI4, 4, 0, ElementKind::Plain},
    {VT_INT, 4, 0, ElementKind::Plain},
    {VT_UINT, 4, 0, ElementKind::Plain},
    {VT_R4, 4, 0, ElementKind::Plain},
    {VT_ERROR, 4, 0, ElementKind::Plain},
    {VT_I8, 8, 0, ElementKind::Plain},
    {VT_UI8, 8, 0, ElementKind::Plain},
    {VT_R8, 8, 0, ElementKind::Plain},
    {VT_DATE, 8, 0, ElementKind::Plain},
    {VT_BSTR, sizeof(BSTR), FADF_BSTR, ElementKind::Bstr},
    {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT, ElementKind::Variant},
    {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN, ElementKind::Interface},
    {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH, ElementKind::Interface},
};

// Copies by byte length, so embedded NULs and odd byte counts survive. Null comes back both for a
// null source and for a failed allocation; callers tell them apart by looking at the source.
BSTR CopyBstr(BSTR s)
{
    return s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
}

// A plain cast without QueryInterface: the pointer must already be the interface pointer itself.
IUnknown* AsUnknown(void* pointer) { return static_cast<IUnknown*>(pointer); }

}  // namespace

const ElementType* FindElementType(VARTYPE vt)
{
    for (const auto& type : kElementTypes)
        if (type.vt == vt) return &type;
    return nullptr;
}

ElementKind ElementKindOf(const SAFEARRAY& psa)
{
    if (psa.fFeatures & FADF_BSTR) return ElementKind::Bstr;
    if (psa.fFeatures & FADF_VARIANT) return ElementKind::Variant;
    if (psa.fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) return ElementKind::Interface;
    return ElementKind::Plain;
}

void ReleaseElements(ElementKind kind, void* data, size_t count, ULONG size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    for (size_t i = 0; i < count && kind != ElementKind::Plain; ++i) {
        void* element = bytes + i * size;
        switch (kind) {
        case ElementKind::Bstr: {
            auto* s = static_cast<BSTR*>(element);
            // The slot is nulled after the free, so releasing the same storage again does nothing.
            SysFreeString(*s);
            *s = nullptr;
            break;
        }
        case ElementKind::Variant:
            VariantClear(static_cast<VARIANT*>(element));
            break;
        case ElementKind::Interface: {
            auto* p = static_cast<IUnknown**>(element);
            if (*p) (*p)->Release();
            *p = nullptr;
            break;
        }
        case ElementKind::Plain:
            break;
        }
    }
}

HRESULT CopyElements(ElementKind kind, void* dest, const void* src, size_t count, ULONG size)
{
    if (kind == ElementKind::Plain) {
        // memcpy must not be given null pointers even for zero bytes, so an empty array skips it.
        if (count) std::memcpy(dest, src, count * size);
        return S_OK;
    }
    auto* out = static_cast<unsigned char*>(dest);
    const auto* in = static_cast<const unsigned char*>(src);
    for (size_t i = 0; i < count; ++i) {
        // If element i fails, those before it are complete and those after it are still zero, so
        // dest can be released over its full count.
        HRESULT hr = GetElementValue(kind, in + i * size, out + i * size, size);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// For strings and interfaces pv is the BSTR or interface pointer itself, and null is stored as
// null; for Plain and Variant it is the address of the value.
HRESULT PutElementValue(ElementKind kind, void* element, void* pv, ULONG size)
{
    switch (kind) {
    case ElementKind::Plain:
        if (!pv) return E_INVALIDARG;
        std::memcpy(element, pv, size);
        return S_OK;
    case ElementKind::Bstr: {
        // Copying before freeing keeps the old string when memory runs out, and allows pv to be
        // the very string in the slot.
        BSTR copy = CopyBstr(static_cast<BSTR>(pv));
        if (pv && !copy) return E_OUTOFMEMORY;
        auto* slot = static_cast<BSTR*>(element);
        SysFreeString(*slot);
        *slot = copy;
        return S_OK;
    }
    case ElementKind::Variant:
        if (!pv) return E_INVALIDARG;
        return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(pv));
    case ElementKind::Interface: {
        IUnknown* incoming = AsUnknown(pv);
        // AddRef comes before Release: if the slot already holds this pointer with the last
        // reference, the other order would destroy the object.
        if (incoming) incoming->AddRef();
        auto* slot = static_cast<IUnknown**>(element);
        if (*slot) (*slot)->Release();
        *slot = incoming;
        return S_OK;
    }
    }
    return E_UNEXPECTED;
}

// Unlike in PutElementValue, pv is the address of the output for every kind. Its old content is
// overwritten without being released, and the caller owns the copy or reference it receives.
HRESULT GetElementValue(ElementKind kind, const void* element, void* pv, ULONG size)
{
    if (!pv) return E_INVALIDARG;
    switch (kind) {
    case ElementKind::Plain:
        std::memcpy(pv, element, size);
        return S_OK;
    case ElementKind::Bstr: {
        BSTR source = *static_cast<const BSTR*>(element);
        BSTR copy = CopyBstr(source);
        if (source && !copy) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(pv) = copy;
        return S_OK;
    }
    case ElementKind::Variant: {
        auto* out = static_cast<VARIANT*>(pv);
        // VariantCopy clears its destination first, so uninitialised bytes there could be taken
        // for a string or object to free.
        VariantInit(out);
        return VariantCopy(out, static_cast<const VARIANT*>(element));
    }
    case ElementKind::Interface: {
        IUnknown* p = *static_cast<IUnknown* const*>(element);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(pv) = p;
        return S_OK;
    }
    }
    return E_UNEXPECTED;
}
