#pragma once
// The C runtime dialect of the formatted I/O engine, in one place. Directives are printf
// conversions as the driver's format strings write them:
//   - numbers in the C locale whatever the process locale;
//   - exponents of "%e", "%E", "%g", "%G" with at least three digits ("5.000000E+000"), widths and
//     the "0" and "-" flags applied after the exponent is widened;
//   - size prefixes: "h" 16-bit, none or "l" 32-bit (long is 32-bit), "I64" (or "I", "ll") 64-bit,
//     "L" on reals a plain double; "%hd" truncates the value to a short;
//   - blanks between the parts of a directive are skipped; a blank in the flag position is the
//     space flag.
// Each function formats one value with one directive ("%-8.3f", "%hd", "%I64X", "%s", "%c").
// E_INVALIDARG for a directive that is not one conversion or whose width or precision exceeds
// kMaxFieldWidth (a field of gigabytes is no command); E_OUTOFMEMORY when the text cannot be held.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

constexpr int32_t kMaxFieldWidth = 65536;

struct CrtDirective {
    bool minus = false, plus = false, space = false, zero = false, hash = false;
    int32_t width = -1;      // -1: none
    int32_t precision = -1;  // -1: none
    enum Size { Default, Short, Long64, LongDouble } size = Default;
    char conversion = 0;
};

HRESULT ParseCrtDirective(std::string_view directive, CrtDirective* pSpec);

// Widens the exponent of an "e"-style number text to three digits ("1.5e+07" to "1.5e+007").
void CrtWidenExponent(std::string& text);

// An integer value; with a real conversion letter it is formatted as a double.
HRESULT CrtFormatInteger(std::string_view directive, int64_t value, std::string& out);
// A real value; with an integer conversion letter it is rounded half up, and refused with
// E_INVALIDARG when it does not fit the conversion's width (32 bits, or 64 with "I64").
HRESULT CrtFormatReal(std::string_view directive, double value, std::string& out);
// Text up to its first zero byte, with "-", width and precision.
HRESULT CrtFormatString(std::string_view directive, std::string_view text, std::string& out);

// The same with a directive parsed before (ParseCrtDirective), for directives used again and again.
HRESULT CrtFormatInteger(const CrtDirective& directive, int64_t value, std::string& out);
HRESULT CrtFormatReal(const CrtDirective& directive, double value, std::string& out);
HRESULT CrtFormatString(const CrtDirective& directive, std::string_view text, std::string& out);
HRESULT CrtFormatChar(std::string_view directive, char ch, std::string& out);

// floor(x + 0.5) as an integer of the given bit width (32 or 64); false when x is not finite or
// the result does not fit.
bool RoundRealToInteger(double x, int bits, int64_t* pValue);

// Reading numbers as the C runtime does, in the C locale: strtoll, the 32-bit strtol (it saturates
// at the 32-bit extremes, as the runtime's 32-bit long does) and strtod.
long long CrtStrtoll(const char* text, char** ppEnd, int radix);
int32_t CrtStrtol(const char* text, char** ppEnd, int radix);
double CrtStrtod(const char* text, char** ppEnd);
