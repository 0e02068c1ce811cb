#pragma once
// CComVariant: a VARIANT that owns its value (string, interface reference, array) and frees it.
// A value that cannot be copied for want of memory leaves the variant VT_ERROR with E_OUTOFMEMORY,
// as the Windows class does, rather than throwing.
#include <type_traits>
#include <utility>

#include "platform/atl/combstr.h"
#include "platform/com/variant.h"

class CComVariant : public tagVARIANT {
public:
    CComVariant() noexcept { VariantInit(this); }
    CComVariant(const CComVariant& src) noexcept : CComVariant() { CopyOrFail(&src); }
    CComVariant(const VARIANT& src) noexcept : CComVariant() { CopyOrFail(&src); }
    CComVariant(CComVariant&& src) noexcept : tagVARIANT(src) { src.vt = VT_EMPTY; }
    CComVariant(LPCOLESTR text) noexcept : CComVariant() { SetString(text ? SysAllocString(text) : nullptr, !text); }
    CComVariant(const char* text) noexcept : CComVariant() { SetString(text ? BstrFromNarrow(text) : nullptr, !text); }
    CComVariant(const CComBSTR& text) noexcept : CComVariant() { SetString(text.Copy(), !text); }
    CComVariant(bool value) noexcept : CComVariant() { Set(VT_BOOL, &tagVARIANT::boolVal, value ? VARIANT_TRUE : VARIANT_FALSE); }
    CComVariant(char value) noexcept : CComVariant() { Set(VT_I1, &tagVARIANT::cVal, value); }
    CComVariant(BYTE value) noexcept : CComVariant() { Set(VT_UI1, &tagVARIANT::bVal, value); }
    CComVariant(SHORT value) noexcept : CComVariant() { Set(VT_I2, &tagVARIANT::iVal, value); }
    CComVariant(USHORT value) noexcept : CComVariant() { Set(VT_UI2, &tagVARIANT::uiVal, value); }
    // VT_I4 by default; VT_INT and VT_ERROR (value is then the SCODE) on request.
    CComVariant(LONG value, VARTYPE type = VT_I4) noexcept;
    CComVariant(ULONG value) noexcept : CComVariant() { Set(VT_UI4, &tagVARIANT::ulVal, value); }
    CComVariant(LONGLONG value) noexcept : CComVariant() { Set(VT_I8, &tagVARIANT::llVal, value); }
    CComVariant(ULONGLONG value) noexcept : CComVariant() { Set(VT_UI8, &tagVARIANT::ullVal, value); }
    CComVariant(FLOAT value) noexcept : CComVariant() { Set(VT_R4, &tagVARIANT::fltVal, value); }
    // VT_R8 by default; VT_DATE on request.
    CComVariant(DOUBLE value, VARTYPE type = VT_R8) noexcept;
    CComVariant(IDispatch* value) noexcept : CComVariant() { SetInterface(VT_DISPATCH, value); }
    CComVariant(IUnknown* value) noexcept : CComVariant() { SetInterface(VT_UNKNOWN, value); }
    ~CComVariant() { Clear(); }

    CComVariant& operator=(const CComVariant& src) noexcept { return *this = static_cast<const VARIANT&>(src); }
    CComVariant& operator=(const VARIANT& src) noexcept
    {
        if (&src != this) *this = CComVariant(src);
        return *this;
    }
    CComVariant& operator=(CComVariant&& src) noexcept;
    // Any value a constructor takes: the old value is freed.
    template <class V>
        requires(!std::is_base_of_v<tagVARIANT, std::remove_cvref_t<V>> && std::is_constructible_v<CComVariant, V>)
    CComVariant& operator=(V&& value) noexcept
    {
        return *this = CComVariant(std::forward<V>(value));
    }

    // Equal types and equal values (strings by text, interfaces by pointer).
    bool operator==(const VARIANT& other) const noexcept;
    // Two wrappers compare as their variants; without it C++20 finds a == b and b == a equally good.
    bool operator==(const CComVariant& other) const noexcept { return *this == static_cast<const VARIANT&>(other); }

    HRESULT Clear() noexcept { return VariantClear(this); }
    HRESULT Copy(const VARIANT* src) noexcept;
    // A copy of the string of a VT_BSTR variant; E_INVALIDARG for any other type.
    HRESULT CopyTo(BSTR* target) const noexcept;
    // Takes over src's value (src is left VT_EMPTY without being freed).
    HRESULT Attach(VARIANT* src) noexcept;
    // Hands the value to dest (after freeing dest's) and leaves this VT_EMPTY.
    HRESULT Detach(VARIANT* dest) noexcept;
    // Converts this variant (or src into this one) to type; on failure this one is unchanged.
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr) noexcept;

private:
    template <class Member, class Value>
    void Set(VARTYPE type, Member tagVARIANT::*member, Value value) noexcept
    {
        vt = type;
        this->*member = static_cast<Member>(value);
    }
    void SetString(BSTR fresh, bool sourceNull) noexcept;
    void SetInterface(VARTYPE type, IUnknown* value) noexcept;
    void SetError(SCODE code) noexcept;
    void CopyOrFail(const VARIANT* src) noexcept;
};
