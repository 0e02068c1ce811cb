// The formatted input engine: parses one instrument response under a scanf-style format and
// stores the values through the caller's argument list. One handler per input token kind.
#include <algorithm>
#include <cstring>
#include <string>

#include "dfw/format/dfwscanarray.h"
#include "dfw/format/dfwformattedinput.h"
#include "dfw/format/dfwscannumber.h"
#include "dfw/format/dfwscanstring.h"
#include "dfw/format/dfwsizeletter.h"
#include "platform/com/bstr.h"
#include "platform/win32/debugassert.h"

namespace {

// Parses a response by splitting the format into tokens and running one handler for each, in
// format order. The handlers share two pieces of moving state, the read position of the buffer and
// the caller's va_list, so each must consume exactly its own part of both. A handler prepares its
// directive first, reads the field next and hands its status back to the loop. S_IO_MORE_DATA
// means that the response goes on and the next token may run; any other status, success included,
// ends the scan. Lists, blocks and the character-level reading are left to the scanners of the
// neighbouring headers.
std::string TokenText(const CFormatToken& token) { return std::string(token.start, static_cast<size_t>(token.length)); }

// The directive up to its character set: its marks ("$B", "$C") never stand inside the set.
std::string BeforeSet(const std::string& directive) { return directive.substr(0, directive.find('[')); }

// A text directive after its preamble: the suppression mark, the width and the count taken from the
// argument list.
struct ScanDirective {
    std::string text;
    bool suppress = false;
    // The handlers treat a value below 1 as no width.
    LONG width = -1;
    // Null when there is no count to store; tested before it is written through.
    int* pCount = nullptr;

