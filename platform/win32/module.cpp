#include "platform/win32/module.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <sys/stat.h>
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

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name the dynamic linker knows a shared library by (its DT_SONAME), or "" when it has none.
std::string SonameOf(const link_map* map)
{
    if (!map || !map->l_ld) return "";
    ElfW(Addr) strtab = 0;
    ElfW(Xword) soname = 0;
    bool hasSoname = false;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB) strtab = d->d_un.d_ptr;
        if (d->d_tag == DT_SONAME) soname = d->d_un.d_val, hasSoname = true;
    }
    if (!strtab || !hasSoname) return "";
    // The loader relocates the dynamic section in place on most targets; where it does not, the
    // address is still relative to the load address.
    if (strtab < map->l_addr) strtab += map->l_addr;
    return reinterpret_cast<const char*>(strtab + soname);
}

bool SameFile(const std::string& a, const struct stat& b)
{
    struct stat st {};
    return stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// A shared library's path as the dynamic linker finds it: its soname link (libx.so.2) in the folder
// it was loaded from, with that folder's links resolved, so that a path kept in the registry still
// names the library after an upgrade replaces the versioned file and moves the link. Without such
// a link it is the library's file itself.
std::string LibraryPath(const char* loadedName, const std::string& soname)
{
    const std::string file = ResolvedPath(loadedName);
    struct stat fileStat {};
    if (soname.empty() || soname.find('/') != std::string::npos || stat(file.c_str(), &fileStat) != 0) return file;
    for (const std::string& folder : {ResolvedPath(FolderOf(loadedName).c_str()), FolderOf(file)}) {
        const std::string link = (folder == "/" ? "" : folder) + "/" + soname;
        if (!folder.empty() && folder[0] == '/' && SameFile(link, fileStat)) return link;
    }
    return file;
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
    link_map* map = nullptr;
    if (dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        info.dli_fbase != static_cast<void*>(module))
        return "";
    // The executable reports the name it was started by, which may be relative, bare or empty.
    if (!info.dli_fname || !std::strchr(info.dli_fname, '/')) return ExecutablePath();
    std::string path = LibraryPath(info.dli_fname, SonameOf(map));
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
