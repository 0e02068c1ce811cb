#pragma once
// Numbers as VariantChangeType moves them between types: read exactly, rounded half to even,
// range-checked against the target, and read from or written as text in the C locale.
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/hresult.h"

struct VariantNumber {
    enum class Kind { Signed, Unsigned, Real } kind = Kind::Signed;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;

    static VariantNumber FromSigned(int64_t v) { return {Kind::Signed, v, 0, 0}; }
    static VariantNumber FromUnsigned(uint64_t v) { return {Kind::Unsigned, 0, v, 0}; }
    static VariantNumber FromReal(double v) { return {Kind::Real, 0, 0, v}; }

    double AsDouble() const
    {
        return kind == Kind::Signed ? static_cast<double>(i) : kind == Kind::Unsigned ? static_cast<double>(u) : d;
    }
    bool IsZero() const { return kind == Kind::Signed ? i == 0 : kind == Kind::Unsigned ? u == 0 : d == 0; }
};

double RoundHalfEven(double value);

// DISP_E_OVERFLOW when the value, rounded half to even, does not fit T.
template <class T>
HRESULT NumberToInteger(const VariantNumber& n, T* out)
{
    switch (n.kind) {
    case VariantNumber::Kind::Signed:
        if (!std::in_range<T>(n.i)) return DISP_E_OVERFLOW;
        *out = static_cast<T>(n.i);
        return S_OK;
    case VariantNumber::Kind::Unsigned:
        if (!std::in_range<T>(n.u)) return DISP_E_OVERFLOW;
        *out = static_cast<T>(n.u);
        return S_OK;
    case VariantNumber::Kind::Real: {
        double r = RoundHalfEven(n.d);
        // Exact powers of two as limits: T's maximum itself may not be representable as a double.
        double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
        double lower = std::numeric_limits<T>::is_signed ? -upper : 0.0;
        if (!(r >= lower && r < upper)) return DISP_E_OVERFLOW;
        *out = static_cast<T>(r);
        return S_OK;
    }
    }
    return E_UNEXPECTED;
}

// Text in the C locale: blanks around an optional sign, digits with an optional decimal point,
// and an optional exponent. DISP_E_TYPEMISMATCH when it is not a number, DISP_E_OVERFLOW when no
// double holds it.
HRESULT ParseNumber(std::u16string_view text, VariantNumber* out);
// Decimal text; reals with at most `digits` significant digits, in the shortest of fixed and
// exponent form ("0.1", "1E+20", "1.5E-07").
std::u16string FormatNumber(const VariantNumber& n, int digits);
// The text without leading and trailing blanks.
std::u16string_view TrimBlanks(std::u16string_view text);
