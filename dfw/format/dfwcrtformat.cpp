/*
 * Formats integers, reals, strings and single characters by one printf-style directive, and parses
 * numbers, independent of the process locale's decimal point. A directive is first parsed into a
 * CrtDirective, which callers may also pass in directly. Numbers then try a quick std::to_chars
 * path and fall back to snprintf under the C locale when flags or length rule it out. Pad applies
 * the field width afterwards, except where snprintf has already done so for integers. Sizes follow
 * the Windows convention, where 'l' means 32 bits, and exponents get at least three digits.
 */
#include "dfw/format/dfwcrtformat.h"

#include <algorithm>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIntegerConversion(char c)
{
    switch (c) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': return true;
    default: return false;
    }
}
bool IsRealConversion(char c)
{
    switch (c) {
    case 'f': case 'e': case 'E': case 'g': case 'G': return true;
    default: return false;
    }
}

// Reads a run of digits as a width or precision; false beyond kMaxFieldWidth.
bool ReadNumber(std::string_view s, size_t& i, int32_t* pValue)
{
    int64_t v = 0;
    while (i < s.size() && IsDigit(s[i])) {
        v = v * 10 + (s[i++] - '0');
        // Testing after each digit stops a long run long before the 64-bit sum could overflow.
        if (v > kMaxFieldWidth) return false;
    }
    *pValue = static_cast<int32_t>(v);
    return true;
}

