// The formatted output engine and its token handlers.
#include "dfw/format/dfwprintf.h"
#include "dfw/format/dfwsizeletter.h"

#include <cstring>
#include <new>
#include <string_view>

#include "dfw/format/dfwcrtformat.h"
#include "dfw/format/dfwformatdirective.h"
#include "dfw/format/dfwformattoken.h"
#include "dfw/format/dfwprintfwriters.h"
#include "platform/com/bstr.h"
#include "platform/win32/debugassert.h"

namespace {

// What a handler gets: the buffer, the enumeration formatter, the token and the argument cursor.
struct TokenCall {
    IIoBuffer* buffer;
    IEnumFormatter* enumFormatter;
    const CFormatToken& token;
    // A pointer, so that each va_arg in a handler advances the one cursor and the next token's
    // handler starts at the argument after it.
    va_list* args;
    std::string Text() const { return std::string(token.start, static_cast<size_t>(token.length)); }
};

// Removes the first occurrence only and leaves the string alone when there is none, so callers
// need not test for the marker first.
void Erase(std::string& s, const char* what)
{
    const size_t at = s.find(what);
    if (at != std::string::npos) s.erase(at, std::strlen(what));
}

// The quotation mark the handlers take from a string directive, cut out of it.
char CutQuote(std::string& d)
{
    // The search starts at 1 to step over the leading "%". "%10qs" becomes "%10s" and yields a
    // single quotation mark; with no "q", a "Q" yields the double one.
    if (const size_t q = d.find('q', 1); q != std::string::npos) {
        d.erase(q, 1);
        return '\'';
    }
    if (const size_t Q = d.find('Q', 1); Q != std::string::npos) {
        d.erase(Q, 1);
        return '"';
    }
    return 0;
}

HRESULT PrintLiteral(const TokenCall& c)
{
    // Ready means PreparePrintfToken found neither "%" nor a line feed, so the text can go out
    // whole without the scan below.
    if (c.token.prepared.ready)
        return c.buffer->Write(reinterpret_cast<const BYTE*>(c.token.start), c.token.length, nullptr, false);
    // Runs of plain characters go to the buffer in one write; the second "%" of a pair is dropped
    // and a line feed of the format ends the command and sends it.
    const char* run = c.token.start;
    // An empty run must not reach the buffer: in CInstrBuffer even a write of zero bytes opens a
    // command and resets the read side.
    const auto writeRun = [&](const char* end) -> HRESULT {
        if (end == run) return S_OK;
        return c.buffer->Write(reinterpret_cast<const BYTE*>(run), static_cast<LONG>(end - run), nullptr, false);
    };
    for (LONG i = 0; i < c.token.length; ++i) {
        const char* at = c.token.start + i;
        const char ch = *at;
        // For "50%%" the character at index 3 is the one skipped: the run "50%" is written and the
        // next run starts behind the pair.
        const bool skipped = ch == '%' && i > 0 && at[-1] == '%';
        if (!skipped && ch != '\n') continue;
        HRESULT hr = writeRun(at);
        if (FAILED(hr)) return hr;
        run = at + 1;
        if (ch == '\n') {
            // Written apart from the run because this write flushes. CInstrBuffer adds its
            // terminator only if the gathered bytes do not already end with it, so a terminator of
            // one line feed is not doubled.
            hr = c.buffer->Write(ch, true);
            if (FAILED(hr)) return hr;
        }
    }
    return writeRun(c.token.start + c.token.length);
}

// Fetches the argument at the width chosen when the token was prepared and formats it from the
// stored spec, without touching the directive's text again.
HRESULT PrintPreparedInteger(const TokenCall& c)
{
    const CPreparedDirective& p = c.token.prepared;
    int64_t value;
    switch (p.argument) {
    // Types narrower than int arrive promoted to int, so they are fetched as int and cut down
    // afterwards: 300 becomes 44 here, and 40000 becomes -25536 under 'h'.
    case 'b': value = static_cast<BYTE>(va_arg(*c.args, int)); break;
    // This one must be fetched as 64 bits; reading an int would leave the cursor wrong for the
    // arguments that follow.
    case 'I': value = va_arg(*c.args, __int64); break;
    case 'h': value = static_cast<SHORT>(va_arg(*c.args, int)); break;
    default: value = static_cast<LONG>(va_arg(*c.args, int)); break;
    }
    std::string text;
    const HRESULT hr = CrtFormatInteger(p.spec, value, text);
    if (FAILED(hr)) return hr;
    return WriteText(c.buffer, text, false);
}

HRESULT PrintInteger(const TokenCall& c)
{
    if (c.token.prepared.ready) return PrintPreparedInteger(c);
    std::string d = c.Text();
    // Has to run before the value is fetched, because the numbers for "*" come ahead of the value
    // in the argument list.
    const HRESULT hr = PreparePrintfDirective(d, c.args, nullptr);
    if (FAILED(hr)) return hr;
    if (const size_t b = d.find('b', 1); b != std::string::npos) {
        d.erase(b, 1);
        return WriteNumberArg<BYTE>(c.buffer, d, static_cast<BYTE>(va_arg(*c.args, int)));
    }
    if (const size_t i = d.find('I', 1); i != std::string::npos) {
        // The Microsoft CRT's prefix for 64-bit integers is "I64", so "%Id" goes on as "%I64d".
        d.replace(i, 1, "I64");
        return WriteNumberArg<__int64>(c.buffer, d, va_arg(*c.args, __int64));
    }
    if (d.find('h', 1) != std::string::npos) {
        return WriteNumberArg<SHORT>(c.buffer, d, static_cast<SHORT>(va_arg(*c.args, int)));
    }
    return WriteNumberArg<LONG>(c.buffer, d, static_cast<LONG>(va_arg(*c.args, int)));
}

// Only the size letter is settled here, since it picks the element type. The cursor is passed on
// unread, and the writer takes the array's arguments from it.
HRESULT PrintIntegerArray(const TokenCall& c)
{
    std::string d = c.Text();
    if (const size_t b = d.find('b', 1); b != std::string::npos) {
        d.erase(b, 1);
        return WriteNumberArrayArg<BYTE>(c.buffer, d, c.args);
    }
    if (const size_t i = d.find('I', 1); i != std::string::npos) {
        d.replace(i, 1, "I64");
        return WriteNumberArrayArg<__int64>(c.buffer, d, c.args);
    }
    if (d.find('h', 1) != std::string::npos) return WriteNumberArrayArg<SHORT>(c.buffer, d, c.args);
    return WriteNumberArrayArg<LONG>(c.buffer, d, c.args);
}

HRESULT PrintFloat(const TokenCall& c)
{
    if (c.token.prepared.ready) {
        std::string text;
        // A float passed through "..." arrives as a double, so one fetch serves whatever size
        // letter the directive has.
        const HRESULT hr = CrtFormatReal(c.token.prepared.spec, va_arg(*c.args, double), text);
        if (FAILED(hr)) return hr;
        return WriteText(c.buffer, text, false);
    }
    std::string d = c.Text();
    const HRESULT hr = PreparePrintfDirective(d, c.args, nullptr);
    if (FAILED(hr)) return hr;
    return WriteNumberArg<double>(c.buffer, d, va_arg(*c.args, double));
}

HRESULT PrintFloatArray(const TokenCall& c)
{
    const std::string d = c.Text();
    // "L" elements are 8-byte reals, the same as "l".
    if (d.find_first_of("lL", 1) != std::string::npos) return WriteNumberArrayArg<double>(c.buffer, d, c.args);
    // Array elements are not promoted as single arguments are, so without a size letter they are
    // read as 4-byte floats.
    return WriteNumberArrayArg<float>(c.buffer, d, c.args);
}

HRESULT PrintBinaryBlock(const TokenCall& c)
{
    const std::string d = c.Text();
    const bool definite = c.token.kind == PRINTF_DEFINITE_BLOCK;
    // The lambda uses only the type of t, through decltype, to select the writer's element type;
    // its value plays no part. The last character of the directive is passed as the conversion
    // letter.
    return BySizeLetter<SizeLetterReals::Taken>(d, d.back(), [&](auto t) {
        return WriteBinaryBlockArg<decltype(t)>(c.buffer, d, c.args, definite);
    });
}

HRESULT PrintRawBinary(const TokenCall& c)
{
    const std::string d = c.Text();
    return BySizeLetter<SizeLetterReals::NotTaken>(d, d.back(),
                        [&](auto t) { return WriteRawDataArg<decltype(t)>(c.buffer, d, c.args); });
}

HRESULT PrintChar(const TokenCall& c)
{
    std::string d = c.Text();
    HRESULT hr = PreparePrintfDirective(d, c.args, nullptr);
    if (FAILED(hr)) return hr;
    // Keeps the low byte of the promoted argument: 321 (0x141) prints as 65, "A".
    const char ch = static_cast<char>(va_arg(*c.args, int) & 0xFF);
    std::string text;
    hr = CrtFormatChar(d, ch, text);
    if (FAILED(hr)) return hr;
    return WriteText(c.buffer, text, false);
}

// Last step shared by the prepared string and enumeration handlers, with the quotation mark and
// spec worked out beforehand. The text must not be null.
HRESULT PrintPreparedText(const TokenCall& c, const char* text)
{
    return PrintQuotedText(c.buffer, c.token.prepared.spec, c.token.prepared.quote, text, false);
}

HRESULT PrintPreparedString(const TokenCall& c)
{
    switch (c.token.prepared.argument) {
    case 'B': {
        BSTR bstr = va_arg(*c.args, BSTR);
        // COM code often treats a null BSTR as an empty string; here it is an error, as a null
        // pointer is in the other two cases.
        if (bstr == nullptr) return E_INVALIDARG;
        // The temporary narrow string lives until the end of this full expression, so its c_str()
        // stays valid throughout the call.
        return PrintPreparedText(c, NarrowFromBstr(bstr).c_str());
    }
    case 'C': {
        const std::string* pstr = va_arg(*c.args, const std::string*);
        if (pstr == nullptr) return E_INVALIDARG;
        // Passed as a zero-terminated pointer, so text behind an embedded zero byte is not
        // printed.
        return PrintPreparedText(c, pstr->c_str());
    }
    default: {
        const char* psz = va_arg(*c.args, const char*);
        if (psz == nullptr) return E_INVALIDARG;
        return PrintPreparedText(c, psz);
    }
    }
}

// Directives with "*" and those whose parse failed during preparation take the longer path, which
// reads the text again and returns the error if there is one.
HRESULT PrintString(const TokenCall& c)
{
    if (c.token.prepared.ready) return PrintPreparedString(c);
    std::string d = c.Text();
    const HRESULT hr = PreparePrintfDirective(d, c.args, nullptr);
    if (FAILED(hr)) return hr;
    if (d.find("$B") != std::string::npos) {
        BSTR bstr = va_arg(*c.args, BSTR);
        if (bstr == nullptr) return E_INVALIDARG;
        return PrintBstrValue(c.buffer, d, bstr, false);
    }
    if (d.find("$C") == std::string::npos) {
        const char* psz = va_arg(*c.args, const char*);
        if (psz == nullptr) return E_INVALIDARG;
        return PrintStringValue(c.buffer, d, psz, false);
    }
    const std::string* pstr = va_arg(*c.args, const std::string*);
    if (pstr == nullptr) return E_INVALIDARG;
    return PrintCStringValue(c.buffer, d, *pstr, false);
}

HRESULT PrintStringArray(const TokenCall& c)
{
    const std::string d = c.Text();
    const bool bstr = d.find("$B") != std::string::npos;
    // A SAFEARRAY of strings holds BSTRs.
    if (d.find("$S") != std::string::npos && !bstr) return E_UNEXPECTED;
    // The marker decides how the array's elements are read: "$B" as BSTR, "$C" as std::string, and
    // neither as char pointers.
    if (bstr) return WriteStringArrayArg<BSTR>(c.buffer, d, c.args);
    if (d.find("$C") == std::string::npos) return WriteStringArrayArg<char*>(c.buffer, d, c.args);
    return WriteStringArrayArg<std::string>(c.buffer, d, c.args);
}

HRESULT NoEnumFormatter()
{
    TDC_ASSERT_MSG(false, "Enum format specifier encountered with no enum formatter object provided.");
    return E_INVALIDARG;
}

HRESULT PrintPreparedEnum(const TokenCall& c)
{
    const CPreparedDirective& p = c.token.prepared;
    // VARIANT_BOOL is a signed 16-bit type whose true value is -1. Narrowing first makes an
    // argument of 65535 into -1, the value the formatter is asked about.
    const LONG value = p.variantBool ? static_cast<LONG>(static_cast<VARIANT_BOOL>(va_arg(*c.args, int)))
                                     : static_cast<LONG>(va_arg(*c.args, int));
    // Copied out because EnumToString gets a zero-terminated name, while the token's text runs on
    // behind it.
    const std::string name(c.token.start + p.nameOffset, static_cast<size_t>(p.nameLength));
    std::string word;
    const HRESULT hr = c.enumFormatter->EnumToString(name.c_str(), value, &word);
    if (FAILED(hr)) return hr;
    return PrintPreparedText(c, word.c_str());
}

HRESULT PrintEnum(const TokenCall& c)
{
    // Tested ahead of the prepared branch, since PrintPreparedEnum calls the formatter without a
    // check of its own.
    if (c.enumFormatter == nullptr) return NoEnumFormatter();
    if (c.token.prepared.ready) return PrintPreparedEnum(c);
    std::string d = c.Text();
    std::string name;
    const HRESULT hr = PreparePrintfDirective(d, c.args, &name);
    if (FAILED(hr)) return hr;
    const LONG value = name == "VARIANT_BOOL" ? static_cast<LONG>(static_cast<VARIANT_BOOL>(va_arg(*c.args, int)))
                                              : static_cast<LONG>(va_arg(*c.args, int));
    return PrintEnumValue(c.buffer, c.enumFormatter, d, name, value, false);
}

HRESULT PrintEnumArray(const TokenCall& c)
{
    if (c.enumFormatter == nullptr) return NoEnumFormatter();
    std::string d = c.Text();
    std::string name;
    const HRESULT hr = PreparePrintfDirective(d, c.args, &name);
    if (FAILED(hr)) return hr;
    if (name.empty()) {
        TDC_ASSERT_MSG(false, "!strEnumName.IsEmpty()");
        return E_INVALIDARG;
    }
    // Elements of a VARIANT_BOOL array are 2 bytes wide; reading them as LONG would merge
    // neighbours and run past the end. Other enumerations use 4-byte elements.
    if (name == "VARIANT_BOOL") return WriteEnumArrayArg<SHORT>(c.buffer, c.enumFormatter, d, c.args, name);
    return WriteEnumArrayArg<LONG>(c.buffer, c.enumFormatter, d, c.args, name);
}

using Handler = HRESULT (*)(const TokenCall&);
// Indexed by token.kind, so the order must match the PRINTF_ constants. A new kind without an
// entry here would leave a null pointer that the range check in VPrintf lets through.
constexpr Handler kHandlers[PRINTF_TOKEN_KINDS] = {
    PrintLiteral, PrintInteger,     PrintIntegerArray, PrintFloat,  PrintFloatArray, PrintBinaryBlock, PrintBinaryBlock,
    PrintRawBinary, PrintChar,      PrintString,       PrintStringArray, PrintEnum,  PrintEnumArray,
};

}  // namespace

