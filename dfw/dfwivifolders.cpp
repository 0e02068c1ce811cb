/*
 * Works out the folder for driver components from the IVI root in the registry and the module's
 * company name. GetDriverComponentsFolder appends Components to the root, then the company folder
 * if that exists, else the fallback folder. An empty root leaves a relative path.
 */
#include "dfw/dfwivifolders.h"

#include <filesystem>
#include <vector>

#include "dfw/dfwfileversioninfo.h"
#include "platform/com/types.h"
#if __has_include("platform/win32/registry.h")
#include "platform/win32/registry.h"
#define TDC_HAVE_REGISTRY 1
#endif
#include <cstring>

namespace {

constexpr DWORD kMaxPath = 260;

// Joins like PathCombine: an empty part leaves the other unchanged.
std::string Combine(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

std::string GetIviStandardRootDir()
{
#ifndef TDC_HAVE_REGISTRY
    return {};
#else
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    // The spare zeroed byte keeps the text terminated even when the stored value fills all 260
    // bytes without a terminator.
    std::vector<char> value(kMaxPath + 1, '\0');
    DWORD type = 0;
    DWORD size = kMaxPath;
    LONG rc = RegQueryValueExA(key, "IviStandardRootDir", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    return std::string(value.data(), strnlen(value.data(), size));
#endif
}

std::string GetDriverComponentsFolder()
{
    std::string components = Combine(GetIviStandardRootDir(), "Components");
    std::string candidate = Combine(components, GetModuleCompanyName());
    std::error_code ec;
    // With the error code overload, a failed lookup counts as not existing instead of throwing.
    if (!std::filesystem::exists(candidate, ec)) return Combine(components, kFallbackComponentsFolder);
    return candidate;
}