// The C locale, for every thread, whatever the process locale is.
locale_t CLocale()
{
    // Created once on first use and kept for the life of the process. It is null if creation
    // fails, and PrintC then prints in whatever locale is current.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// snprintf in the C locale into a string.
template <class... Args>
HRESULT PrintC(std::string& out, const char* format, Args... args)
{
    const locale_t c = CLocale();
    // uselocale affects the calling thread only, so other threads keep their locale during the
    // call.
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
    char small[128];
    // The return value is the full length without the terminator, even when the text was cut. A
    // length of 127 therefore still fits, while 128 needs the second pass.
    int n = std::snprintf(small, sizeof small, format, args...);
    HRESULT hr = S_OK;
    if (n < 0) {
        hr = E_INVALIDARG;
    } else if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        try {
            out.assign(static_cast<size_t>(n), '\0');
            // The extra byte is the string's own terminator slot, which snprintf overwrites with
            // the same zero.
            std::snprintf(out.data(), out.size() + 1, format, args...);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // Without this the thread would stay in the C locale after the call.
    if (c) uselocale(previous);
    return hr;
}

// "%" followed by the flags (other than "-" and "0" when the width is applied separately), the
// precision and `tail` (the size and conversion letters), built in place: no allocation per number.
struct CFormat {
    // The longest directive is a '%', five flags, two six-digit numbers, a dot, three tail letters
    // and the terminator: 23 characters.
    char text[48];
    const char* c_str() const { return text; }
};

CFormat CFlags(const CrtDirective& d, bool withWidth, std::string_view tail)
{
    CFormat f{};
    char* p = f.text;
    *p++ = '%';
    if (d.plus) *p++ = '+';
    if (d.space) *p++ = ' ';
    if (d.hash) *p++ = '#';
    // Widths and precisions are at most kMaxFieldWidth: six digits.
    const auto digits = [&p](int32_t value) { p = std::to_chars(p, p + 8, value).ptr; };
    // Reals leave the width out because their exponent may still grow, so padding has to wait
    // until the text is final.
    if (withWidth) {
        if (d.minus) *p++ = '-';
        if (d.zero) *p++ = '0';
        if (d.width >= 0) digits(d.width);
    }
    if (d.precision >= 0) {
        *p++ = '.';
        digits(d.precision);
    }
    for (char c : tail) *p++ = c;
    *p = '\0';
    return f;
}

// A real without sign, blank or "#" flag whose text is short: std::to_chars with a precision writes
// exactly what printf writes in the C locale (both round correctly), at a fraction of the cost.
// False leaves the number to printf.
bool FormatRealShort(const CrtDirective& d, double value, std::string& out)
{
    if (d.plus || d.space || d.hash) return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so 'E' and 'G' select the
    // same style as 'e' and 'g'.
    const char lower = static_cast<char>(d.conversion | 0x20);
    const std::chars_format style = lower == 'e'   ? std::chars_format::scientific
                                    : lower == 'f' ? std::chars_format::fixed
                                                   : std::chars_format::general;
    char text[128];
    // Six is the precision printf assumes when none is given. Text that overruns the buffer, such
    // as 1e200 in fixed style, is reported as an error and goes to printf.
    const auto result = std::to_chars(text, text + sizeof text, value, style, d.precision < 0 ? 6 : d.precision);
    if (result.ec != std::errc()) return false;
    out.assign(text, result.ptr);
    // "E" and "G" write the exponent letter, "INF" and "NAN" in capitals.
    if (d.conversion == 'E' || d.conversion == 'G')
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return true;
}

// An integer without sign, blank or "#" flag and without precision: std::to_chars writes the
// digits printf writes, and Pad then gives the same width. False leaves the number to printf.
template <class T>
bool FormatIntegerShort(const CrtDirective& d, T value, std::string& out)
{
    if (d.plus || d.space || d.hash || d.precision >= 0) return false;
    // The unsigned conversions arrive here with an unsigned T, so hexadecimal and octal never get
    // a minus sign.
    const int base = d.conversion == 'o' ? 8 : (d.conversion | 0x20) == 'x' ? 16 : 10;
    // Room for the longest case, the 22 octal digits of a 64-bit value.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, base);
    if (result.ec != std::errc()) return false;
    out.assign(text, result.ptr);
    if (d.conversion == 'X')
        for (char& c : out)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return true;
}

// Fills text up to the width and never shortens it. Left justification wins over zero padding, and
// zeroAllowed is false for text that zeros would spoil, such as strings or "inf".
HRESULT Pad(std::string& text, const CrtDirective& d, bool zeroAllowed)
{
    if (d.width < 0 || text.size() >= static_cast<size_t>(d.width)) return S_OK;
    try {
        const size_t fill = static_cast<size_t>(d.width) - text.size();
        if (d.minus) {
            text.append(fill, ' ');
        } else if (d.zero && zeroAllowed) {
            // Zeros go between sign and digits: "-5" in a zero-padded field of 5 becomes "-0005".
            const size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
            text.insert(at, fill, '0');
        } else {
            text.insert(0, fill, ' ');
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace

// Brings the exponent to at least three digits, as older Microsoft C runtimes print it: "1.5e+05"
// becomes "1.5e+005". Text without an exponent, which "%g" often gives, passes unchanged.
void CrtWidenExponent(std::string& text)
{
    const size_t e = text.find_last_of("eE");
    if (e == std::string::npos || e + 1 >= text.size() || (text[e + 1] != '+' && text[e + 1] != '-')) return;
    const size_t digits = text.size() - (e + 2);
    if (digits < 3) text.insert(e + 2, 3 - digits, '0');
}

// Reads flags, width, precision, size and conversion letter strictly in that order: "%-8.3f" gives
// minus, width 8, precision 3 and 'f'. pSpec is written only on success. Whether the letter is
// supported is left to the formatting functions.
HRESULT ParseCrtDirective(std::string_view s, CrtDirective* pSpec)
{
    if (pSpec == nullptr) return E_POINTER;
    CrtDirective d;
    size_t i = 0;
    if (s.empty() || s[0] != '%') return E_INVALIDARG;
    ++i;
    // Flags may come in any order and repeat. A zero here is the padding flag, so the width that
    // follows starts with another digit.
    for (bool more = true; more && i < s.size();) {
        switch (s[i]) {
        case '-': d.minus = true; break;
        case '+': d.plus = true; break;
        case ' ': d.space = true; break;
        case '0': d.zero = true; break;
        case '#': d.hash = true; break;
        case '\t': break;
        default: more = false; continue;
        }
        ++i;
    }
    if (i < s.size() && IsDigit(s[i]) && !ReadNumber(s, i, &d.width)) return E_INVALIDARG;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        bool negative = false;
        if (i < s.size() && s[i] == '-') {
            negative = true;
            ++i;
        }
        int32_t p = 0;
        if (!ReadNumber(s, i, &p)) return E_INVALIDARG;
        // A negative precision counts as none, as in C.
        d.precision = negative ? -1 : p;
        while (i < s.size() && IsBlank(s[i])) ++i;
    }
    // The three-letter sizes have to be tried before the single 'I' below, which would otherwise
    // consume their first letter and leave digits where the conversion letter belongs.
    if (s.substr(i, 3) == "I64") {
        d.size = CrtDirective::Long64;
        i += 3;
    } else if (s.substr(i, 3) == "I32") {
        i += 3;
    } else if (s.substr(i, 2) == "ll") {
        d.size = CrtDirective::Long64;
        i += 2;
    } else if (i < s.size()) {
        switch (s[i]) {
        case 'h': d.size = CrtDirective::Short; ++i; break;
        // Skipped without setting a size, since long has 32 bits on Windows.
        case 'l': ++i; break;
        case 'L': d.size = CrtDirective::LongDouble; ++i; break;
        case 'I': d.size = CrtDirective::Long64; ++i; break;
        default: break;
        }
    }
    // Exactly one character must remain. This refuses both a missing conversion letter, as in
    // "%5", and anything after it.
    if (i + 1 != s.size()) return E_INVALIDARG;
    d.conversion = s[i];
    *pSpec = d;
    return S_OK;
}

bool RoundRealToInteger(double x, int bits, int64_t* pValue)
{
    // NaN compares false with both limits below and would slip through to the cast, which is
    // undefined for it.
    if (!std::isfinite(x)) return false;
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(x + 0.5);
    const double lo = bits == 64 ? -9223372036854775808.0 : -2147483648.0;
    // The upper limit is exclusive because 2^63 is exact as a double while 2^63 - 1 is not;
    // comparing with >= refuses the first value that no longer fits.
    const double hi = bits == 64 ? 9223372036854775808.0 : 2147483648.0;
    if (r < lo || r >= hi) return false;
    *pValue = static_cast<int64_t>(r);
    return true;
}

HRESULT CrtFormatInteger(std::string_view directive, int64_t value, std::string& out)
{
    CrtDirective d;
    const HRESULT hr = ParseCrtDirective(directive, &d);
    if (FAILED(hr)) return hr;
    return CrtFormatInteger(d, value, out);
}

HRESULT CrtFormatInteger(const CrtDirective& d, int64_t value, std::string& out)
{
    // A real conversion letter hands the value over as a double. CrtFormatReal does the reverse
    // for integer letters, and as each accepts the other's letters only, the two cannot call each
    // other endlessly.
    if (IsRealConversion(d.conversion)) return CrtFormatReal(d, static_cast<double>(value), out);
    if (!IsIntegerConversion(d.conversion)) return E_INVALIDARG;
    const bool isSigned = d.conversion == 'd' || d.conversion == 'i';
    const char tail[] = {'l', 'l', d.conversion};
    // The value as the size letter reads it, then its text.
    const auto print = [&](auto sized) -> HRESULT {
        if (FormatIntegerShort(d, sized, out)) return Pad(out, d, true);
        using Wide = std::conditional_t<std::is_signed_v<decltype(sized)>, long long, unsigned long long>;
        // Every size is widened to long long to match the "ll" in the tail. The narrowing has
        // already happened, so the digits are still those of the smaller type.
        return PrintC(out, CFlags(d, true, std::string_view(tail, sizeof tail)).c_str(), static_cast<Wide>(sized));
    };
    // Narrowing wraps as C does: 70000 under "%hd" prints 4464, and -1 under "%X" prints FFFFFFFF.
    // Sizes other than Short and Long64 are read as 32 bits.
    switch (d.size) {
    case CrtDirective::Short:
        return isSigned ? print(static_cast<int16_t>(value)) : print(static_cast<uint16_t>(value));
    case CrtDirective::Long64:
        return isSigned ? print(value) : print(static_cast<uint64_t>(value));
    default:
        return isSigned ? print(static_cast<int32_t>(value)) : print(static_cast<uint32_t>(value));
    }
}

HRESULT CrtFormatReal(std::string_view directive, double value, std::string& out)
{
    CrtDirective d;
    const HRESULT hr = ParseCrtDirective(directive, &d);
    if (FAILED(hr)) return hr;
    return CrtFormatReal(d, value, out);
}

HRESULT CrtFormatReal(const CrtDirective& d, double value, std::string& out)
{
    if (IsIntegerConversion(d.conversion)) {
        int64_t rounded = 0;
        // The rounded value must fit the size the directive names, otherwise the call fails
        // instead of printing a wrapped number.
        if (!RoundRealToInteger(value, d.size == CrtDirective::Long64 ? 64 : 32, &rounded)) return E_INVALIDARG;
        return CrtFormatInteger(d, rounded, out);
    }
    if (!IsRealConversion(d.conversion)) return E_INVALIDARG;
    if (!FormatRealShort(d, value, out)) {
        const HRESULT hr = PrintC(out, CFlags(d, false, std::string_view(&d.conversion, 1)).c_str(), value);
        if (FAILED(hr)) return hr;
    }
    const bool finite = std::isfinite(value);
    // Widening comes before padding so that the field keeps its width: 12345 under "%10.2e" gives
    // "1.23e+04", then "1.23e+004", and one blank fills it to ten. An 'f' conversion has no
    // exponent to widen.
    if (finite && d.conversion != 'f') {
        try {
            CrtWidenExponent(out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return Pad(out, d, finite);
}

HRESULT CrtFormatString(std::string_view directive, std::string_view text, std::string& out)
{
    CrtDirective d;
    const HRESULT hr = ParseCrtDirective(directive, &d);
    if (FAILED(hr)) return hr;
    return CrtFormatString(d, text, out);
}

HRESULT CrtFormatString(const CrtDirective& d, std::string_view text, std::string& out)
{
    if (d.conversion != 's') return E_INVALIDARG;
    const size_t nul = text.find('\0');
    // The text ends at its first zero byte, as a C string would, and only then does the precision
    // limit its length.
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    if (d.precision >= 0 && text.size() > static_cast<size_t>(d.precision)) text = text.substr(0, static_cast<size_t>(d.precision));
    try {
        out.assign(text);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return Pad(out, d, false);
}

HRESULT CrtFormatChar(std::string_view directive, char ch, std::string& out)
{
    CrtDirective d;
    HRESULT hr = ParseCrtDirective(directive, &d);
    if (FAILED(hr)) return hr;
    if (d.conversion != 'c') return E_INVALIDARG;
    // Unlike in a string, a zero byte is kept here and counts as one character. A precision has no
    // effect.
    out.assign(1, ch);
    return Pad(out, d, false);
}

long long CrtStrtoll(const char* text, char** ppEnd, int radix)
{
    return strtoll_l(text, ppEnd, radix, CLocale());
}

int32_t CrtStrtol(const char* text, char** ppEnd, int radix)
{
    // Saturates at the 32-bit limits, like strtol where long has 32 bits: "3000000000" gives
    // 2147483647. ppEnd still points behind all the digits.
    return static_cast<int32_t>(std::clamp<long long>(CrtStrtoll(text, ppEnd, radix), INT32_MIN, INT32_MAX));
}

double CrtStrtod(const char* text, char** ppEnd)
{
    // Under the C locale the decimal separator is a dot, so "1.5" parses the same whatever the
    // user's settings are.
    return strtod_l(text, ppEnd, CLocale());
}
