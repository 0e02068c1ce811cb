/*
 * Converts text between the trace's UTF-8, UTF-16 and file URLs. Both Append functions run through
 * AppendChars, which decodes a character, replaces what XML forbids, and offers the result to an
 * escape callback before writing it as UTF-8. BstrFromUtf8 shares the same decoder, so 8-bit text
 * is read alike in the file and in a BSTR.
 */
#include "dfw/trace/dfwxmltext.h"

#include "platform/com/bstr.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// U+FFFE and U+FFFF pass every earlier test and are refused by the last line, as is anything above
// U+10FFFF.
bool IsXmlChar(char32_t c)
{
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c < 0xD800) return true;
    if (c < 0xE000) return false;  // surrogates
    if (c < 0xFFFE) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one well-formed UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF) at
// text[i]; returns its length, or 0 when the bytes there are not one.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& c)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // The lead byte gives the length and the top bits, and min is the smallest code point that
        // needs this length. For E2 82 AC, c goes from 0x02 to 0x82 to 0x20AC.
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // The min test refuses overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
    return len;
}

// One character at text[i] as the trace reads 8-bit text: a UTF-8 sequence, or else one
// ISO-8859-1 byte. Returns the bytes used.
size_t DecodeCharacter(std::string_view text, size_t i, char32_t& c)
{
    // A lone E9 is no UTF-8 sequence, so it is read as U+00E9 and AppendUtf8 later writes it as C3
    // A9. At least one byte is used each time, which keeps the callers' loops moving.
    size_t len = DecodeUtf8(text, i, c);
    if (len != 0) return len;
    c = static_cast<unsigned char>(text[i]);
    return 1;
}

// The escape callback returns true when it has written the character itself, and false to have it
// appended unchanged.
template <typename Escape>
void AppendChars(std::string& out, std::string_view text, Escape escape)
{
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // Plain printable ASCII is by far the common case.
        if (b >= 0x20 && b < 0x7F) {
            if (!escape(out, b)) out += static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t c;
        i += DecodeCharacter(text, i, c);
        // Replacement comes before escaping, so the callback never sees a forbidden character.
        if (!IsXmlChar(c)) c = kReplacement;
        if (!escape(out, c)) AppendUtf8(out, c);
    }
}

}  // namespace

void AppendXmlSafeUtf8(std::string& out, std::string_view text)
{
    AppendChars(out, text, [](std::string&, char32_t) { return false; });
}

// For example, a quote followed by a tab is written as &quot;&#9;.
void AppendXmlAttributeValue(std::string& out, std::string_view text)
{
    AppendChars(out, text, [](std::string& o, char32_t c) {
        switch (c) {
        case '&': o += "&amp;"; return true;
        case '<': o += "&lt;"; return true;
        case '>': o += "&gt;"; return true;
        case '"': o += "&quot;"; return true;
        case '\t': o += "&#9;"; return true;
        case '\n': o += "&#10;"; return true;
        case '\r': o += "&#13;"; return true;
        default: return false;
        }
    });
}

std::string Utf8FromOle(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra increment
            // skips its second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

BSTR BstrFromUtf8(std::string_view text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        i += DecodeCharacter(text, i, c);
        // The inverse of the pairing in Utf8FromOle: 0x1F600 splits into D83D and DE00.
        if (c >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    // The explicit length keeps embedded null characters, which this function does not replace.
    // The caller owns the BSTR and frees it with SysFreeString.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string FileUrlFromPath(std::string_view absolutePath)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    if (absolutePath.empty() || absolutePath.front() != '/') url += '/';
    // The bytes must be unsigned: a negative char would make b >> 4 an index outside kHex.
    for (unsigned char b : absolutePath) {
        bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                    b == '.' || b == '_' || b == '~' || b == '/';
        if (keep) {
            url += static_cast<char>(b);
        } else {
            url += '%';
            url += kHex[b >> 4];
            url += kHex[b & 0xF];
        }
    }
    return url;
}