HRESULT WriteText(IIoBuffer* pBuffer, const std::string& text, bool bFlush)
{
    LONG written = 0;
    const HRESULT hr = pBuffer->Write(text.c_str(), &written, bFlush);
    // A success status alone is not enough: a count that differs from the text's length is turned
    // into E_UNEXPECTED.
    if (SUCCEEDED(hr) && written != static_cast<LONG>(text.size())) return E_UNEXPECTED;
    return hr;
}

HRESULT PrintStringValue(IIoBuffer* pBuffer, const std::string& directive, const char* pszText, bool bFlush)
{
    if (pszText == nullptr) return E_INVALIDARG;
    std::string d = directive;
    // The quotation letter has to be out of the directive before ParseCrtDirective reads it.
    const char quote = CutQuote(d);
    CrtDirective spec;
    const HRESULT hr = ParseCrtDirective(d, &spec);
    if (FAILED(hr)) return hr;
    return PrintQuotedText(pBuffer, spec, quote, pszText, bFlush);
}

HRESULT PrintQuotedText(IIoBuffer* pBuffer, const CrtDirective& spec, char quote, const char* pszText, bool bFlush)
{
    // Declared outside the branch because value may point into it until the formatting is done.
    std::string quoted;
    std::string_view value(pszText);
    // The marks are added before formatting, so the field width counts them: abc under "%6qs"
    // becomes five characters and gets one space of padding.
    if (quote != 0) {
        quoted.reserve(value.size() + 2);
        quoted += quote;
        quoted += value;
        quoted += quote;
        value = quoted;
    }
    std::string text;
    const HRESULT hr = CrtFormatString(spec, value, text);
    if (FAILED(hr)) return hr;
    return WriteText(pBuffer, text, bFlush);
}

