// VariantChangeType(Ex): conversions between the scalar types, BSTR and VARIANT_BOOL, and between
// the interface types. Every source is read into one neutral form and written from it, so each type
// is one row on either side.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/com/variantnumber.h"

namespace {

// The neutral form between a Reader and a Writer. The text is a view into the source BSTR, so a
// Scalar must not outlive the variant it was read from. For Text the number stays at its default,
// which is why writers go through NumberOf or check the kind first.
struct Scalar {
    enum class Kind { Empty, Number, Bool, Date, Text } kind = Kind::Empty;
    VariantNumber number;  // also set for Empty (0), Bool (-1 or 0) and Date
    int digits = 15;       // significant digits of a real as text
    // Set by ReadBool alone; writers look at it after checking for Kind::Bool.
    bool truth = false;
    std::u16string_view text;
};

Scalar MakeScalar(Scalar::Kind kind, VariantNumber number = {}, int digits = 15)
{
    Scalar s;
    s.kind = kind;
    s.number = number;
    s.digits = digits;
    return s;
}

template <class T>
T LoadValue(const VARIANT& v)
{
    // Every union member starts at the union's address, whatever its size.
    T value;
    std::memcpy(&value, &v.llVal, sizeof(T));
    return value;
}

// Writes sizeof(T) bytes and frees nothing, so the target must be an empty variant. The bytes
// beyond a narrow value keep the zeros that VariantInit put there.
template <class T>
void StoreValue(VARIANT* v, VARTYPE vt, T value)
{
    v->vt = vt;
    std::memcpy(&v->llVal, &value, sizeof(T));
}

// Signed types widen to int64_t and unsigned ones to uint64_t, so no integer passes through a
// double. A VT_UI8 of 18446744073709551615 stays exact, where a double would make it
// 18446744073709551616.
template <class T>
Scalar ReadInteger(const VARIANT& v)
{
    T value = LoadValue<T>(v);
    if constexpr (std::is_signed_v<T>) return MakeScalar(Scalar::Kind::Number, VariantNumber::FromSigned(value));
    else return MakeScalar(Scalar::Kind::Number, VariantNumber::FromUnsigned(value));
}

// A float widens to double exactly, which exposes its binary error: 0.1f becomes 0.10000000149.
// Carrying 7 digits along makes it print as "0.1" again.
template <class T, int Digits>
Scalar ReadReal(const VARIANT& v)
{
    return MakeScalar(Scalar::Kind::Number, VariantNumber::FromReal(LoadValue<T>(v)), Digits);
}

Scalar ReadDate(const VARIANT& v) { return MakeScalar(Scalar::Kind::Date, VariantNumber::FromReal(v.date)); }
// The default number is a signed 0, so an empty variant converts to 0 or false, while WriteBstr
// turns it into an empty string.
Scalar ReadEmpty(const VARIANT&) { return MakeScalar(Scalar::Kind::Empty); }

Scalar ReadBool(const VARIANT& v)
{
    // Whatever nonzero bits the source holds, the number is normalised to -1, the value that
    // signed targets and plain text receive.
    Scalar s = MakeScalar(Scalar::Kind::Bool, VariantNumber::FromSigned(v.boolVal ? -1 : 0));
    s.truth = v.boolVal != VARIANT_FALSE;
    return s;
}

Scalar ReadBstr(const VARIANT& v)
{
    Scalar s = MakeScalar(Scalar::Kind::Text);
    s.text = BstrView(v.bstrVal);
    return s;
}

// The number a scalar stands for; text is parsed, dates are refused where a number is wanted.
HRESULT NumberOf(const Scalar& s, VariantNumber* n)
{
    // Parsing text is the one way this can fail. The other kinds, Date included, hand over the
    // number their reader stored.
    if (s.kind == Scalar::Kind::Text) return ParseNumber(s.text, n);
    *n = s.number;
    return S_OK;
}

template <class T>
HRESULT WriteInteger(const Scalar& s, USHORT, VARTYPE vt, VARIANT* out)
{
    T value{};
    // Unsigned targets take true as all ones, for example 255 for VT_UI1. Going through the number
    // -1 instead would fail the range check with DISP_E_OVERFLOW.
    if (s.kind == Scalar::Kind::Bool && !std::is_signed_v<T>) {
        value = s.truth ? static_cast<T>(~T{0}) : T{0};  // VARIANT_TRUE keeps its bits, as on Windows
    } else {
        VariantNumber n;
        HRESULT hr = NumberOf(s, &n);
        if (FAILED(hr)) return hr;
        // Rounding comes before the range check. For VT_UI1, 2.5 gives 2 and 3.5 gives 4, but
        // 255.5 rounds to 256 and overflows.
        hr = NumberToInteger(n, &value);
        if (FAILED(hr)) return hr;
    }
    StoreValue(out, vt, value);
    return S_OK;
}

template <class T>
HRESULT WriteReal(const Scalar& s, USHORT, VARTYPE vt, VARIANT* out)
{
    VariantNumber n;
    HRESULT hr = NumberOf(s, &n);
    if (FAILED(hr)) return hr;
    double value = n.AsDouble();
    // A finite value such as 1e39 is refused for VT_R4 because casting it to float would be
    // undefined. Infinity and NaN have a float form and pass through.
    if (std::isfinite(value) && std::abs(value) > std::numeric_limits<T>::max()) return DISP_E_OVERFLOW;
    StoreValue(out, vt, static_cast<T>(value));
    return S_OK;
}

HRESULT WriteDate(const Scalar& s, USHORT, VARTYPE vt, VARIANT* out)
{
    // Dates as text follow the locale's calendar format, which this platform does not model.
    if (s.kind == Scalar::Kind::Text) return DISP_E_TYPEMISMATCH;
    double value = s.number.AsDouble();
    // The documented DATE range: 1 January 100 to 31 December 9999.
    if (!(value >= -657434.0 && value < 2958466.0)) return DISP_E_OVERFLOW;
    StoreValue(out, vt, value);
    return S_OK;
}

HRESULT WriteBool(const Scalar& s, USHORT, VARTYPE vt, VARIANT* out)
{
    bool truth = false;
    if (s.kind == Scalar::Kind::Bool) {
        truth = s.truth;
    } else {
        std::u16string_view word = TrimBlanks(s.text);
        auto equalsIgnoringCase = [&](std::u16string_view expected) {
            if (word.size() != expected.size()) return false;
            for (size_t i = 0; i < word.size(); ++i) {
                // Folds ASCII capitals only, so the expected word must be given in lower case.
                char16_t c = word[i] >= u'A' && word[i] <= u'Z' ? word[i] + (u'a' - u'A') : word[i];
                if (c != expected[i]) return false;
            }
            return true;
        };
        if (s.kind == Scalar::Kind::Text && equalsIgnoringCase(u"true")) {
            // Text that is neither word is tried as a number: " TRUE " is true, "0.0" is false and
            // "abc" is a type mismatch. The word "false" skips both branches and keeps the initial
            // value.
            truth = true;
        } else if (s.kind != Scalar::Kind::Text || !equalsIgnoringCase(u"false")) {
            VariantNumber n;
            HRESULT hr = NumberOf(s, &n);
            if (FAILED(hr)) return hr;
            // The number is not rounded first, so 0.5 counts as true.
            truth = !n.IsZero();
        }
    }
    StoreValue<VARIANT_BOOL>(out, vt, truth ? VARIANT_TRUE : VARIANT_FALSE);
    return S_OK;
}

HRESULT WriteBstr(const Scalar& s, USHORT flags, VARTYPE vt, VARIANT* out)
{
    std::u16string text;
    switch (s.kind) {
    case Scalar::Kind::Empty: break;
    case Scalar::Kind::Text: text = s.text; break;
    case Scalar::Kind::Date: return DISP_E_TYPEMISMATCH;  // see WriteDate
    case Scalar::Kind::Bool:
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) text = s.truth ? u"True" : u"False";
        else text = FormatNumber(s.number, 0);
        break;
    case Scalar::Kind::Number: text = FormatNumber(s.number, s.digits); break;
    }
    // The length is passed explicitly, so NULs inside the text survive. The new string belongs to
    // *out once it is stored.
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) return E_OUTOFMEMORY;
    StoreValue(out, vt, b);
    return S_OK;
}

