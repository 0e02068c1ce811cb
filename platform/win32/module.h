#pragma once
// Module identity: which loaded file (shared library or executable) holds a piece of code, and
// where that file is. A module handle is the load address of the file; null is the executable.
#include <string>

#include "platform/win32/wintypes.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// The module that contains address, or null when no loaded file contains it.
HMODULE ModuleFromAddress(const void* address);

// The absolute path of the module's file ("" when unknown). Null names the executable. A shared
// library is named by its soname link (libx.so.2) in the folder it was loaded from, folder links
// resolved, when that link leads to it: the name the dynamic linker keeps across patch upgrades.
std::string ModulePath(HMODULE module);
// The folder holding the module's file, without a trailing '/' ("" when unknown).
std::string ModuleFolder(HMODULE module);

// Windows semantics: copies the path, always NUL-terminated; returns its length without the
// NUL, or size with ERROR_INSUFFICIENT_BUFFER when truncated; 0 with a last error on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR filename, DWORD size);

TDC_PLATFORM_API_END

// The module the calling code is linked into (the shared library that carries it, or the
// executable). Hidden, so that each module answers with its own anchor, never another's copy.
__attribute__((visibility("hidden"))) inline HMODULE ThisModule()
{
    static const char anchor = 0;
    return ModuleFromAddress(&anchor);
}
