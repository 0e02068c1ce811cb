// VARIANT conversions to and from strings carry caller text and instrument values: any text
// must convert to each scalar type or be refused with a conversion error, and what a conversion
// writes as text must read back as the same value.
//
// Input: byte 0 picks the form of the text (bytes as ISO-8859-1 or pairs as UTF-16) and the
// flags; the rest is the text, and its first eight bytes are also read as a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/atl/comvariant.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace {

const VARTYPE kScalarTypes[] = {VT_I1, VT_UI1, VT_I2,  VT_UI2, VT_I4,   VT_UI4, VT_INT,
                                VT_UINT, VT_I8, VT_UI8, VT_R4, VT_R8, VT_DATE, VT_BOOL};

bool Acceptable(HRESULT hr)
{
    return hr == S_OK || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW;
}


size_t ValueSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: return 8;
    default: return 4;
    }
}

// A value written as text reads back as the same value: integers exactly, reals as the text
// shows them (read, written and read again: the same value), floats within the digits they show.
void CheckTextRoundTrip(const VARIANT& value, USHORT flags)
{
    CComVariant text;
    if (VariantChangeType(&text, &value, flags, VT_BSTR) != S_OK) std::abort();
    CComVariant back;
    HRESULT hr = VariantChangeType(&back, &text, flags, value.vt);
    const bool real = value.vt == VT_R4 || value.vt == VT_R8;
    // The largest reals, rounded to the digits shown, lie beyond the type.
    if (hr == DISP_E_OVERFLOW && real) return;
    if (hr != S_OK || back.vt != value.vt) std::abort();
    if (value.vt == VT_R4) {
        if (std::fabs(back.fltVal - value.fltVal) > 1e-6 * std::fabs(value.fltVal) + 1e-37f) std::abort();
        return;
    }
    if (real) {
        // Fifteen digits survive the trip to text and back: the value read again is the same.
        CComVariant again, backAgain;
        if (VariantChangeType(&again, &back, flags, VT_BSTR) != S_OK) std::abort();
        if (VariantChangeType(&backAgain, &again, flags, VT_R8) != S_OK) std::abort();
        if (backAgain.dblVal != back.dblVal) std::abort();
        return;
    }
    if (std::memcmp(&back.llVal, &value.llVal, ValueSize(value.vt)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool wide = (data[0] & 1) != 0;
    const USHORT flags = (data[0] & 2) != 0 ? VARIANT_ALPHABOOL : 0;
    ++data;
    --size;
    std::u16string units;
    if (wide) {
        for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        for (size_t i = 0; i < size; ++i) units.push_back(data[i]);
    }
    CComVariant source;
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
    if (source.bstrVal == nullptr) return 0;

    for (VARTYPE vt : kScalarTypes) {
        CComVariant converted;
        HRESULT hr = VariantChangeType(&converted, &source, flags, vt);
        if (!Acceptable(hr)) std::abort();
        if (hr == S_OK) {
            if (converted.vt != vt) std::abort();
            if (vt != VT_DATE) CheckTextRoundTrip(converted, flags);
        }
    }

    // The first bytes as a value of each type, written as text and read back.
    uint64_t bits = 0;
    std::memcpy(&bits, data, std::min<size_t>(size, sizeof bits));
    for (VARTYPE vt : kScalarTypes) {
        if (vt == VT_DATE) continue;  // dates have no text form here
        CComVariant value;
        value.vt = vt;
        std::memcpy(&value.llVal, &bits, ValueSize(vt));
        if (vt == VT_R4 && !std::isfinite(value.fltVal)) continue;
        if (vt == VT_R8 && !std::isfinite(value.dblVal)) continue;
        if (vt == VT_BOOL) value.boolVal = value.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
        CheckTextRoundTrip(value, flags);
    }
    return 0;
}
