// Registration of type libraries under HKCR\TypeLib and their lookup from there.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/nothrow.h"
#include "platform/com/typelib.h"
#include "platform/win32/registry.h"

namespace {

// Lowercase without padding or prefix: 1033 becomes "409" and 0 becomes "0". Eight digits at most
// for a 32-bit value, so the buffer suffices.
std::u16string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return OleFromNarrow(text);
}

// Both parts are hexadecimal, so version 1.10 is named "1.a". ParseVersionName reads the form
// back.
std::u16string VersionName(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

const char16_t* SysKindName(SYSKIND syskind)
{
    switch (syskind) {
    case SYS_WIN16: return u"win16";
    case SYS_WIN32: return u"win32";
    case SYS_MAC: return u"mac";
    case SYS_WIN64: return u"win64";
    }
    // Reached when syskind holds a value outside the enumeration, as a caller's cast could
    // produce.
    return u"win32";
}

// The path below HKLM or HKCU, used for writing and removing. LoadRegTypeLib looks in
// HKEY_CLASSES_ROOT instead, where the path starts at TypeLib.
std::u16string LibraryKey(REFGUID libid) { return u"SOFTWARE\\Classes\\TypeLib\\" + GuidToOleString(libid); }

// Closes the key when the scope ends.
struct OpenKey {
    HKEY key = nullptr;
    OpenKey(HKEY root, const std::u16string& path)
    {
        // A failed open is recorded as a null key, which callers test and the destructor skips.
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
    }
    ~OpenKey()
    {
        if (key) RegCloseKey(key);
    }
    // A copy would close the same handle twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
};

// Returns the names as a list, so callers can delete keys afterwards without disturbing a running
// enumeration. A key that cannot be opened gives an empty list, just like one without subkeys.
std::vector<std::u16string> Subkeys(HKEY root, const std::u16string& path)
{
    std::vector<std::u16string> names;
    OpenKey key(root, path);
    if (!key.key) return names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        // In and out value: the buffer's capacity going in, the name's length without the
        // terminator coming out. It must be set again on each round, or a short name would shrink
        // the room for the next.
        DWORD size = 256;
        if (RegEnumKeyExW(key.key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    return names;
}

// Takes either separator: "/opt/a.so" gives "/opt", "/a.so" keeps the root "/", and a bare file
// name gives an empty string.
std::u16string FolderOf(std::u16string_view path)
{
    size_t slash = path.find_last_of(u"/\\");
    if (slash == std::u16string_view::npos) return u"";
    return std::u16string(path.substr(0, slash == 0 ? 1 : slash));
}

HRESULT Register(HKEY root, ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir)
{
    if (!ptlib || !szFullPath || !*szFullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = ptlib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // The attributes are copied so that the library's structure can go back at once, before any
    // later return.
    const TLIBATTR lib = *attr;
    ptlib->ReleaseTLibAttr(attr);
    BSTR doc = nullptr;
    hr = ptlib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    const std::u16string help(BstrView(doc));
    SysFreeString(doc);

    const std::u16string version = LibraryKey(lib.guid) + u"\\" + VersionName(lib.wMajorVerNum, lib.wMinorVerNum);
    const std::u16string helpDir = szHelpDir ? std::u16string(szHelpDir) : FolderOf(szFullPath);
    const std::u16string file = version + u"\\" + Hex(lib.lcid) + u"\\" + SysKindName(lib.syskind);
    // For version 1.10, lcid 1033 and a 64-bit library the file's key ends in "\1.a\409\win64".
    // Writing stops at the first refusal, with the earlier keys left in place.
    const std::pair<std::u16string, std::u16string> writes[] = {
        {version, help}, {version + u"\\FLAGS", u"0"}, {file, std::u16string(szFullPath)}, {version + u"\\HELPDIR", helpDir}};
    for (const auto& [key, value] : writes)
        if (RegWriteString(root, key, u"", value) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

// A key that is already missing counts as removed, so unregistering twice succeeds.
bool Gone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

// Works from the innermost key outwards: system kind, language, version, library. Each outer key
// goes only when the step before has left nothing under it that counts, so the order must be kept.
HRESULT Unregister(HKEY root, REFGUID libID, WORD major, WORD minor, LCID lcid, SYSKIND syskind)
{
    const std::u16string library = LibraryKey(libID);
    const std::u16string version = library + u"\\" + VersionName(major, minor);
    const std::u16string language = version + u"\\" + Hex(lcid);
    if (!Gone(RegDeleteTreeW(root, (language + u"\\" + SysKindName(syskind)).c_str()))) return TYPE_E_REGISTRYACCESS;
    // The language key stays while another system kind, such as win32 beside win64, is registered
    // under it.
    if (Subkeys(root, language).empty() && !Gone(RegDeleteKeyW(root, language.c_str()))) return TYPE_E_REGISTRYACCESS;
    // The version stays while another language is registered under it.
    bool languageLeft = false;
    // FLAGS and HELPDIR belong to the version itself and are no languages; counting them would
    // keep the version key for good.
    for (const std::u16string& name : Subkeys(root, version))
        if (name != u"FLAGS" && name != u"HELPDIR") languageLeft = true;
    // The whole tree is deleted because FLAGS and HELPDIR may still be below the version.
    if (!languageLeft && !Gone(RegDeleteTreeW(root, version.c_str()))) return TYPE_E_REGISTRYACCESS;
    if (Subkeys(root, library).empty() && !Gone(RegDeleteTreeW(root, library.c_str()))) return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

std::optional<std::pair<WORD, WORD>> ParseVersionName(std::u16string_view name)
{
    std::string text = NarrowFromOle(name);
    unsigned major = 0, minor = 0;
    int used = 0;
    // %n stores how many characters were read and does not count towards the result of 2. "1.a"
    // gives 1 and 10; "1.2.3" is refused because 3 of its 5 characters were read; "10000.0" is
    // refused because its major exceeds a WORD.
    if (std::sscanf(text.c_str(), "%x.%x%n", &major, &minor, &used) != 2 || static_cast<size_t>(used) != text.size() ||
        major > 0xFFFF || minor > 0xFFFF)
        return std::nullopt;
    return std::pair{static_cast<WORD>(major), static_cast<WORD>(minor)};
}

}  // namespace

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir)
{
    return CallNoThrow([&] { return Register(HKEY_LOCAL_MACHINE, ptlib, szFullPath, szHelpDir); });
}

HRESULT RegisterTypeLibForUser(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir)
{
    return CallNoThrow([&] { return Register(HKEY_CURRENT_USER, ptlib, szFullPath, szHelpDir); });
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind)
{
    return CallNoThrow([&] { return Unregister(HKEY_LOCAL_MACHINE, libID, wVerMajor, wVerMinor, lcid, syskind); });
}

HRESULT UnRegisterTypeLibForUser(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind)
{
    return CallNoThrow([&] { return Unregister(HKEY_CURRENT_USER, libID, wVerMajor, wVerMinor, lcid, syskind); });
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib)
{
    if (!pptlib) return E_POINTER;
    *pptlib = nullptr;
    return CallNoThrow([&] {
        const std::u16string library = u"TypeLib\\" + GuidToOleString(rguid);
        std::optional<std::pair<WORD, WORD>> best;
        std::u16string bestName;
        for (const std::u16string& name : Subkeys(HKEY_CLASSES_ROOT, library)) {
            auto version = ParseVersionName(name);
            // The major version must match exactly, while a higher minor will do. Asked for 1.2
            // with 1.1, 1.3, 1.a and 2.0 registered, the loop settles on 1.a, since minors compare
            // as numbers (10 over 3).
            if (!version || version->first != wVerMajor || version->second < wVerMinor) continue;
            // The key's own name is kept because rebuilding it from the numbers could miss the
            // key: "01.0" also parses as 1.0.
            if (!best || version->second > best->second) best = version, bestName = name;
        }
        if (!best) return TYPE_E_LIBNOTREGISTERED;
        const std::u16string version = library + u"\\" + bestName + u"\\";
        // The version is settled before the language, so a lower version that has the wanted lcid
        // is not considered. The first non-empty path decides: if loading it fails, that error is
        // returned without trying the neutral entry.
        for (LCID tried : {lcid, LCID{0}}) {
            auto path = RegReadString(HKEY_CLASSES_ROOT, version + Hex(tried) + u"\\" + SysKindName(kNativeSysKind), u"");
            if (path && !path->empty()) return LoadTypeLib(path->c_str(), pptlib);
        }
        return TYPE_E_LIBNOTREGISTERED;
    });
}