HRESULT PrintCStringValue(IIoBuffer* pBuffer, const std::string& directive, const std::string& text, bool bFlush)
{
    std::string d = directive;
    // PrintEnumValue also comes through here with its directive as given, so the marker may or may
    // not be present.
    Erase(d, "$C");
    return PrintStringValue(pBuffer, d, text.c_str(), bFlush);
}

HRESULT PrintBstrValue(IIoBuffer* pBuffer, const std::string& directive, BSTR bstrText, bool bFlush)
{
    std::string d = directive;
    Erase(d, "$B");
    return PrintStringValue(pBuffer, d, NarrowFromBstr(bstrText).c_str(), bFlush);
}

HRESULT PrintEnumValue(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const std::string& directive,
                       const std::string& enumName, LONG value, bool bFlush)
{
    if (pEnumFormatter == nullptr) return NoEnumFormatter();
    std::string word;
    const HRESULT hr = pEnumFormatter->EnumToString(enumName.c_str(), value, &word);
    if (FAILED(hr)) return hr;
    return PrintCStringValue(pBuffer, directive, word, bFlush);
}

namespace {

// Parses what the handlers above would make of the directive's text on every call; the token is
// ready only when that parse succeeds, so that every failure keeps the path that reports it.
void PrepareDirective(CFormatToken& token)
{
    CPreparedDirective& p = token.prepared;
    // Works on a copy; the token's own text stays as written for the handlers that must read it
    // again.
    std::string d(token.start, static_cast<size_t>(token.length));
    // The numbers taken from the arguments and the IEEE 488.2 forms change with every call.
    if (d.find('*', 1) != std::string::npos) return;
    switch (token.kind) {
    case PRINTF_INTEGER:
        if (d.find('@', 1) != std::string::npos) return;
        // The letters are tested in the same order as in PrintInteger. If the two differed, a
        // prepared token would fetch another argument width than an unprepared one.
        if (const size_t b = d.find('b', 1); b != std::string::npos) {
            d.erase(b, 1);
            p.argument = 'b';
        } else if (const size_t i = d.find('I', 1); i != std::string::npos) {
            d.replace(i, 1, "I64");
            p.argument = 'I';
        } else if (d.find('h', 1) != std::string::npos) {
            p.argument = 'h';
        }
        break;
    case PRINTF_REAL:
        if (d.find('@', 1) != std::string::npos) return;
        break;
    case PRINTF_STRING:
        if (d.find("$B") != std::string::npos) {
            p.argument = 'B';
            Erase(d, "$B");
        } else if (d.find("$C") != std::string::npos) {
            p.argument = 'C';
            Erase(d, "$C");
        }
        p.quote = CutQuote(d);
        break;
    case PRINTF_ENUM: {
        std::string name;
        if (FAILED(CutEnumName(d, &name))) return;
        // Looked up in the token's original text, because d has been cut. An offset and a length
        // are kept since the local name is gone after this call.
        const size_t at = std::string_view(token.start, static_cast<size_t>(token.length)).find(name, 1);
        if (name.empty() || at == std::string::npos) return;
        p.nameOffset = static_cast<LONG>(at);
        p.nameLength = static_cast<LONG>(name.size());
        p.variantBool = name == "VARIANT_BOOL";
        Erase(d, "$C");
        p.quote = CutQuote(d);
        break;
    }
    // Arrays, binary blocks and single characters are not prepared; their handlers work from the
    // text on each call.
    default: return;
    }
    p.ready = SUCCEEDED(ParseCrtDirective(d, &p.spec));
}

}  // namespace

