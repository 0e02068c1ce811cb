/*
 * Looks up the limits of the requested type at compile time, compares the still unconverted double
 * with them, and builds and reports an error text only when it is refused.
 */
#include "dfw/session/dfwreadrange.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

#include "dfw/format/dfwcrtformat.h"

namespace {

// Limits inclusive; float also refuses the gap between the smallest normal double and float.
struct ReadRange {
    double low, high;
    const char* typeName;
};

// A type without its own entry below gets zero limits and a null name, so add one before
// instantiating the check for it.
template <class T> constexpr ReadRange kRange{};
// Fractions count: 255.5 is refused, though truncating it would give 255.
template <> constexpr ReadRange kRange<BYTE>{0.0, 255.0, "a BYTE"};
template <> constexpr ReadRange kRange<SHORT>{-32768.0, 32767.0, "a short"};
template <> constexpr ReadRange kRange<LONG>{-2147483648.0, 2147483647.0, "a long"};
template <> constexpr ReadRange kRange<float>{-3.4028234663852886e38, 3.4028234663852886e38,
                                               "a single-precision float"};

bool InFloatGap(double value)
{
    // Both bounds are strict, so zero passes, as does 1e-310, while 1e-40 is refused.
    double mag = std::fabs(value);
    return mag > 2.2250738585072014e-308 && mag < 1.1754943508222875e-38;
}

}  // namespace

template <class T> HRESULT CheckReadRange(double value, IErrorReporter* pReporter)
{
    if constexpr (std::is_same_v<T, double>) {
        return S_OK;
    } else {
        const ReadRange& r = kRange<T>;
        // Not a number is no integer: it is refused with the rest, never converted.
        bool out = !(value >= r.low && value <= r.high);
        // A float can hold NaN, so it passes here; infinities still fail the limits.
        if constexpr (std::is_same_v<T, float>) out = !std::isnan(value) && (out || InFloatGap(value));
        if (!out) return S_OK;
        std::string number;
        if (FAILED(CrtFormatReal("%e", value, number))) number.assign(1, '?');
        char text[160];
        std::snprintf(text, sizeof text, "Overflow or underflow reading value of '%s' into %s.", number.c_str(),
                      r.typeName);
        return pReporter->ReportIoError(text);
    }
}

// The template body is visible only here, so each type callers use needs its line.
template HRESULT CheckReadRange<BYTE>(double, IErrorReporter*);
template HRESULT CheckReadRange<SHORT>(double, IErrorReporter*);
template HRESULT CheckReadRange<LONG>(double, IErrorReporter*);
template HRESULT CheckReadRange<float>(double, IErrorReporter*);
template HRESULT CheckReadRange<double>(double, IErrorReporter*);