using Reader = Scalar (*)(const VARIANT&);
using Writer = HRESULT (*)(const Scalar&, USHORT flags, VARTYPE vt, VARIANT* out);

// One row per type: how to read it into a Scalar and how to write it from one. A null writer marks
// a type that can only be a source.
struct ScalarType {
    VARTYPE vt;
    Reader read;
    Writer write;
};

// VT_ERROR, VT_NULL and the interface types have no row, because Convert settles them before or
// around the lookup. A new scalar type needs its row here and acceptance by IsValidType in
// variant.cpp, or its sources are refused before they get this far.
constexpr ScalarType kScalarTypes[] = {
    {VT_EMPTY, ReadEmpty, nullptr},
    {VT_I1, ReadInteger<int8_t>, WriteInteger<int8_t>},
    {VT_UI1, ReadInteger<uint8_t>, WriteInteger<uint8_t>},
    {VT_I2, ReadInteger<int16_t>, WriteInteger<int16_t>},
    {VT_UI2, ReadInteger<uint16_t>, WriteInteger<uint16_t>},
    {VT_I4, ReadInteger<int32_t>, WriteInteger<int32_t>},
    {VT_UI4, ReadInteger<uint32_t>, WriteInteger<uint32_t>},
    {VT_INT, ReadInteger<int32_t>, WriteInteger<int32_t>},
    {VT_UINT, ReadInteger<uint32_t>, WriteInteger<uint32_t>},
    {VT_I8, ReadInteger<int64_t>, WriteInteger<int64_t>},
    {VT_UI8, ReadInteger<uint64_t>, WriteInteger<uint64_t>},
    {VT_R4, ReadReal<float, 7>, WriteReal<float>},
    {VT_R8, ReadReal<double, 15>, WriteReal<double>},
    {VT_DATE, ReadDate, WriteDate},
    {VT_BOOL, ReadBool, WriteBool},
    {VT_BSTR, ReadBstr, WriteBstr},
};

