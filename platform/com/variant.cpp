/*
 * Manages what a VARIANT owns through initialising, clearing, copying and moving. A copy is first
 * built complete in a local variant and then handed to VariantMoveInto, which clears the
 * destination and takes the bits over, so a failed copy leaves the destination as it was. That
 * order also keeps a source readable when it lives inside the destination. VT_BYREF variants own
 * nothing, so clearing just resets them, and VariantCopyInd follows the reference before it
 * copies.
 */
#include "platform/com/variant.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

namespace {

// The gate that the public functions put before trusting the union. VT_EMPTY and VT_NULL must
// stand alone, while VT_VARIANT needs VT_ARRAY or VT_BYREF because a variant cannot hold another
// directly. For example 0x4003 (VT_BYREF | VT_I4) passes, and 0x8003 fails on the first mask.
bool IsValidType(VARTYPE vt)
{
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
    VARTYPE base = vt & VT_TYPEMASK;
    switch (base) {
    case VT_EMPTY:
    case VT_NULL:
        return (vt & (VT_ARRAY | VT_BYREF)) == 0;
    case VT_VARIANT:
        return (vt & (VT_ARRAY | VT_BYREF)) != 0;
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_DATE: case VT_BSTR: case VT_DISPATCH:
    case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

}  // namespace

void VariantInit(VARIANTARG* pvarg)
{
    if (!pvarg) return;
    std::memset(pvarg, 0, sizeof(VARIANTARG));
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg) return E_INVALIDARG;
    if (!IsValidType(pvarg->vt)) return DISP_E_BADVARTYPE;
    // The array flag is tested before the base type: VT_ARRAY | VT_BSTR holds a parray, not a
    // string. The later branches compare the whole tag, so a VT_BYREF variant reaches none of
    // them.
    if (pvarg->vt & VT_ARRAY) {
        if (!(pvarg->vt & VT_BYREF)) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            // Returning before VariantInit leaves the array with its owner when it could not be
            // destroyed.
            if (FAILED(hr)) return hr;
        }
    } else if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
        if (pvarg->punkVal) pvarg->punkVal->Release();
    }
    VariantInit(pvarg);
    return S_OK;
}

namespace {

// Makes *out an owning copy of the value in src (which is not a reference). *out is overwritten, not cleared.
HRESULT CopyValue(VARIANT* out, const VARIANT& src)
{
    VARIANT v = src;
    if (v.vt & VT_ARRAY) {
        v.parray = nullptr;
        HRESULT hr = SafeArrayCopy(src.parray, &v.parray);
        if (FAILED(hr)) return hr;
    } else if (v.vt == VT_BSTR && src.bstrVal) {
        // Copying by byte length keeps embedded NULs and an odd trailing byte, which a copy up to
        // the terminator would lose.
        v.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal), SysStringByteLen(src.bstrVal));
        if (!v.bstrVal) return E_OUTOFMEMORY;
    } else if ((v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) && v.punkVal) {
        v.punkVal->AddRef();
    }
    *out = v;
    return S_OK;
}

// The value a VT_BYREF variant refers to, as a non-owning variant (nested VT_VARIANT refs refused).
HRESULT Dereference(const VARIANT& src, VARIANT* out)
{
    if (!(src.vt & VT_BYREF)) {
        *out = src;
        return S_OK;
    }
    if (!src.byref) return E_INVALIDARG;
    if (src.vt == (VT_VARIANT | VT_BYREF)) {
        const VARIANT& inner = *src.pvarVal;
        // Refusing a second VT_VARIANT reference bounds the recursion below to one level, even
        // when a variant refers to itself.
        if (inner.vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
        if (!IsValidType(inner.vt)) return DISP_E_BADVARTYPE;
        return Dereference(inner, out);
    }
    VariantInit(out);
    out->vt = src.vt & ~VT_BYREF;
    size_t size = 0;
    switch (out->vt & VT_TYPEMASK) {
    case VT_I1: case VT_UI1: size = 1; break;
    case VT_I2: case VT_UI2: case VT_BOOL: size = 2; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: size = 4; break;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: size = sizeof(void*); break;
    default: size = 8; break;  // 64-bit integers, doubles and dates
    }
    // This overrides the element size chosen above: VT_ARRAY | VT_UI1 first gets 1, but what is
    // referred to is a pointer. Copying more bytes than the referred variable has would read past
    // it; the rest of the union stays zero from VariantInit.
    if (out->vt & VT_ARRAY) size = sizeof(SAFEARRAY*);
    std::memcpy(&out->llVal, src.byref, size);
    return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (pvargDest == pvargSrc) return S_OK;
    VARIANT copy;
    HRESULT hr = (pvargSrc->vt & VT_BYREF) ? (copy = *pvargSrc, S_OK) : CopyValue(&copy, *pvargSrc);
    if (FAILED(hr)) return hr;
    return VariantMoveInto(pvargDest, &copy);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc)
{
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    VARIANT value;
    HRESULT hr = Dereference(*pvargSrc, &value);
    if (FAILED(hr)) return hr;
    VARIANT copy;
    hr = CopyValue(&copy, value);
    if (FAILED(hr)) return hr;
    // The source may be the destination itself, or refer into it: clear only once the copy is made.
    return VariantMoveInto(pvarDest, &copy);
}

HRESULT VariantMoveInto(VARIANT* dest, VARIANT* value)
{
    // The destination must already be a valid variant, since its old content is freed here.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        // The value is consumed on failure too, so callers can return the result directly without
        // leaking their copy.
        VariantClear(value);
        return hr;
    }
    *dest = *value;
    VariantInit(value);
    return S_OK;
}
