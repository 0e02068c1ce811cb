// One number: a plain C conversion or an IEEE 488.2 form.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "dfw/format/dfwcrtformat.h"
#include "dfw/format/dfwformatdirective.h"
#include "dfw/format/dfwprintf.h"
#include "dfw/format/dfwprintfwriters.h"
#include "platform/win32/debugassert.h"

namespace {

template <class T>
constexpr bool kIsReal = std::is_floating_point_v<T>;
// Only __int64 counts as 64 bits. Everything else, float and double included, has to fit 32 bits
// once it is turned into an integer.
template <class T>
constexpr int kIntegerBits = std::is_same_v<T, __int64> ? 64 : 32;

// The value as the integer the non-decimal and NR1 forms write: integers as they are, reals
// rounded half up. A real that does not fit is refused instead of wrapping into garbage.
template <class T>
HRESULT ToInteger(T value, int64_t* pInteger)
{
    if constexpr (kIsReal<T>) {
        return RoundRealToInteger(static_cast<double>(value), kIntegerBits<T>, pInteger) ? S_OK : E_INVALIDARG;
    } else {
        *pInteger = static_cast<int64_t>(value);
        return S_OK;
    }
}

// The argument type picks the formatter here, not the conversion letter. When the two disagree,
// such as a double with "%d", the called formatter converts the value itself.
template <class T>
HRESULT FormatPlain(const std::string& directive, T value, std::string& text)
{
    if constexpr (kIsReal<T>) {
        return CrtFormatReal(directive, static_cast<double>(value), text);
    } else {
        return CrtFormatInteger(directive, static_cast<int64_t>(value), text);
    }
}

void Erase(std::string& s, const char* what)
{
    // Removes the first occurrence only, and leaves the string alone when there is none.
    const size_t at = s.find(what);
    if (at != std::string::npos) s.erase(at, std::strlen(what));
}

size_t LeadingRun(const std::string& s, char c, size_t from = 0)
{
    size_t n = from;
    while (n < s.size() && s[n] == c) ++n;
    return n - from;
}

// Fits "#H" or "#Q" into the field that the directive's width gave, giving up at most two
// characters of padding.
std::string FitPrefix(const std::string& directive, const std::string& prefix, const std::string& t)
{
    // Left-justified text has its padding at the end, so the prefix takes the place of up to two
    // trailing blanks: "1F    " from "%-6X" becomes "#H1F  ", still six wide. Without a blank
    // there is nothing to give up and the text grows by two.
    if (directive.find('-') != std::string::npos) {
        const size_t digits = t.find(' ');
        if (digits == std::string::npos) return prefix + t;
        const size_t pad = t.size() - digits;
        return prefix + t.substr(0, digits) + std::string(pad > 2 ? pad - 2 : 0, ' ');
    }
    // Right-justified text gives up leading blanks instead: "    1F" from "%6X" becomes "  #H1F".
    if (!t.empty() && t[0] == ' ') {
        const size_t spaces = LeadingRun(t, ' ');
        size_t end = t.size();
        while (end > spaces && t[end - 1] == ' ') --end;
        return std::string(spaces > 2 ? spaces - 2 : 0, ' ') + prefix + t.substr(spaces, end - spaces);
    }
    // With zero padding the prefix has to stand before the zeros, and up to two of them make room
    // for it: "00001F" from "%06X" becomes "#H001F".
    if (!t.empty() && t[0] == '0') {
        if (directive.find('.') == std::string::npos) {
            // The number keeps at least one digit.
            const size_t zeros = std::min(LeadingRun(t, '0'), t.size() - 1);
            return prefix + std::string(zeros > 2 ? zeros - 2 : 0, '0') + t.substr(zeros);
        }
        // A precision is a minimum digit count, so characters are dropped only while more than
        // that remain. "001F" from "%.4X" is kept whole and becomes "#H001F".
        const LONG precision = DirectiveAtoi(directive.c_str() + directive.find('.') + 1);
        std::string rest = t;
        for (int i = 0; i < 2 && static_cast<LONG>(rest.size()) > precision; ++i) rest.erase(0, 1);
        return prefix + rest;
    }
    return prefix + t;
}

}  // namespace

template <class T>
HRESULT FormatAsInteger(const std::string& directive, T value, std::string& text)
{
    int64_t integer = 0;
    const HRESULT hr = ToInteger(value, &integer);
    if (FAILED(hr)) return hr;
    std::string d = directive;
    if constexpr (std::is_same_v<T, __int64>) {
        // Without a 64-bit size the formatter would read only the low 32 bits, so the size goes in
        // just before the conversion letter: "%d" becomes "%I64d".
        if (d.find("I64") == std::string::npos && !d.empty()) d.insert(d.size() - 1, "I64");
    } else {
        integer = static_cast<int32_t>(integer);
    }
    return CrtFormatInteger(d, integer, text);
}

template <class T>
HRESULT ToBinaryDigits(T value, std::string& text)
{
    int64_t integer = 0;
    const HRESULT hr = ToInteger(value, &integer);
    if (FAILED(hr)) return hr;
    // The detour through uint32_t stops the sign from spreading into the upper half: -1 gives 32
    // ones for the narrower types and 64 for __int64.
    uint64_t bits = kIntegerBits<T> == 64 ? static_cast<uint64_t>(integer)
                                          : static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(integer)));
    text.clear();
    // The lowest bit comes off first, so each digit goes in at the front: 5 gives 1, 01, 101.
    // Testing after the body makes zero yield "0" rather than an empty string.
    do {
        text.insert(text.begin(), static_cast<char>('0' + (bits & 1u)));
        bits >>= 1;
    } while (bits != 0);
    return S_OK;
}

