#pragma once
// GUIDs with the registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/types.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The GUID of a registry-form literal "{8-4-4-4-12}". A constexpr constant made with it is ready
// before any code runs, and an ill-formed literal does not compile.
constexpr uint64_t GuidLiteralField(std::string_view text, size_t at, size_t digits)
{
    uint64_t value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) throw "a GUID literal holds a character that is not a hexadecimal digit";
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

constexpr GUID GuidLiteral(std::string_view text)
{
    if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
        text[24] != '-' || text[37] != '}')
        throw "a GUID literal has the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    GUID guid{static_cast<uint32_t>(GuidLiteralField(text, 1, 8)), static_cast<uint16_t>(GuidLiteralField(text, 10, 4)),
              static_cast<uint16_t>(GuidLiteralField(text, 15, 4)), {}};
    guid.Data4[0] = static_cast<uint8_t>(GuidLiteralField(text, 20, 2));
    guid.Data4[1] = static_cast<uint8_t>(GuidLiteralField(text, 22, 2));
    for (size_t i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<uint8_t>(GuidLiteralField(text, 25 + 2 * i, 2));
    return guid;
}

// Parses "{8-4-4-4-12}" (braces required, hex digits in either case). Nothing else is accepted.
std::optional<GUID> ParseGuid(std::string_view text);
// Parses the same form given as compile-time text; an ill-formed literal yields GUID_NULL.
GUID GuidFromString(std::string_view text);
// Upper-case registry form with braces.
std::string GuidToString(REFGUID guid);
std::u16string GuidToOleString(REFGUID guid);

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept
    {
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};

TDC_PLATFORM_API_END
