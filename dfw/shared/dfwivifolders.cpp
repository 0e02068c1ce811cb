/*
 * Builds the driver's components folder from the IVI root in the registry, looking up registry and
 * disk afresh on each call.
 */
#include "dfw/shared/dfwivifolders.h"

#include <filesystem>
#include <vector>

#include "dfw/shared/dfwfileversioninfo.h"
#include "platform/com/types.h"
#include "platform/win32/registry.h"
#include <cstring>

namespace {

// Joins like PathCombine: an empty part leaves the other unchanged.
std::string Combine(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    // Appending an empty name with operator/ would leave a trailing separator.
    if (name.empty()) return folder;
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

std::string GetIviStandardRootDir()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::vector<char> value(MAX_PATH + 1, '\0');
    DWORD type = 0;
    // A value over MAX_PATH bytes fails the query, which gives an empty result.
    DWORD size = MAX_PATH;
    LONG rc = RegQueryValueExA(key, "IviStandardRootDir", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // Registry strings may be stored without a terminating null, so size bounds the scan.
    return std::string(value.data(), strnlen(value.data(), size));
}

std::string GetDriverComponentsFolder()
{
    std::string components = Combine(GetIviStandardRootDir(), "Components");
    std::string candidate = Combine(components, GetModuleCompanyName());
    std::error_code ec;
    // With ec, a failed check returns false instead of throwing, so it also selects the fallback.
    if (!std::filesystem::exists(candidate, ec)) return Combine(components, kFallbackComponentsFolder);
    return candidate;
}
