/*
 * Finds the company name in the version resource of the binary that holds this code.
 * GetModuleCompanyName resolves that binary's path and hands it to CFileVersionInfo, whose
 * GetStringFileInfo reads the translation first and builds the string's key from it. A failure at
 * either step gives an empty string, not an error.
 */
#include "dfw/dfwfileversioninfo.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/version.h"

#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr DWORD kMaxPath = 260;

// The file of the module that holds this code: the driver library, or the executable it is
// linked into.
DWORD DriverModuleFileName(char* path, DWORD size)
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetModuleCompanyName), &info) || !info.dli_fname) return 0;
    if (info.dli_fname[0] != '/') {
        // The main program is reported as it was started, which may be relative to a directory
        // the process has since left.
        ssize_t len = readlink("/proc/self/exe", path, size);
        if (len <= 0) return 0;
        // readlink adds no terminator and cuts silently, so a full buffer counts as truncation:
        // with size 260 a path of 259 characters fits, while 260 returns size, which the caller
        // rejects.
        if (static_cast<size_t>(len) >= size) return size;
        path[len] = '\0';
        return static_cast<DWORD>(len);
    }
    size_t n = strnlen(info.dli_fname, size);
    if (n >= size) return size;
    std::memcpy(path, info.dli_fname, n + 1);
    return static_cast<DWORD>(n);
}

}  // namespace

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
    // The low word is the language and the high word the code page, each as four hex digits:
    // 0x04B00409 gives the key 040904B0.
    int n = std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04X%04X\\%s", translation & 0xFFFFu,
                          translation >> 16, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof subBlock) return {};
    if (!VerQueryValueA(block.data(), subBlock, &value, &length) || length == 0) return {};
    return std::string(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length));
}

std::string GetModuleCompanyName()
{
    char path[kMaxPath];
    DWORD n = DriverModuleFileName(path, kMaxPath);
    if (n == 0 || n >= kMaxPath) return {};
    return CFileVersionInfo(path).GetCompanyName();
}