// There is no printf conversion to lean on for binary, so width, precision and padding are read
// from the directive and applied by hand.
template <class T>
HRESULT FormatBinaryDigits(const std::string& directive, T value, std::string& text)
{
    std::string d = directive;
    // The size must go before the scan below, which would otherwise take the 64 in "I64" for a
    // field width.
    Erase(d, "I64");
    LONG width = -1;
    LONG precision = -1;
    bool zeroPad = false;
    bool seenDigit = false;
    for (size_t i = 0; i < d.size(); ++i) {
        const char c = d[i];
        if (c == '.') {
            precision = DirectiveAtoi(d.c_str() + i + 1);
            break;
        }
        // A zero ahead of the first other digit is the padding flag, while a later one belongs to
        // the width: "%08" means zero padding and width 8, "%10" just width 10.
        if (!seenDigit && c == '0') zeroPad = true;
        if (!seenDigit && c >= '1' && c <= '9') {
            seenDigit = true;
            width = DirectiveAtoi(d.c_str() + i);
        }
    }
    // Checked before any padding is built, so an oversized field cannot cause a huge allocation.
    if (width > kMaxFieldWidth || precision > kMaxFieldWidth) return E_INVALIDARG;
    std::string digits;
    const HRESULT hr = ToBinaryDigits(value, digits);
    if (FAILED(hr)) return hr;
    if (precision > static_cast<LONG>(digits.size())) digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    text = "#B" + digits;
    // The width covers the "#B" as well. For 5 with zero padding and width 8, "#B101" has five
    // characters, and three zeros inserted after the prefix give "#B000101". A precision turns
    // zero padding off, as in C.
    if (width > 0 && static_cast<LONG>(text.size()) < width) {
        const size_t fill = static_cast<size_t>(width) - text.size();
        if (d.find('-') != std::string::npos) {
            text.append(fill, ' ');
        } else if (zeroPad && precision < 0) {
            text.insert(2, fill, '0');
        } else {
            text.insert(0, fill, ' ');
        }
    }
    return S_OK;
}

// Rewrites the directive into one that the C formatter understands: the '@' modifier comes out and
// the conversion letter is replaced by the one the form needs. atPos is the index of the '@'.
template <class T>
HRESULT Format488Number(const std::string& directive, size_t atPos, T value, std::string& text)
{
    if (atPos + 1 >= directive.size()) return E_UNEXPECTED;
    const char m = directive[atPos + 1];
    if (m == 'B') return FormatBinaryDigits(directive, value, text);

    std::string d = directive;
    // Drops a size letter standing right before the conversion letter, so that T decides the size:
    // "%@1hd" would otherwise cut a LONG to 16 bits.
    if (d.size() >= 2 && std::strchr("hlLbI", d[d.size() - 2]) != nullptr) d.erase(d.size() - 2, 1);
    const std::string modifier = std::string("@") + m;
    std::string prefix;
    HRESULT hr = S_OK;
    switch (m) {
    case 'H':
    case 'Q':
        prefix = m == 'H' ? "#H" : "#Q";
        d.back() = m == 'H' ? 'X' : 'o';
        Erase(d, modifier.c_str());
        hr = FormatAsInteger(d, value, text);
        break;
    case '1':
        Erase(d, modifier.c_str());
        d.back() = 'd';
        hr = FormatAsInteger(d, value, text);
        break;
    case '2':
    case '3':
        d.back() = m == '2' ? 'f' : 'E';
        Erase(d, modifier.c_str());
        Erase(d, "I64");
        // These two forms print through double whatever T is, so a real keeps its fraction instead
        // of being rounded to an integer first.
        hr = CrtFormatReal(d, static_cast<double>(value), text);
        break;
    default: TDC_ASSERT_MSG(false, "Unexpected integer modifier"); return E_UNEXPECTED;
    }
    if (FAILED(hr)) return hr;
    // FitPrefix gets the rewritten directive, because its flags, width and precision are the ones
    // that shaped the text.
    if (!prefix.empty()) text = FitPrefix(d, prefix, text);
    return S_OK;
}

template <class T>
HRESULT WriteNumberArg(IIoBuffer* pBuffer, const std::string& directive, T value)
{
    std::string text;
    const size_t at = directive.find('@', 1);
    const HRESULT hr = at == std::string::npos ? FormatPlain(directive, value, text)
                                               : Format488Number(directive, at, value, text);
    // Nothing has been written yet at this point, so a refused value leaves the buffer as it was.
    if (FAILED(hr)) return hr;
    return WriteText(pBuffer, text, false);
}

// The template bodies are visible only in this .cpp, so a value type used elsewhere needs a line
// below; without one the program fails to link.
#define TDC_NUMBER_WRITERS(T)                                                               \
    template HRESULT WriteNumberArg<T>(IIoBuffer*, const std::string&, T);                  \
    template HRESULT Format488Number<T>(const std::string&, size_t, T, std::string&);       \
    template HRESULT FormatAsInteger<T>(const std::string&, T, std::string&);               \
    template HRESULT ToBinaryDigits<T>(T, std::string&);                                    \
    template HRESULT FormatBinaryDigits<T>(const std::string&, T, std::string&)
TDC_NUMBER_WRITERS(BYTE);
TDC_NUMBER_WRITERS(SHORT);
TDC_NUMBER_WRITERS(LONG);
TDC_NUMBER_WRITERS(float);
TDC_NUMBER_WRITERS(double);
TDC_NUMBER_WRITERS(__int64);
#undef TDC_NUMBER_WRITERS
