/*
 * Reads one text entry from a file's version resource: the whole block is loaded, its first
 * translation selects the string table, and a failure at any step gives an empty string.
 */
#include "dfw/shared/dfwfileversioninfo.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/module.h"
#include "platform/win32/version.h"

std::string CFileVersionInfo::GetStringFileInfo(const char* name) const
{
    if (!name) return {};
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(m_strPath.c_str(), &handle);
    if (size == 0) return {};
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(m_strPath.c_str(), 0, size, block.data())) return {};
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < sizeof(DWORD))
        return {};
    DWORD translation;
    std::memcpy(&translation, value, sizeof translation);
    char subBlock[256];
    // The low word comes first: a translation of 0x04B00409 selects table 040904B0.
    int n = std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04X%04X\\%s", translation & 0xFFFFu,
                          translation >> 16, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof subBlock) return {};
    if (!VerQueryValueA(block.data(), subBlock, &value, &length) || length == 0) return {};
    // value points into block, so the text is copied out before block is freed, ending at the
    // first NUL or after length characters.
    return std::string(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length));
}

std::string GetModuleCompanyName()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(ThisModule(), path, MAX_PATH);
    // A return of MAX_PATH means the path was truncated.
    if (n == 0 || n >= MAX_PATH) return {};
    return CFileVersionInfo(path).GetCompanyName();
}
