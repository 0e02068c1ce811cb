/*
 * Turns UTF-16 text into numbers and back, and supplies the half-to-even rounding for reals that
 * become integers. ParseNumber checks the text against a fixed grammar while copying it to a
 * narrow string, then tries an exact 64-bit integer and falls back to a double. FormatNumber
 * prints the member that the number's kind selects. The decimal point is '.' in both directions,
 * whatever the process locale.
 */
#include "platform/com/variantnumber.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Working from the floor makes negative ties come out right: -2.5 has floor -3 and fraction 0.5,
// and as -3 is odd the result is -2. NaN and infinities fail both comparisons and come out
// unchanged, for NumberToInteger to refuse.
double RoundHalfEven(double value)
{
    double floor = std::floor(value);
    double fraction = value - floor;
    if (fraction > 0.5) return floor + 1;
    if (fraction < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

std::u16string_view TrimBlanks(std::u16string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

HRESULT ParseNumber(std::u16string_view text, VariantNumber* out)
{
    text = TrimBlanks(text);
    // Validate the shape first: from_chars alone would accept "inf", "nan" and hex forms.
    std::string narrow;
    size_t pos = 0;
    // Appends a run of digits to the narrow copy and returns its length, so callers can tell an
    // empty run.
    auto digits = [&] {
        size_t start = pos;
        while (pos < text.size() && IsDigit(text[pos])) narrow += static_cast<char>(text[pos++]);
        return pos - start;
    };
    bool negative = false;
    // The sign is kept out of the narrow copy, since from_chars takes no '-' for an unsigned value
    // and no '+' at all.
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) negative = text[pos++] == u'-';
    size_t mantissaDigits = digits();
    bool integral = true;
    if (pos < text.size() && text[pos] == u'.') {
        integral = false;
        narrow += '.';
        ++pos;
        mantissaDigits += digits();
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers but "."
    // is not.
    if (mantissaDigits == 0) return DISP_E_TYPEMISMATCH;
    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'E')) {
        integral = false;
        narrow += 'e';
        ++pos;
        if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) narrow += static_cast<char>(text[pos++]);
        if (digits() == 0) return DISP_E_TYPEMISMATCH;
    }
    // Anything left over refuses the text: "0x10" stops at the 'x'.
    if (pos != text.size()) return DISP_E_TYPEMISMATCH;

    const char* first = narrow.data();
    const char* last = narrow.data() + narrow.size();
    if (integral) {
        uint64_t magnitude = 0;
        auto [ptr, ec] = std::from_chars(first, last, magnitude);
        if (ec == std::errc() && ptr == last) {
            // The magnitude of the smallest int64_t, 9223372036854775808, does not fit int64_t as
            // a positive value. It gets its own case because negating it after a cast would
            // overflow.
            constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
            if (!negative) *out = VariantNumber::FromUnsigned(magnitude);
            else if (magnitude < kMinMagnitude) *out = VariantNumber::FromSigned(-static_cast<int64_t>(magnitude));
            else if (magnitude == kMinMagnitude) *out = VariantNumber::FromSigned(std::numeric_limits<int64_t>::min());
            else *out = VariantNumber::FromReal(-static_cast<double>(magnitude));
            return S_OK;
        }
        // Too long for 64 bits: read it as a real, which then overflows any integer target.
    }
    // strtod tells overflow (infinite result) from underflow (a tiny one), which from_chars does not.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    errno = 0;
    char* end = nullptr;
    double value = strtod_l(first, &end, cLocale);
    if (end != last) return DISP_E_TYPEMISMATCH;
    // ERANGE is also set on underflow, so the infinity test separates the two: "1e400" is refused,
    // while "1e-400" is accepted as a value at or near zero.
    if (errno == ERANGE && std::isinf(value)) return DISP_E_OVERFLOW;
    *out = VariantNumber::FromReal(negative ? -value : value);
    return S_OK;
}

std::u16string FormatNumber(const VariantNumber& n, int digits)
{
    // A 64-bit integer needs at most 20 characters and a real of 15 digits only a few more, so the
    // conversions do not run out of room for the digit counts in use.
    char buffer[64];
    std::to_chars_result result{};
    switch (n.kind) {
    case VariantNumber::Kind::Signed: result = std::to_chars(buffer, buffer + sizeof buffer, n.i); break;
    case VariantNumber::Kind::Unsigned: result = std::to_chars(buffer, buffer + sizeof buffer, n.u); break;
    case VariantNumber::Kind::Real:
        result = std::to_chars(buffer, buffer + sizeof buffer, n.d, std::chars_format::general, digits);
        break;
    }
    std::u16string text;
    // Capitals turn "1e+20" into "1E+20"; digits and signs are unaffected.
    for (const char* p = buffer; p != result.ptr; ++p)
        text += static_cast<char16_t>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}