void PreparePrintfToken(CFormatToken& token)
{
    // PrepareDirective returns early in several places and relies on this reset, which also clears
    // what an earlier preparation left.
    token.prepared = CPreparedDirective{};
    if (token.kind != PRINTF_LITERAL) return PrepareDirective(token);
    // A pair of "%" and a line feed are the literal text's cases of their own.
    token.prepared.ready = std::memchr(token.start, '\n', static_cast<size_t>(token.length)) == nullptr &&
                           std::memchr(token.start, '%', static_cast<size_t>(token.length)) == nullptr;
}

namespace CFormattedIo {

HRESULT VPrintf(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const std::string& format, va_list* pArgs)
{
    return VPrintf(pBuffer, pEnumFormatter, format.c_str(), pArgs);
}

HRESULT VPrintf(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const char* format, va_list* pArgs)
{
    if (pBuffer == nullptr) return E_INVALIDARG;
    if (format == nullptr) return E_POINTER;
    // An empty format succeeds without touching the buffer, so it neither opens a command nor
    // sends one.
    if (*format == '\0') return S_OK;
    // The tokens point into the caller's format, which outlives the call. Each thread keeps one
    // token list for its outermost call; a call made from inside a handler (an enumeration
    // formatter that formats) has a list of its own.
    thread_local CFormatTokenArray reused;
    // Tells a nested call that the thread's list is being walked. Sharing it would let the nested
    // clear() destroy the tokens under the outer loop.
    thread_local bool inUse = false;
    CFormatTokenArray own;
    const bool outermost = !inUse;
    CFormatTokenArray& tokens = outermost ? reused : own;
    struct Release {
        bool active;
        ~Release()
        {
            // Only the call that set the flag clears it, on returns and exceptions alike. If a
            // nested call cleared it, the next nested one would take over the list still in use.
            if (active) inUse = false;
        }
    } release{outermost};
    if (outermost) inUse = true;
    try {
        // Drops the tokens of the previous format, whose pointers may refer to text that no longer
        // exists.
        tokens.clear();
        HRESULT hr = TokenizePrintfFormat(format, tokens);
        if (FAILED(hr)) return hr;
        for (const CFormatToken& token : tokens) {
            if (token.kind < 0 || token.kind >= PRINTF_TOKEN_KINDS) {
                TDC_ASSERT_MSG(false, "Unexpected Printf format string token.");
                return E_INVALIDARG;
            }
            // Tokens run strictly in format order because they share the argument cursor. A
            // failure stops the loop, but text already written stays in the buffer and commands
            // ended by a line feed have been sent.
            hr = kHandlers[token.kind](TokenCall{pBuffer, pEnumFormatter, token, pArgs});
            if (FAILED(hr)) return hr;
        }
        return hr;
    } catch (const std::bad_alloc&) {
        // The handlers build strings that can throw; turning exceptions into HRESULTs here keeps
        // them from reaching callers that check only status codes.
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace CFormattedIo
