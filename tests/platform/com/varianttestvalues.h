#pragma once
// Variants written and read as short descriptions, so that case tables stay one line per case.
#include <string>

#include "platform/com/variant.h"

// A value to put in a VARIANT: the type and whichever of the number, real or text it uses.
struct TestValue {
    VARTYPE vt;
    int64_t i = 0;
    double d = 0;
    std::u16string text;
};

inline TestValue Empty() { return {VT_EMPTY, 0, 0, {}}; }
inline TestValue Null() { return {VT_NULL, 0, 0, {}}; }
inline TestValue Int(VARTYPE vt, int64_t v) { return {vt, v, 0, {}}; }
inline TestValue Real(VARTYPE vt, double v) { return {vt, 0, v, {}}; }
inline TestValue Bool(bool v) { return {VT_BOOL, v ? -1 : 0, 0, {}}; }
inline TestValue Text(std::u16string v) { return {VT_BSTR, 0, 0, std::move(v)}; }

// A VT_BYREF variant referring to the caller's variable.
inline VARIANT Reference(VARTYPE vt, void* target)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt | VT_BYREF;
    v.byref = target;
    return v;
}

// A VARIANT owning its value (a fresh BSTR for text).
VARIANT MakeVariant(const TestValue& value);
// "I4 12", "BSTR \"abc\"", "R8 2.5", "BOOL -1", "EMPTY": the type and value of a variant.
std::string Describe(const VARIANT& v);
std::string Describe(const TestValue& value);
