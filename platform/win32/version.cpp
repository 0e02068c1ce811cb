/*
 * Turns the version text in a module's section into one flat block and answers queries against it.
 * Both file functions go through LoadBlock, so each call reads and parses the file again; nothing
 * is cached between them. A caller asks for the size, supplies a buffer of at least that many
 * bytes, has it filled, then queries it. VerQueryValueA works on that buffer alone and returns
 * pointers into it, so results last only as long as the buffer.
 */
#include "platform/win32/version.h"

#include "platform/win32/modulesection.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kMagicLine = "TDCVERSIONINFO 1";
constexpr char kBlockMagic[4] = {'T', 'D', 'C', 'V'};
constexpr size_t kHeaderSize = 12;

// Trailing NULs go as well as white space, so NUL padding at the end of the text does not become
// part of the last value.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

bool IsTranslationKey(std::string_view key)
{
    if (key.size() != 8) return false;
    for (char c : key)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Writes the host's byte order, which VerQueryValueA reads back with memcpy.
void AppendDword(std::string& out, DWORD v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// Parses the resource text into the block that VerQueryValueA reads: "TDCV", the total size,
// the translation count, the translations, then "<KEY>\<Name>\0<value>\0" entries and a final NUL.
std::optional<std::string> ParseVersionText(std::string_view text)
{
    std::vector<DWORD> translations;
    std::string entries;
    std::string block;
    bool first = true;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = Trim(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (first) {
            // The magic must be the very first line; even a blank line or a comment before it
            // rejects the text.
            if (line != kMagicLine) return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        if (line.substr(0, 6) == "BLOCK ") {
            std::string_view key = Trim(line.substr(6));
            // Cleared before the key is checked, so strings after a malformed BLOCK line are
            // dropped instead of joining the previous translation.
            block.clear();
            if (!IsTranslationKey(key)) continue;
            block = Upper(key);
            DWORD lang = static_cast<DWORD>(std::stoul(block.substr(0, 4), nullptr, 16));
            DWORD codePage = static_cast<DWORD>(std::stoul(block.substr(4), nullptr, 16));
            // 040904B0 gives language 0x0409 and code page 0x04B0, stored as 0x04B00409.
            translations.push_back(lang | (codePage << 16));
            continue;
        }
        // Only the first '=' separates, so a value may itself contain one.
        size_t eq = line.find('=');
        if (block.empty() || eq == std::string_view::npos) continue;
        std::string_view name = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        // NUL ends names and values in the block, so one inside either would shift every later
        // entry. An empty value is allowed.
        if (name.empty() || name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos)
            continue;
        entries += block + "\\" + std::string(name);
        entries += '\0';
        entries += value;
        entries += '\0';
    }
    if (first) return std::nullopt;
    std::string out(kBlockMagic, sizeof kBlockMagic);
    // The last 1 is the final NUL. One translation with CompanyName = Tavrolen takes 12 + 4 + (21
    // + 9) + 1 = 47 bytes.
    size_t total = kHeaderSize + translations.size() * sizeof(DWORD) + entries.size() + 1;
    AppendDword(out, static_cast<DWORD>(total));
    AppendDword(out, static_cast<DWORD>(translations.size()));
    for (DWORD t : translations) AppendDword(out, t);
    out += entries;
    out += '\0';
    return out;
}

std::optional<std::string> LoadBlock(LPCSTR fileName)
{
    auto text = ReadModuleSection(fileName, TDC_VERSION_SECTION);
    if (!text) return std::nullopt;
    return ParseVersionText(*text);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle)
{
    if (handle) *handle = 0;
    auto block = LoadBlock(fileName);
    return block ? static_cast<DWORD>(block->size()) : 0;
}

// A buffer that is too small is left untouched, never partly filled; in a larger one the bytes
// past the block keep their contents.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, void* data)
{
    if (!data) return FALSE;
    auto block = LoadBlock(fileName);
    if (!block || block->size() > length) return FALSE;
    std::memcpy(data, block->data(), block->size());
    return TRUE;
}

// The block must be a whole one from GetFileVersionInfoA, because its extent is taken from its own
// size field.
BOOL VerQueryValueA(const void* block, LPCSTR subBlock, void** buffer, UINT* length)
{
    if (!block || !subBlock || !buffer || !length) return FALSE;
    const char* base = static_cast<const char*>(block);
    if (std::memcmp(base, kBlockMagic, sizeof kBlockMagic) != 0) return FALSE;
    DWORD total, count;
    std::memcpy(&total, base + 4, sizeof total);
    std::memcpy(&count, base + 8, sizeof count);
    // Dividing instead of multiplying keeps a huge count from overflowing the check, and the
    // translations cannot reach past the block's end.
    if (total < kHeaderSize + 1 || count > (total - kHeaderSize) / sizeof(DWORD)) return FALSE;
    std::string_view query(subBlock);
    if (EqualsNoCase(query, "\\VarFileInfo\\Translation")) {
        if (count == 0) return FALSE;
        *buffer = const_cast<char*>(base + kHeaderSize);
        *length = count * sizeof(DWORD);
        return TRUE;
    }
    constexpr std::string_view kStrings = "\\StringFileInfo\\";
    if (query.size() <= kStrings.size() || !EqualsNoCase(query.substr(0, kStrings.size()), kStrings)) return FALSE;
    std::string_view key = query.substr(kStrings.size());
    const char* p = base + kHeaderSize + count * sizeof(DWORD);
    const char* end = base + total;
    // Stored entries start with a key digit, so a NUL here can only be the final one.
    while (p < end && *p != '\0') {
        const char* nameEnd = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
        if (!nameEnd) return FALSE;
        const char* value = nameEnd + 1;
        const char* valueEnd =
            value < end ? static_cast<const char*>(std::memchr(value, '\0', static_cast<size_t>(end - value))) : nullptr;
        if (!valueEnd) return FALSE;
        // The stored name already includes the key, as in 040904B0\CompanyName, so one comparison
        // covers both. The first of duplicate entries wins.
        if (EqualsNoCase(std::string_view(p, static_cast<size_t>(nameEnd - p)), key)) {
            *buffer = const_cast<char*>(value);
            *length = static_cast<UINT>(valueEnd - value + 1);
            return TRUE;
        }
        p = valueEnd + 1;
    }
    return FALSE;
}
