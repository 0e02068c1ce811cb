/*
 * Implements a variant that owns what it holds. The constructors here start from VT_EMPTY and then
 * fill in a type and value, or turn into VT_ERROR when they cannot. Move assignment, Attach and
 * Detach go through MoveValue, which hands over ownership without duplicating the value, whereas
 * Copy and CopyOrFail make a second one with VariantCopy.
 */
#include "platform/atl/comvariant.h"

#include <cstring>

#include "platform/win32/debugassert.h"

namespace {

// Frees to's value and moves from's into it; from is left VT_EMPTY without being freed. When to's
// value cannot be freed (a locked array) nothing moves.
HRESULT MoveValue(VARIANT* to, VARIANT* from) noexcept
{
    // Moving onto itself must stop here: VariantClear would free the very value that is to be
    // kept.
    if (to == from) return S_OK;
    HRESULT hr = VariantClear(to);
    if (FAILED(hr)) return hr;
    std::memcpy(to, from, sizeof(VARIANT));
    // The bytes now exist twice, so from gives up its type; otherwise both variants would free the
    // same string, array or reference.
    from->vt = VT_EMPTY;
    return S_OK;
}

}  // namespace

CComVariant::CComVariant(LONG value, VARTYPE type) noexcept : CComVariant()
{
    if (type == VT_I4 || type == VT_INT || type == VT_ERROR) {
        vt = type;
        lVal = value;
    } else {
        SetError(E_INVALIDARG);
    }
}

CComVariant::CComVariant(DOUBLE value, VARTYPE type) noexcept : CComVariant()
{
    if (type == VT_R8 || type == VT_DATE) {
        vt = type;
        dblVal = value;
    } else {
        SetError(E_INVALIDARG);
    }
}

CComVariant& CComVariant::operator=(CComVariant&& src) noexcept
{
    HRESULT hr = MoveValue(this, &src);
    TDC_ASSERT(SUCCEEDED(hr));
    return *this;
}

void CComVariant::SetString(BSTR fresh, bool sourceNull) noexcept
{
    // A null fresh means a failed allocation only if there was source text; a null source becomes
    // a VT_BSTR with a null string.
    if (!fresh && !sourceNull) return SetError(E_OUTOFMEMORY);
    vt = VT_BSTR;
    bstrVal = fresh;
}

void CComVariant::SetInterface(VARTYPE type, IUnknown* value) noexcept
{
    vt = type;
    punkVal = value;
    if (value) value->AddRef();
}

void CComVariant::SetError(SCODE code) noexcept
{
    // Nothing is freed here, so the variant must not own a value yet; the callers are
    // constructors, or helpers they run on a fresh VT_EMPTY.
    vt = VT_ERROR;
    scode = code;
}

void CComVariant::CopyOrFail(const VARIANT* src) noexcept
{
    HRESULT hr = VariantCopy(this, src);
    if (FAILED(hr)) SetError(hr);
}

HRESULT CComVariant::Copy(const VARIANT* src) noexcept
{
    if (!src) return E_INVALIDARG;
    if (src == this) return S_OK;
    return VariantCopy(this, src);
}

HRESULT CComVariant::CopyTo(BSTR* target) const noexcept
{
    if (!target) return E_POINTER;
    *target = nullptr;
    if (vt != VT_BSTR) return E_INVALIDARG;
    // A null string copies as null with S_OK, which leaves a null result below to mean only a
    // failed allocation.
    if (!bstrVal) return S_OK;
    *target = SysAllocStringByteLen(reinterpret_cast<const char*>(bstrVal), SysStringByteLen(bstrVal));
    return *target ? S_OK : E_OUTOFMEMORY;
}

HRESULT CComVariant::Attach(VARIANT* src) noexcept { return src ? MoveValue(this, src) : E_INVALIDARG; }

HRESULT CComVariant::Detach(VARIANT* dest) noexcept { return dest ? MoveValue(dest, this) : E_POINTER; }

HRESULT CComVariant::ChangeType(VARTYPE type, const VARIANT* src) noexcept
{
    return VariantChangeType(this, src ? src : this, 0, type);
}

bool CComVariant::operator==(const VARIANT& other) const noexcept
{
    if (vt != other.vt) return false;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_BSTR:
        return BstrView(bstrVal) == BstrView(other.bstrVal);
    case VT_R4:
        return fltVal == other.fltVal;
    case VT_R8:
    case VT_DATE:
        return dblVal == other.dblVal;
    case VT_BOOL:
        return (boolVal != VARIANT_FALSE) == (other.boolVal != VARIANT_FALSE);
    case VT_I1:
    case VT_UI1:
        // Signed values go through the unsigned member, which is enough because the types match:
        // VT_I1 -1 is 0xFF on both sides.
        return bVal == other.bVal;
    case VT_I2:
    case VT_UI2:
        return uiVal == other.uiVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        return ulVal == other.ulVal;
    case VT_I8:
    case VT_UI8:
        return ullVal == other.ullVal;
    default:  // interfaces, arrays and references: the same object
        return byref == other.byref;
    }
}
