/*
 * Rewrites the text of one printf or scanf directive in place: extensions are cut out or replaced
 * by numbers from the caller's arguments, and what they said goes to output parameters. The
 * longest path is GetScanArrayArg, which runs PrepareScanfDirective, then ParseArrayCount, then
 * fetches the destination through TakePointer. The steps share one va_list, so their order must
 * match the order in which the caller passed the arguments. Nothing else is kept between calls.
 */
#include "dfw/format/dfwformatdirective.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <new>

#include "platform/win32/debugassert.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

LONG DirectiveAtoi(const char* text)
{
    while (IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    while (IsDigit(*text)) {
        value = value * 10 + (*text++ - '0');
        // Holding the magnitude at 2147483648 keeps the next multiplication inside 64 bits and
        // still lets a minus sign reach INT32_MIN; without the sign, the check below lowers it to
        // INT32_MAX.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<LONG>(value);
}

HRESULT CutEnumName(std::string& directive, std::string* pEnumName)
{
    if (pEnumName == nullptr) return E_INVALIDARG;
    const size_t open = directive.find('{');
    const size_t close = directive.find('}');
    // Only the first brace of each kind counts, and the name output is left untouched here, so the
    // caller must give it a starting value.
    if (open == std::string::npos || close == std::string::npos || open > close) return S_OK;
    // Trimming works on indexes, so "%{ Mode }d" gives "Mode" and leaves "%d"; braces around
    // nothing but blanks give an empty name.
    size_t first = open + 1;
    size_t last = close;
    while (first < last && IsSpace(directive[first])) ++first;
    while (last > first && IsSpace(directive[last - 1])) --last;
    *pEnumName = directive.substr(first, last - first);
    directive.erase(open, close - open + 1);
    return S_OK;
}

HRESULT PreparePrintfDirective(std::string& directive, va_list* pArgs, std::string* pEnumName)
{
    // The name goes first, so that a "*" inside the braces does not take an int from the argument
    // list.
    if (pEnumName) {
        const HRESULT hr = CutEnumName(directive, pEnumName);
        if (FAILED(hr)) return hr;
    }
    // With the arguments 8 and 3, "%*.*f" becomes "%8.*f" and then "%8.3f".
    for (size_t star = directive.find('*', 1); star != std::string::npos; star = directive.find('*', star)) {
        const int value = va_arg(*pArgs, int);
        const std::string text = std::to_string(value);
        directive.replace(star, 1, text);
        star += text.size();
    }
    return S_OK;
}

HRESULT PrepareScanfDirective(std::string& directive, va_list* pArgs, bool* pbSuppress, LONG* pWidth,
                              int** ppCountPointer, std::string* pEnumName)
{
    if (pbSuppress == nullptr) return E_POINTER;
    *pbSuppress = false;
    if (pEnumName) {
        const HRESULT hr = CutEnumName(directive, pEnumName);
        if (FAILED(hr)) return hr;
    }
    // Must run before the width is read: a "*" left in front of the digits would make
    // DirectiveAtoi return 0.
    size_t i = 1;
    while (i < directive.size() && IsSpace(directive[i])) ++i;
    if (i < directive.size() && directive[i] == '*') {
        *pbSuppress = true;
        directive.erase(i, 1);
    }
    for (;;) {
        const size_t hash = directive.find('#', 1);
        // A "#" behind the bracket belongs to the character set and takes no argument. Both
        // positions are searched afresh in each pass because the inserted number shifts the text.
        const size_t bracket = directive.find('[');
        if (hash == std::string::npos || (bracket != std::string::npos && hash >= bracket)) break;
        int* pCount = va_arg(*pArgs, int*);
        if (pCount == nullptr) return E_INVALIDARG;
        // The int is read now, so the caller must set it before the call. With several "#" the
        // last pointer is the one handed back; with none, *ppCountPointer is not written.
        directive.replace(hash, 1, std::to_string(*pCount));
        if (ppCountPointer) *ppCountPointer = pCount;
    }
    if (pWidth == nullptr) return S_OK;
    // The width is read after the "#" replacement, so "%#s" with a count of 20 gives 20. After an
    // "@" one more character is skipped: "%@212d" gives 12, not 212. A written width of 0 counts
    // as none.
    size_t from = 1;
    const size_t at = directive.find('@', 1);
    if (at != std::string::npos) from = at + 2;
    const LONG width = from < directive.size() ? DirectiveAtoi(directive.c_str() + from) : 0;
    *pWidth = width == 0 ? -1 : width;
    return S_OK;
}

HRESULT ParseArrayCount(std::string& directive, LONG* pCount, std::string* pSeparators)
{
    if (pCount == nullptr) return E_POINTER;
    *pCount = -1;
    std::string separators;
    // A parenthesis takes precedence over a comma, since a comma may itself be one of the listed
    // separators: "%(,;)4d" gives the separators ",;", the count 4 and the directive "%d".
    size_t modifier = directive.find('(');
    if (modifier != std::string::npos) {
        const size_t close = directive.find(')', modifier);
        if (close == std::string::npos) return E_INVALIDARG;
        for (size_t i = modifier + 1; i < close; ++i) {
            switch (directive[i]) {
            case ',':
            case ';':
            case ':': separators += directive[i]; break;
            case 's': separators += ' '; break;
            case 't': separators += '\t'; break;
            case 'r': separators += '\r'; break;
            case 'n': separators += '\n'; break;
            default: return E_INVALIDARG;
            }
        }
        directive.erase(modifier, close - modifier + 1);
    } else {
        // Callers must pass a directive that holds a modifier; one with neither form asserts.
        modifier = directive.find(',');
        if (modifier == std::string::npos || modifier == 0) {
            TDC_ASSERT_MSG(false, "nCommaIndex > 0");
            return E_UNEXPECTED;
        }
        separators = ",";
        directive.erase(modifier, 1);
    }
    // After the erase this index is where the text behind the modifier begins, so digits in front
    // of it stay as the width: "%5,10f" gives the count 10 and leaves "%5f".
    size_t digits = modifier;
    while (digits < directive.size() && IsBlank(directive[digits])) ++digits;
    size_t end = digits;
    while (end < directive.size() && IsDigit(directive[end])) ++end;
    if (end > digits) {
        int64_t count = 0;
        for (size_t i = digits; i < end; ++i) {
            count = count * 10 + (directive[i] - '0');
            // A count beyond the 32-bit range would wrap into garbage: refuse it.
            if (count > INT32_MAX) return E_INVALIDARG;
        }
        *pCount = static_cast<LONG>(count);
        directive.erase(digits, end - digits);
    }
    if (pSeparators) *pSeparators = separators;
    return S_OK;
}

bool IsRadixDigit(char ch, LONG radix)
{
    switch (radix) {
    case 2: return ch == '0' || ch == '1';
    case 8: return ch >= '0' && ch <= '7';
    case 10: return IsDigit(ch);
    case 16: return IsDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    default: TDC_ASSERT_MSG(false, "Unsupported radix."); return false;
    }
}

namespace CFormattedIo {

// Each radix given on success is one that IsRadixDigit accepts; the -1 of a failure would assert
// there. Lower-case letters are refused.
HRESULT Decode488Modifier(char modifier, LONG* pRadix)
{
    if (pRadix == nullptr) return E_POINTER;
    *pRadix = -1;
    switch (modifier) {
    case '1':
    case '2':
    case '3': *pRadix = 10; return S_OK;
    case 'B': *pRadix = 2; return S_OK;
    case 'H': *pRadix = 16; return S_OK;
    case 'Q': *pRadix = 8; return S_OK;
    default: TDC_ASSERT_MSG(false, "Unexpected 488.2 modifier."); return E_UNEXPECTED;
    }
}

}  // namespace CFormattedIo

HRESULT ParseCharSetDirective(const char* pszToken, LONG length, char* pszExcluded, std::string* pSetDirective)
{
    if (pszToken == nullptr || length < 0 || pszExcluded == nullptr || pSetDirective == nullptr) return E_POINTER;
    const std::string token(pszToken, static_cast<size_t>(length));
    const size_t open = token.find('[');
    const size_t close = token.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return E_INVALIDARG;
    pszExcluded[0] = pszExcluded[1] = '\0';
    pSetDirective->clear();
    // Exactly two characters between the brackets, the first a "^", is the single exclusion:
    // "[^,]" gives ',' and an empty set directive, while "[^ab]" becomes "%1[^ab]". An empty set
    // directive thus tells the caller which output to use.
    if (close - open - 1 == 2 && token[open + 1] == '^') {
        pszExcluded[0] = token[open + 2];
        return S_OK;
    }
    *pSetDirective = "%1" + token.substr(open, close - open + 1);
    return S_OK;
}

namespace {

// Takes the next argument as a T*. A null argument is still consumed, and the output is then null.
template <class T>
HRESULT TakePointer(va_list* pArgs, T** ppOut)
{
    if (ppOut == nullptr) return E_POINTER;
    *ppOut = nullptr;
    T* p = va_arg(*pArgs, T*);
    if (p == nullptr) return E_INVALIDARG;
    *ppOut = p;
    return S_OK;
}

}  // namespace

HRESULT GetScanStringArg(va_list* pArgs, LONG /*width*/, char** ppsz)
{
    return TakePointer(pArgs, ppsz);
}

HRESULT GetScanBstrArg(va_list* pArgs, LONG /*width*/, BSTR** ppbstr)
{
    return TakePointer(pArgs, ppbstr);
}

HRESULT GetScanCStringArg(va_list* pArgs, LONG width, std::string** ppstr)
{
    const HRESULT hr = TakePointer(pArgs, ppstr);
    if (FAILED(hr)) return hr;
    (*ppstr)->clear();
    // Only capacity is set aside, the string stays empty. An exception from a width too large to
    // reserve becomes a status here.
    try {
        (*ppstr)->reserve(width < 1 ? 100 : static_cast<size_t>(width) + 1);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

template <class T>
HRESULT GetScanArrayArg(std::string& directive, va_list* pArgs, bool* pbSuppress, LONG* pWidth, LONG* pCount,
                        int** ppCountPointer, T** ppArray, SAFEARRAY*** pppsa, std::string* pSeparators,
                        std::string* pEnumName)
{
    if (ppArray == nullptr || pppsa == nullptr) return E_POINTER;
    *ppArray = nullptr;
    *pppsa = nullptr;
    // Must come before ParseArrayCount, which understands digits only: "%,#f" with a count of 10
    // first becomes "%,10f", then "%f" with *pCount at 10. Both calls refuse a null pbSuppress or
    // pCount, so the dereferences below are reached only with valid outputs.
    HRESULT hr = PrepareScanfDirective(directive, pArgs, pbSuppress, pWidth, ppCountPointer, pEnumName);
    if (FAILED(hr)) return hr;
    hr = ParseArrayCount(directive, pCount, pSeparators);
    if (FAILED(hr)) return hr;
    // A suppressed token has no destination argument, so taking one would shift every later
    // token's arguments. A "$S" stays in the directive in this case.
    if (*pbSuppress) return S_OK;
    const size_t dollarS = directive.find("$S");
    if (dollarS == std::string::npos) {
        // A plain pointer carries no length, so the count is the only bound; the "$S" form may go
        // without one.
        if (*pCount == -1) return E_UNEXPECTED;
        return TakePointer(pArgs, ppArray);
    }
    hr = TakePointer(pArgs, pppsa);
    if (FAILED(hr)) return hr;
    directive.erase(dollarS, 2);
    return S_OK;
}

// The template's body is in this source file, so other sources can link only against the element
// types instantiated below; a new element type needs its own line.
#define TDC_SCAN_ARRAY_ARG(T)                                                                                  \
    template HRESULT GetScanArrayArg<T>(std::string&, va_list*, bool*, LONG*, LONG*, int**, T**, SAFEARRAY***, \
                                        std::string*, std::string*)
TDC_SCAN_ARRAY_ARG(BYTE);
TDC_SCAN_ARRAY_ARG(SHORT);
TDC_SCAN_ARRAY_ARG(LONG);
TDC_SCAN_ARRAY_ARG(float);
TDC_SCAN_ARRAY_ARG(double);
TDC_SCAN_ARRAY_ARG(char*);
TDC_SCAN_ARRAY_ARG(BSTR);
TDC_SCAN_ARRAY_ARG(std::string);
TDC_SCAN_ARRAY_ARG(__int64);
#undef TDC_SCAN_ARRAY_ARG
