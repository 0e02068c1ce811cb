#include "platform/win32/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/win32/process.h"

namespace {

std::string ExecutablePath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

std::string ResolvedPath(const char* name)
{
    char resolved[PATH_MAX];
    if (name && realpath(name, resolved)) return resolved;
    return name ? name : "";
}

}  // namespace

HMODULE ModuleFromAddress(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fbase) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

std::string ModulePath(HMODULE module)
{
    if (!module) return ExecutablePath();
    Dl_info info{};
    if (dladdr(module, &info) == 0 || info.dli_fbase != static_cast<void*>(module)) return "";
    // The executable reports the name it was started by, which may be relative, bare or empty.
    if (!info.dli_fname || !std::strchr(info.dli_fname, '/')) return ExecutablePath();
    std::string path = ResolvedPath(info.dli_fname);
    if (path.empty() || path[0] != '/') return ExecutablePath();
    return path;
}

std::string ModuleFolder(HMODULE module)
{
    std::string path = ModulePath(module);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR filename, DWORD size)
{
    std::string path = ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!filename || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::memcpy(filename, path.data(), size - 1);
        filename[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(filename, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
