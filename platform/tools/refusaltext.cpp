/*
 * Turns a registry status or a registration HRESULT into words for the user, or into an empty
 * string when it has none, which leaves the fallback text to the caller. RegistrationFailureText
 * tries its own table first and hands Win32 codes to RegistryRefusalText, which for access and I/O
 * errors prefers the hive files' own account to its fixed texts. Neither function prints anything
 * or changes the registry.
 */
#include "platform/tools/refusaltext.h"

#include <unistd.h>

#include "platform/win32/registry.h"
#include "platform/win32/registryfiles.h"

std::string RegistryRefusalText(LSTATUS status, ChangedHive hive, std::string_view tool)
{
    const DWORD code = static_cast<DWORD>(status);
    // The hive files name what refused, with the file and what to do, where they can tell.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_REGISTRY_IO_FAILED || code == ERROR_CANTREAD ||
        code == ERROR_CANTWRITE)
        if (std::string refusal = tdc::registry::HiveRefusal(); !refusal.empty()) return refusal;
    switch (code) {
    case ERROR_ACCESS_DENIED:
        // Root is tested before the hive, since the advice to run as root is no help to a process
        // whose effective user is root already.
        if (geteuid() == 0)
            return "Access is denied even to root: the hive file or its folder refuses every write (an immutable "
                   "file, chattr -i, or a file system that maps root to another user)";
        if (hive == ChangedHive::User) return "Access is denied: this user may not write the user's hive file or its folder";
        return "Access is denied: the machine's hive (HKLM, and HKCR's classes) needs root: run " + std::string(tool) +
               " as root (or with sudo), or set TAVROLENDC_REGISTRY_DIR to a folder of your own";
    // This text points at warnings above it, so a HiveWarnings has to be alive while the change is
    // tried, as it is in both tools' run functions.
    case ERROR_REGISTRY_IO_FAILED:
        return "The hive is damaged (the warnings above name its lines) and no backup of its text could be made "
               "beside it, so it was left as it was: free some space, or allow writing, in the hive's folder";
    case ERROR_CANTREAD:
        return "The hive file exists but cannot be read, so it was not written over: check what it is and its "
               "permissions";
    case ERROR_CANTWRITE:
        return "The hive file, its lock file or its folder could not be written; nothing was changed";
    case ERROR_INVALID_PARAMETER:
        return "Invalid key or value name: each name between backslashes has 1 to " +
               std::to_string(tdc::registry::kMaxKeyNameLength) + " characters, a key lies at most " +
               std::to_string(tdc::registry::kMaxKeyDepth) + " levels deep and a value name has at most " +
               std::to_string(tdc::registry::kMaxValueNameLength) + " characters";
    case ERROR_KEY_DELETED:
        return "The key was deleted by another program meanwhile";
    case ERROR_OUTOFMEMORY:
        return "Not enough memory for the change";
    default:
        return {};
    }
}

std::string RegistrationFailureText(HRESULT hr, ChangedHive hive, std::string_view tool)
{
    struct Row {
        HRESULT hr;
        const char* text;
    };
    static constexpr Row kRows[] = {
        {HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND), "The library lacks a registry script that it names"},
        {DISP_E_EXCEPTION, "The library's registry script could not be read"},
        {E_UNEXPECTED, "The library could not find its own file"},
        {TYPE_E_REGISTRYACCESS, "The type library's keys could not be written to the registry or removed from it"},
        {TYPE_E_CANTLOADLIBRARY, "The library's type library could not be loaded"},
        {TYPE_E_INVDATAREAD, "The library's type library could not be read"},
        {E_FAIL, "The library reports an unspecified failure"},
        {E_NOTIMPL, "The library does not implement this entry point"},
    };
    // The table goes first because it holds a Win32 code too: ERROR_RESOURCE_NAME_NOT_FOUND would
    // otherwise reach the registry's switch and come back empty.
    for (const Row& row : kRows)
        if (row.hr == hr) return row.text;
    // The Win32 code is unwrapped before the lookup: 0x80070005 has facility 7 and code 5, so it
    // gets the ERROR_ACCESS_DENIED text for the given hive.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return RegistryRefusalText(static_cast<LSTATUS>(HRESULT_CODE(hr)), hive, tool);
    return {};
}
