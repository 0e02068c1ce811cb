/*
 * Converts GUIDs to and from their 38-character braced text. The parser checks length and
 * punctuation before reading a digit, and the wide-character calls narrow their input and share
 * it. Formatting goes through one printf pattern, whose ASCII output is then widened character by
 * character.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/com/hresult.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Does no bounds check: the caller must know that pos + digits lies within the text, as ParseGuid
// does after its length test. The digits "1aF" build up 0x1, 0x1A, 0x1AF.
bool ReadHex(std::string_view text, size_t pos, size_t digits, uint64_t& out)
{
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int v = HexValue(text[pos + i]);
        if (v < 0) return false;
        out = (out << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

std::string Narrow(LPCOLESTR text)
{
    std::string s;
    if (!text) return s;
    // A plain cast could turn U+0130 into '0' and let bad text parse; '?' fails as a digit and as
    // punctuation.
    for (; *text; ++text) s.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return s;
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view t)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
        t[24] != '-')
        return std::nullopt;
    GUID g{};
    uint64_t v;
    if (!ReadHex(t, 1, 8, v)) return std::nullopt;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(t, 10, 4, v)) return std::nullopt;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(t, 15, 4, v)) return std::nullopt;
    g.Data3 = static_cast<uint16_t>(v);
    // The step from 22 to 25 passes over the dash at 24.
    static constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(t, kBytePos[i], 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

GUID GuidFromString(std::string_view text) { return ParseGuid(text).value_or(GUID_NULL); }

std::string GuidToString(REFGUID g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::u16string GuidToOleString(REFGUID guid)
{
    std::string s = GuidToString(guid);
    return std::u16string(s.begin(), s.end());
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (!clsid) return E_INVALIDARG;
    auto g = ParseGuid(Narrow(text));
    if (!g) {
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    *clsid = *g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid)
{
    if (!iid) return E_INVALIDARG;
    auto g = ParseGuid(Narrow(text));
    // Unlike CLSIDFromString, this leaves the output untouched when the text is malformed.
    if (!g) return E_INVALIDARG;
    *iid = *g;
    return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax)
{
    std::u16string s = GuidToOleString(guid);
    // cchMax counts the terminator, so 39 is the smallest size accepted and also the value
    // returned on success.
    if (!buffer || cchMax < static_cast<int>(s.size()) + 1) return 0;
    std::copy(s.begin(), s.end(), buffer);
    buffer[s.size()] = 0;
    return static_cast<int>(s.size()) + 1;
}