    // Must run before the handler takes its destination: the preamble draws on the same argument
    // list, so the order of the calls is the order of the caller's arguments.
    HRESULT Prepare(const CFormatToken& token, va_list* pArgs)
    {
        text = TokenText(token);
        return PrepareScanfDirective(text, pArgs, &suppress, &width, &pCount, nullptr);
    }
};

// Matches literal text byte by byte. A mismatch gives E_UNEXPECTED and the offending byte stays
// consumed, while a response that ends early returns the successful read status, so the caller
// sees no error. White space inside the literal matches zero or more white-space bytes: ", V"
// accepts both ",V" and ",   V".
HRESULT ScanLiteral(IIoBuffer* pBuffer, const CFormatToken& token)
{
    const char* p = token.start;
    const char* end = p + token.length;
    if (token.length == 2 && p[0] == '%' && p[1] == '%') ++p;  // "%%" matches one "%"
    HRESULT hr = S_IO_MORE_DATA;
    char ch;
    bool got;
    while (p < end && hr == S_IO_MORE_DATA) {
        if (!IsScanSpace(*p)) {
            hr = ReadScanByte(pBuffer, &ch, &got);
            if (FAILED(hr) || !got) return hr;  // a literal cut short by the end of the response
            if (ch != *p) return E_UNEXPECTED;
            ++p;
            continue;
        }
        while (p < end && IsScanSpace(*p)) ++p;
        if (p == end) {
            // A run at the end of the literal takes at most one white-space byte.
            hr = ReadScanByte(pBuffer, &ch, &got);
            if (FAILED(hr) || !got) return hr;
            if (!IsScanSpace(ch)) {
                // The byte may have been the last of the response, in which case hr already
                // reports the end. Returning that status would stop the scan before the next token
                // could read the byte.
                HRESULT hrBack = pBuffer->UngetChar();
                if (FAILED(hrBack)) return hrBack;
                return S_IO_MORE_DATA;  // the byte given back is still to be read
            }
            return hr;
        }
        // Reads at least one byte and leaves the loop holding the first one that is not white
        // space. That byte is already consumed, so it is compared with the next literal character
        // here and not read again.
        do {
            hr = ReadScanByte(pBuffer, &ch, &got);
        } while (SUCCEEDED(hr) && got && hr == S_IO_MORE_DATA && IsScanSpace(ch));
        // White space in ch at this point means that the response ended inside the run; the rest
        // of the literal goes unmatched without an error.
        if (FAILED(hr) || !got || IsScanSpace(ch)) return hr;
        if (ch != *p) return E_UNEXPECTED;
        ++p;
    }
    return hr;
}

// Converts one number into a local value and stores it only after the conversion succeeded, so a
// bad field leaves the caller's variable alone. A suppressed field is still parsed and consumed,
// but takes no destination argument.
template <class T> HRESULT ScanNumberToken(IIoBuffer* pBuffer, std::string& directive, va_list* pArgs, bool integer)
{
    bool suppress = false;
    LONG width = -1;
    HRESULT hr = PrepareScanfDirective(directive, pArgs, &suppress, &width, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    T value{};
    if constexpr (std::is_integral_v<T>)
        hr = integer ? ScanIntegerChars<T>(pBuffer, directive, width, &value) : E_UNEXPECTED;
    else
        hr = ScanNumberChars<T>(pBuffer, directive, width, &value);
    if (FAILED(hr) || suppress) return hr;
    HRESULT hrStore = StoreArg<T>(value, pArgs);
    // A failed store outranks the read status; otherwise that status is kept, because it tells the
    // token loop whether the response goes on.
    return FAILED(hrStore) ? hrStore : hr;
}

HRESULT ScanInteger(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    std::string d = TokenText(token);
    // The size letter stands just before the conversion letter: "%hd" gives 'h' and a SHORT. For
    // "%d" the character found is '%', which falls to the default, LONG.
    switch (d.size() >= 2 ? d[d.size() - 2] : '\0') {
    case 'b': return ScanNumberToken<BYTE>(pBuffer, d, pArgs, true);
    case 'h': return ScanNumberToken<SHORT>(pBuffer, d, pArgs, true);
    case 'I': return ScanNumberToken<__int64>(pBuffer, d, pArgs, true);
    default: return ScanNumberToken<LONG>(pBuffer, d, pArgs, true);
    }
}

HRESULT ScanFloat(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    std::string d = TokenText(token);
    char size = d.size() >= 2 ? d[d.size() - 2] : '\0';
    // "%lf" and "%Lf" store a double; without either letter the destination is a float, so the
    // caller's pointer must match.
    if (size == 'l' || size == 'L') return ScanNumberToken<double>(pBuffer, d, pArgs, false);
    return ScanNumberToken<float>(pBuffer, d, pArgs, false);
}

HRESULT ScanIntegerArray(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    std::string d = TokenText(token);
    if (d.find('b') != std::string::npos) return ScanNumberList<BYTE>(pBuffer, d, pArgs);
    if (d.find('h') != std::string::npos) return ScanNumberList<SHORT>(pBuffer, d, pArgs);
    if (d.find('I') != std::string::npos) return ScanNumberList<__int64>(pBuffer, d, pArgs);
    return ScanNumberList<LONG>(pBuffer, d, pArgs);
}

HRESULT ScanFloatArray(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    std::string d = TokenText(token);
    if (d.find_first_of("Ll") != std::string::npos) return ScanNumberList<double>(pBuffer, d, pArgs);
    return ScanNumberList<float>(pBuffer, d, pArgs);
}

HRESULT ScanBinaryBlock(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    std::string d = TokenText(token);
    // The lambda's parameter serves only for its type: decltype(t) selects the reader for the
    // element type that the size letter names.
    return BySizeLetter<SizeLetterReals::Taken>(d, 'b',
                        [&](auto t) { return ReadBinaryBlockArg<decltype(t)>(pBuffer, d, pArgs); });
}

HRESULT ScanRawBinary(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    std::string d = TokenText(token);
    return BySizeLetter<SizeLetterReals::Taken>(d, 'y',
                        [&](auto t) { return ReadRawBinaryArg<decltype(t)>(pBuffer, d, pArgs); });
}

// Reads a fixed number of bytes, one when no width is given, with no stop character and no
// skipping of white space. This handler appends no terminating zero; a caller who needs the length
// asks for the count.
HRESULT ScanChar(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    ScanDirective d;
    HRESULT hr = d.Prepare(token, pArgs);
    if (FAILED(hr)) return hr;
    const auto& [text, suppress, width, pCount] = d;
    LONG n = std::max<LONG>(width, 1);
    if (suppress) {
        // Dropped in chunks: the width alone sizes nothing.
        char chunk[256];
        LONG done = 0;
        hr = S_IO_MORE_DATA;
        while (done < n && hr == S_IO_MORE_DATA) {
            // A width of 600 is dropped as 256, 256 and 88 bytes.
            LONG want = std::min<LONG>(n - done, sizeof chunk), got = 0;
            hr = pBuffer->Read(chunk, want, &got, false);
            // A successful read of no bytes must end the loop too, since done would no longer
            // advance.
            if (FAILED(hr) || got == 0) break;
            done += got;
        }
        return hr;
    }
    char* pDest = nullptr;
    hr = GetScanStringArg(pArgs, width, &pDest);
    if (FAILED(hr)) return hr;
    LONG got = 0;
    // A short response can deliver fewer than n bytes and still succeed; the count then holds what
    // really came.
    hr = pBuffer->Read(reinterpret_cast<BYTE*>(pDest), n, &got, false);
    if (pCount && SUCCEEDED(hr)) *pCount = got;
    return hr;
}

// Kinds 8 to 11: one text field into a character buffer, a BSTR or a std::string.
HRESULT ScanCharacters(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs, const char* pszStopSet,
                       const CScanCharSet* pSet, uint32_t flags)
{
    ScanDirective d;
    HRESULT hr = d.Prepare(token, pArgs);
    if (FAILED(hr)) return hr;
    const auto& [text, suppress, width, pCount] = d;
    LONG max = -1;
    // With a width of 10 the limit is 9 for plain text and for a set with a count, and 10 for a
    // set without one. Without a width it stays -1.
    if (width >= 1) max = (flags & SCAN_SET_WIDTH) ? (pCount ? width - 1 : width) : width - 1;

    std::string marks = BeforeSet(text);
    if (marks.find("$B") != std::string::npos) {
        BSTR* pbstr = nullptr;
        // A suppressed field takes no argument and leaves pbstr null, which is why the function
        // must return before the pointer is used below.
        if (!suppress) {
            hr = GetScanBstrArg(pArgs, width, &pbstr);
            if (FAILED(hr)) return hr;
        }
        // The field is collected here first, so the caller's BSTR is replaced only once both the
        // scan and the conversion have succeeded.
        std::string text;
        hr = ScanStringToken(pBuffer, max, pCount, pszStopSet, pSet, flags, &text, nullptr);
        if (FAILED(hr) || suppress) return hr;
        BSTR b = BstrFromNarrow(text);
        if (!b) return E_OUTOFMEMORY;
        // The old string is freed, so the caller's variable must hold null or a valid BSTR on
        // entry; an uninitialized one would be passed to SysFreeString.
        if (*pbstr) SysFreeString(*pbstr);
        *pbstr = b;
        return hr;
    }
    if (marks.find("$C") != std::string::npos) {
        std::string* pstr = nullptr;
        if (!suppress) {
            hr = GetScanCStringArg(pArgs, width, &pstr);
            if (FAILED(hr)) return hr;
        }
        // The caller's string is handed to the scanner directly, without a temporary; for a
        // suppressed field the pointer is null.
        return ScanStringToken(pBuffer, max, pCount, pszStopSet, pSet, flags, pstr, nullptr);
    }
    char* psz = nullptr;
    if (!suppress) {
        // A plain character buffer has no size the engine could know but the width.
        if (width < 1) return E_INVALIDARG;
        hr = GetScanStringArg(pArgs, width, &psz);
        if (FAILED(hr)) return hr;
    }
    return ScanStringToken(pBuffer, max, pCount, pszStopSet, pSet, flags, psz, nullptr);
}

// The stop set or the set of a character-set token ("[^,]" stops at the comma).
struct CharSetRule {
    // Room for one character and its zero, so that it can serve as a stop string; an empty one
    // means that the token gave a set of accepted characters.
    char excluded[2] = {};
    std::string setDirective;
    HRESULT Parse(const CFormatToken& token)
    {
        return ParseCharSetDirective(token.start, token.length, excluded, &setDirective);
    }
};

HRESULT ScanCharSet(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    CharSetRule rule;
    HRESULT hr = rule.Parse(token);
    if (FAILED(hr)) return hr;
    // Built in both cases but passed on only when no character is excluded: the scanner gets
    // either a stop string or a set, never both.
    CScanCharSet set(rule.setDirective.c_str());
    return ScanCharacters(pBuffer, token, pArgs, rule.excluded[0] ? rule.excluded : nullptr,
                          rule.excluded[0] ? nullptr : &set, SCAN_SET_WIDTH | SCAN_TERMINATE);
}

bool EndsWith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    // The size test comes first because s.size() - n would wrap around for a string shorter than
    // the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Kinds 13 and 14: one enumeration word, converted by the enumeration formatter.
HRESULT ScanEnumWord(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const CFormatToken& token, va_list* pArgs,
                     bool bySet)
{
    // Checked before anything is read or taken, so this failure leaves the buffer and the argument
    // list untouched.
    if (!pEnumFormatter) {
        TDC_ASSERT_MSG(false, "Enum format specifier encountered with no enum formatter object provided.");
        return E_INVALIDARG;
    }
    CharSetRule rule;
    if (bySet) {
        HRESULT hr = rule.Parse(token);
        if (FAILED(hr)) return hr;
    }
    std::string d = TokenText(token);
    std::string name;
    bool suppress = false;
    int* pCount = nullptr;
    HRESULT hr = PrepareScanfDirective(d, pArgs, &suppress, nullptr, &pCount, &name);
    if (FAILED(hr)) return hr;

    // The limit comes from the formatter's figure for this enumeration; no width is requested from
    // the directive.
    LONG max = pEnumFormatter->GetMaxCommandLength(name.c_str());
    uint32_t flags = SCAN_SKIP_LEADING_WS | SCAN_TERMINATE;
    const char* pszStopSet = " ";
    CScanCharSet set(rule.setDirective.c_str());
    const CScanCharSet* pSet = nullptr;
    if (bySet) {
        // Replaces the default flags, so leading white space is not skipped here and is judged by
        // the set like other characters.
        flags = SCAN_TERMINATE;
        pszStopSet = rule.excluded[0] ? rule.excluded : nullptr;
        pSet = rule.excluded[0] ? nullptr : &set;
    } else if (EndsWith(d, "Qs")) {
        flags |= SCAN_QUOTE_AWARE | SCAN_DROP_QUOTES;
        // The two quotation marks are read as part of the field: a limit of 4 becomes 6.
        max += 2;
    } else if (EndsWith(d, "qs")) {
        flags |= SCAN_QUOTE_AWARE;
        max += 2;
    }
    std::string word;
    // The word is read before its destination is taken, so a null destination is reported only
    // after the field has been consumed.
    hr = ScanStringToken(pBuffer, max, pCount, pszStopSet, pSet, flags, suppress ? nullptr : &word, nullptr);
    if (FAILED(hr) || suppress) return hr;

    if (name == "VARIANT_BOOL") {
        VARIANT_BOOL* pb = va_arg(*pArgs, VARIANT_BOOL*);
        if (!pb) return E_INVALIDARG;
        // The formatter writes a LONG, but a VARIANT_BOOL has 16 bits. Converting into a local
        // keeps it from writing past the caller's variable.
        LONG v = 0;
        HRESULT hrConv = pEnumFormatter->EnumFromString(name.c_str(), word.c_str(), &v);
        if (FAILED(hrConv)) return hrConv;
        *pb = static_cast<VARIANT_BOOL>(v);
        return hr;
    }
    LONG* pl = va_arg(*pArgs, LONG*);
    if (!pl) return E_INVALIDARG;
    HRESULT hrConv = pEnumFormatter->EnumFromString(name.c_str(), word.c_str(), pl);
    return FAILED(hrConv) ? hrConv : hr;
}

HRESULT ScanEnumArray(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const CFormatToken& token, va_list* pArgs)
{
    if (!pEnumFormatter) {
        TDC_ASSERT_MSG(false, "Enum format specifier encountered with no enum formatter object provided.");
        return E_INVALIDARG;
    }
    std::string d = TokenText(token);
    // The element width follows the name as the converter sees it, blanks in the braces trimmed.
    std::string probe = d, name;
    // The name is cut from a copy, because the list scanner needs the directive with its name
    // still in place.
    HRESULT hr = CutEnumName(probe, &name);
    if (FAILED(hr)) return hr;
    ScanListElement element = name == "VARIANT_BOOL" ? ScanListElement::EnumShort : ScanListElement::EnumLong;
    return ScanStringList(pBuffer, pEnumFormatter, d, pArgs, SCAN_SKIP_LEADING_WS | SCAN_TERMINATE | SCAN_DROP_QUOTES,
                          element);
}

HRESULT ScanStringArray(IIoBuffer* pBuffer, const CFormatToken& token, va_list* pArgs)
{
    std::string d = TokenText(token);
    ScanListElement element = d.find("$B") != std::string::npos   ? ScanListElement::Bstr
                              : d.find("$C") != std::string::npos ? ScanListElement::CStr
                                                              : ScanListElement::Chars;
    // No enumeration formatter is needed, as none of the three element kinds chosen here is an
    // enumeration.
    return ScanStringList(pBuffer, nullptr, d, pArgs, 0, element);
}

HRESULT ScanToken(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const CFormatToken& token, va_list* pArgs)
{
    // The numbers must agree with the kinds that the tokenizer assigns. Kinds 8 to 11 share one
    // reader and differ only in stop string, set and flags.
    switch (token.kind) {
    case 0: return ScanLiteral(pBuffer, token);
    case 1: return ScanInteger(pBuffer, token, pArgs);
    case 2: return ScanIntegerArray(pBuffer, token, pArgs);
    case 3: return ScanFloat(pBuffer, token, pArgs);
    case 4: return ScanFloatArray(pBuffer, token, pArgs);
    case 5: return ScanBinaryBlock(pBuffer, token, pArgs);
    case 6: return ScanRawBinary(pBuffer, token, pArgs);
    case 7: return ScanChar(pBuffer, token, pArgs);
    case 8:  // ScanToTerminator: the line feed is kept with the line
        return ScanCharacters(pBuffer, token, pArgs, "\n", nullptr, SCAN_KEEP_STOP | SCAN_TERMINATE | SCAN_DROP_REST);
    case 9:  // ScanToEnd
        // With neither a stop string nor a set, only the width or the end of the response limits
        // the field.
        return ScanCharacters(pBuffer, token, pArgs, nullptr, nullptr, SCAN_TERMINATE | SCAN_DROP_REST);
    case 10:  // ScanString
        return ScanCharacters(pBuffer, token, pArgs, " ", nullptr,
                              SCAN_SKIP_LEADING_WS | SCAN_DROP_REST | SCAN_TERMINATE);
    case 11: return ScanCharSet(pBuffer, token, pArgs);
    case 12: return ScanStringArray(pBuffer, token, pArgs);
    case 13: return ScanEnumWord(pBuffer, pEnumFormatter, token, pArgs, false);
    case 14: return ScanEnumWord(pBuffer, pEnumFormatter, token, pArgs, true);
    case 15: return ScanEnumArray(pBuffer, pEnumFormatter, token, pArgs);
    default:
        TDC_ASSERT_MSG(false, "Unexpected Scanf format string token.");
        return E_INVALIDARG;
    }
}

}  // namespace

// Success does not mean that every argument was filled. If the first number of "%d,%d" ends the
// response, the loop stops there, the second variable keeps its old value and the successful
// status is returned. A failure likewise leaves the values stored by earlier tokens in place.
HRESULT CFormattedIo::VScanf(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const std::string& format,
                             va_list* pArgs)
{
    if (!pBuffer) return E_INVALIDARG;
    if (format.empty()) return S_OK;
    // The tokens point into this copy, so it must live until the loop is done.
    std::string copy = format;
    CFormatTokenArray tokens;
    HRESULT hr = CFormattedIo::TokenizeScanfFormat(copy.c_str(), tokens);
    if (FAILED(hr)) return hr;
    // Starts as if a read had reported more data, so that the first token runs.
    hr = S_IO_MORE_DATA;
    for (size_t i = 0; i < tokens.size() && hr == S_IO_MORE_DATA; ++i)
        hr = ScanToken(pBuffer, pEnumFormatter, tokens[i], pArgs);
    return hr;
}

HRESULT CFormattedIo::Scanf(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The list is passed by address so that each handler continues where the previous one stopped.
    // A null format counts as empty and, with a valid buffer, gives S_OK without reading.
    HRESULT hr = VScanf(pBuffer, pEnumFormatter, format ? format : "", &args);
    va_end(args);
    return hr;
}