// Compares the whole tag, so one with array or reference flags finds nothing.
const ScalarType* FindScalarType(VARTYPE vt)
{
    for (const auto& type : kScalarTypes)
        if (type.vt == vt) return &type;
    return nullptr;
}

bool IsInterfaceType(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }

// VT_UNKNOWN <-> VT_DISPATCH by QueryInterface; a null pointer stays null.
HRESULT ConvertInterface(const VARIANT& src, VARTYPE vt, VARIANT* out)
{
    IUnknown* result = nullptr;
    if (src.punkVal) {
        const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
        // QueryInterface returns a new reference, which *out then owns. The source keeps its own,
        // released when the caller clears it.
        if (FAILED(src.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&result)))) return DISP_E_TYPEMISMATCH;
    }
    out->vt = vt;
    out->punkVal = result;
    return S_OK;
}

// An object's value is its default property (DISPID_VALUE), read through IDispatch.
HRESULT DefaultValue(const VARIANT& src, USHORT flags, VARIANT* value)
{
    if ((flags & VARIANT_NOVALUEPROP) || !src.punkVal) return DISP_E_TYPEMISMATCH;
    IDispatch* dispatch = nullptr;
    if (FAILED(src.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value,
                                  nullptr, nullptr);
    // Released before the result is examined, so the failure path drops the reference as well.
    dispatch->Release();
    if (FAILED(hr)) return hr;
    // Refusing a default property that is itself an object keeps Convert from recursing more than
    // once. The refused value is already owned here and has to be cleared.
    if (IsInterfaceType(value->vt) || (value->vt & (VT_BYREF | VT_ARRAY))) {
        VariantClear(value);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// Converts a non-reference source into an empty variant *out.
HRESULT Convert(VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out)
{
    // This comes before all the refusals below, so arrays, VT_NULL and VT_ERROR still convert to
    // their own type.
    if (src.vt == vt) {
        *out = src;  // the value moves; the caller's source is a private copy
        // Without this the caller's VariantClear would free what *out now owns.
        VariantInit(&src);
        return S_OK;
    }
    if (src.vt == VT_NULL || vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    // *out is already VT_EMPTY, and the caller discards the source value. VT_NULL never gets here.
    if (vt == VT_EMPTY) return S_OK;
    if ((src.vt | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    if (IsInterfaceType(vt)) return IsInterfaceType(src.vt) ? ConvertInterface(src, vt, out) : DISP_E_TYPEMISMATCH;
    const ScalarType* target = FindScalarType(vt);
    // VT_ERROR is a valid tag without conversions, hence the mismatch; other tags without a row
    // are unsupported types. The null writer of VT_EMPTY is not reached, since that target
    // returned above.
    if (!target || !target->write) return vt == VT_ERROR ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    if (IsInterfaceType(src.vt)) {
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = DefaultValue(src, flags, &value);
        if (FAILED(hr)) return hr;
        // The value is now neither object, reference nor array, so this call ends in the scalar
        // path or in one of the early returns.
        hr = Convert(value, flags, vt, out);
        VariantClear(&value);
        return hr;
    }
    const ScalarType* source = FindScalarType(src.vt);
    // Reached for sources that are valid but have no row, such as VT_ERROR.
    if (!source) return DISP_E_TYPEMISMATCH;
    return target->write(source->read(src), flags, vt, out);
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID, USHORT wFlags, VARTYPE vt)
{
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (vt & (VT_BYREF | VT_RESERVED)) return DISP_E_BADVARTYPE;
    // Work on a private copy of the value: it resolves references, and the destination may be the source.
    VARIANT source;
    VariantInit(&source);
    HRESULT hr = VariantCopyInd(&source, pvarSrc);
    if (FAILED(hr)) return hr;
    VARIANT result;
    VariantInit(&result);
    hr = Convert(source, wFlags, vt, &result);
    // Must follow Convert, because the Scalar used there may view this variant's string.
    VariantClear(&source);
    // Nothing to free here: Convert fills the result as its last step and leaves it empty on
    // failure. The destination has not been touched yet either.
    if (FAILED(hr)) return hr;
    return VariantMoveInto(pvargDest, &result);
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt)
{
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
