// Text that reaches a trace file comes from callers and instruments: whatever the bytes, an
// attribute written from them must parse back as exactly the characters the trace keeps, the
// file's text must hold only what XML allows, and a file URL must hold no markup or space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "dfw/trace/dfwxmltext.h"
#include "platform/com/bstr.h"

namespace {

// A well-formed UTF-8 text (shortest forms, no surrogates) of characters XML 1.0 allows.
bool IsXmlSafeUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char b0 = static_cast<unsigned char>(text[i]);
        size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > text.size()) return false;
        char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kMin[len]) return false;
        const bool allowed = c < 0x20 ? (c == 0x09 || c == 0x0A || c == 0x0D)
                                      : (c < 0xD800 || (c >= 0xE000 && c < 0xFFFE) || (c >= 0x10000 && c <= 0x10FFFF));
        if (!allowed) return false;
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string kept;
    AppendXmlSafeUtf8(kept, text);
    if (!IsXmlSafeUtf8(kept)) std::abort();

    std::string document = "<t a=\"";
    AppendXmlAttributeValue(document, text);
    document += "\"/>";
    pugi::xml_document doc;
    if (!doc.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8)) std::abort();
    if (kept != doc.child("t").attribute("a").value()) std::abort();

    // Through a BSTR and back the trace keeps the same characters.
    BSTR wide = BstrFromUtf8(text);
    if (wide == nullptr) std::abort();
    std::string again;
    AppendXmlSafeUtf8(again, Utf8FromOle(std::u16string_view(wide, SysStringLen(wide))));
    SysFreeString(wide);
    if (again != kept) std::abort();

    // The bytes as UTF-16 code units, lone surrogates among them.
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    std::string fromUnits;
    AppendXmlSafeUtf8(fromUnits, Utf8FromOle(units));
    if (!IsXmlSafeUtf8(fromUnits)) std::abort();

    const std::string url = FileUrlFromPath("/" + std::string(text));
    for (char c : url) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&') std::abort();
    }
    return 0;
}
