/*
 * Builds variants from the plain values in the test tables and turns variants back into text for
 * comparison. Both directions look up the type in one table, so a type added there is at once
 * understood by both, provided it is a plain integer. Reals and strings have their own cases in
 * each switch.
 */
#include "varianttestvalues.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/com/bstr.h"

namespace {

struct TypeInfo {
    const char* name;
    // Bytes of the integer payload; 0 for types that hold none or are handled by name in the
    // switches.
    size_t size;
    bool isSigned;
};

const std::map<VARTYPE, TypeInfo>& Types()
{
    static const std::map<VARTYPE, TypeInfo> types = {
        {VT_EMPTY, {"EMPTY", 0, false}}, {VT_NULL, {"NULL", 0, false}},   {VT_I1, {"I1", 1, true}},
        {VT_UI1, {"UI1", 1, false}},     {VT_I2, {"I2", 2, true}},        {VT_UI2, {"UI2", 2, false}},
        {VT_I4, {"I4", 4, true}},        {VT_UI4, {"UI4", 4, false}},     {VT_INT, {"INT", 4, true}},
        {VT_UINT, {"UINT", 4, false}},   {VT_I8, {"I8", 8, true}},        {VT_UI8, {"UI8", 8, false}},
        {VT_BOOL, {"BOOL", 2, true}},    {VT_ERROR, {"ERROR", 4, true}},  {VT_R4, {"R4", 0, false}},
        {VT_R8, {"R8", 0, false}},       {VT_DATE, {"DATE", 0, false}},   {VT_BSTR, {"BSTR", 0, false}},
    };
    return types;
}

std::string RealText(double d)
{
    char buffer[40];
    // Seventeen significant digits tell any two doubles apart: 0.1 prints as 0.10000000000000001.
    // The longest result is 24 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return buffer;
}

}  // namespace

// A string variant owns a new BSTR, so the caller has to clear the result.
VARIANT MakeVariant(const TestValue& value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = value.vt;
    switch (value.vt) {
    case VT_R4: v.fltVal = static_cast<float>(value.d); break;
    case VT_R8: v.dblVal = value.d; break;
    case VT_DATE: v.date = value.d; break;
    case VT_BSTR: v.bstrVal = SysAllocStringLen(value.text.data(), static_cast<UINT>(value.text.size())); break;
    default: {
        // Integers: the low bytes of the 64-bit value land in the member of the type's size.
        auto it = Types().find(value.vt);
        if (it != Types().end()) std::memcpy(&v.llVal, &value.i, it->second.size);
        break;
    }
    }
    return v;
}

std::string Describe(const VARIANT& v)
{
    auto it = Types().find(v.vt);
    // Unlisted types, among them references and arrays, are shown by number only and their payload
    // is not read.
    if (it == Types().end()) return "vt " + std::to_string(v.vt);
    std::string text = it->second.name;
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return text;
    case VT_R4: return text + " " + RealText(v.fltVal);
    case VT_R8: return text + " " + RealText(v.dblVal);
    case VT_DATE: return text + " " + RealText(v.date);
    case VT_BSTR: return text + " \"" + NarrowFromBstr(v.bstrVal) + "\"";
    default: break;
    }
    size_t size = it->second.size;
    if (it->second.isSigned) {
        int64_t value = 0;
        std::memcpy(&value, &v.llVal, size);
        // For I2 the shift is 48, which moves bit 15 to the top and back, so 0xFFFB becomes -5.
        // For eight bytes it is 0.
        int shift = 64 - static_cast<int>(size) * 8;
        value = shift ? (value << shift) >> shift : value;  // sign-extend
        return text + " " + std::to_string(value);
    }
    uint64_t value = 0;
    std::memcpy(&value, &v.llVal, size);
    return text + " " + std::to_string(value);
}

// Goes through a real variant so that expected and actual values are formatted by the same code.
std::string Describe(const TestValue& value)
{
    VARIANT v = MakeVariant(value);
    std::string text = Describe(v);
    VariantClear(&v);
    return text;
}
