// The convenience readers and writers of registry.h, over the public A and W functions.
#include "platform/win32/registry.h"

#include <cstring>
#include <vector>

namespace {

// One spelling for both flavours, so that each helper is written once.
LSTATUS Open(HKEY root, const char* sub, PHKEY key) { return RegOpenKeyExA(root, sub, 0, KEY_READ, key); }
// The templates below call these names with a Ch pointer, so overload resolution picks the A or
// the W function: char16_t text lands here, char text in the overload above.
LSTATUS Open(HKEY root, const char16_t* sub, PHKEY key) { return RegOpenKeyExW(root, sub, 0, KEY_READ, key); }
LSTATUS Create(HKEY root, const char* sub, PHKEY key)
{
    return RegCreateKeyExA(root, sub, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, nullptr);
}
// The null last argument drops the disposition, so callers cannot tell a new key from one that was
// already there.
LSTATUS Create(HKEY root, const char16_t* sub, PHKEY key)
{
    return RegCreateKeyExW(root, sub, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, nullptr);
}
LSTATUS Query(HKEY key, const char* name, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return RegQueryValueExA(key, name, nullptr, type, data, size);
}
LSTATUS Query(HKEY key, const char16_t* name, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return RegQueryValueExW(key, name, nullptr, type, data, size);
}
LSTATUS Set(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    return RegSetValueExA(key, name, 0, type, data, size);
}
LSTATUS Set(HKEY key, const char16_t* name, DWORD type, const BYTE* data, DWORD size)
{
    return RegSetValueExW(key, name, 0, type, data, size);
}

// Closes the key when the scope ends.
class KeyHolder {
public:
    KeyHolder() = default;
    ~KeyHolder()
    {
        if (key_) RegCloseKey(key_);
    }
    // A copy would hold the same handle, and both destructors would close it.
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    // For an open or create call to fill. Use it once per holder: a second fill would overwrite
    // the first key without closing it.
    PHKEY out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Reads the raw bytes in two steps, size first and data second. The views are copied because they
// need not end in a NUL, which the registry functions rely on to find the end of a name. Use type
// and data only on ERROR_SUCCESS.
template <class Ch>
LSTATUS ReadValue(HKEY root, std::basic_string_view<Ch> subKey, std::basic_string_view<Ch> valueName, DWORD& type,
                  std::vector<BYTE>& data)
{
    std::basic_string<Ch> sub(subKey), name(valueName);
    KeyHolder key;
    if (LSTATUS s = Open(root, sub.c_str(), key.out()); s != ERROR_SUCCESS) return s;
    // The value may grow between asking for its size and reading it; ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        // With a null data pointer the call only reports the size.
        if (LSTATUS s = Query(key.get(), name.c_str(), &type, nullptr, &size); s != ERROR_SUCCESS) return s;
        data.assign(size, 0);
        LSTATUS s = Query(key.get(), name.c_str(), &type, data.data(), &size);
        if (s == ERROR_MORE_DATA) continue;
        // The value may also have shrunk since its size was asked, so the buffer is cut to what
        // the second call reported.
        data.resize(size);
        return s;
    }
    // Reached only when the value outgrew the buffer on all four attempts.
    return ERROR_MORE_DATA;
}

// A missing key, a failed read and a value of another type all give nullopt. Trailing NULs are all
// removed, so a value of nothing but NULs reads as an empty string; NULs inside the text stay.
template <class Ch>
std::optional<std::basic_string<Ch>> ReadString(HKEY root, std::basic_string_view<Ch> subKey,
                                                std::basic_string_view<Ch> valueName)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadValue(root, subKey, valueName, type, data) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // The division drops an incomplete last character: 7 bytes would give 3 char16_t units, and
    // the copy below then takes 6 bytes.
    std::basic_string<Ch> text(data.size() / sizeof(Ch), Ch{});
    std::memcpy(text.data(), data.data(), text.size() * sizeof(Ch));
    while (!text.empty() && text.back() == Ch{}) text.pop_back();
    return text;
}

// Nothing is undone on failure: a key created here remains when setting the value fails.
template <class Ch>
LSTATUS WriteValue(HKEY root, std::basic_string_view<Ch> subKey, std::basic_string_view<Ch> valueName, DWORD type,
                   const BYTE* data, DWORD size)
{
    std::basic_string<Ch> sub(subKey), name(valueName);
    KeyHolder key;
    if (LSTATUS s = Create(root, sub.c_str(), key.out()); s != ERROR_SUCCESS) return s;
    return Set(key.get(), name.c_str(), type, data, size);
}

template <class Ch>
LSTATUS WriteString(HKEY root, std::basic_string_view<Ch> subKey, std::basic_string_view<Ch> valueName,
                    std::basic_string_view<Ch> value)
{
    std::basic_string<Ch> text(value);
    // The size is in bytes and counts the terminating NUL: "abc" is 4 bytes as char and 8 as
    // char16_t.
    return WriteValue<Ch>(root, subKey, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(Ch)));
}

}  // namespace

std::optional<std::string> RegReadString(HKEY root, std::string_view subKey, std::string_view valueName)
{
    return ReadString<char>(root, subKey, valueName);
}
std::optional<std::u16string> RegReadString(HKEY root, std::u16string_view subKey, std::u16string_view valueName)
{
    return ReadString<char16_t>(root, subKey, valueName);
}
std::optional<DWORD> RegReadDword(HKEY root, std::string_view subKey, std::string_view valueName)
{
    DWORD type = 0, value = 0;
    std::vector<BYTE> data;
    if (ReadValue<char>(root, subKey, valueName, type, data) != ERROR_SUCCESS) return std::nullopt;
    // The size must match exactly, so a shorter value is refused rather than left partly filled.
    if (type != REG_DWORD || data.size() != sizeof value) return std::nullopt;
    std::memcpy(&value, data.data(), sizeof value);
    return value;
}
LSTATUS RegWriteString(HKEY root, std::string_view subKey, std::string_view valueName, std::string_view value)
{
    return WriteString<char>(root, subKey, valueName, value);
}
LSTATUS RegWriteString(HKEY root, std::u16string_view subKey, std::u16string_view valueName, std::u16string_view value)
{
    return WriteString<char16_t>(root, subKey, valueName, value);
}
LSTATUS RegWriteDword(HKEY root, std::string_view subKey, std::string_view valueName, DWORD value)
{
    // The parameter's own bytes are stored in the machine's byte order, as RegReadDword copies
    // them back.
    return WriteValue<char>(root, subKey, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
