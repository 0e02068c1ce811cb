/*
 * Implements the registry calls on top of hive files. A handle names a view and a path rather than
 * a loaded node, so each call looks its key up afresh and can find that it has been deleted. Reads
 * go through Resolve and Snapshot; changes go through TargetOf and a callback run by the hive's
 * Update, which sets a flag when it altered the tree. The A and W entry points share templates
 * that work in UTF-16 and convert at the edges, and they run them inside Guard. The set of open
 * handles is shared by all threads under g_handleMutex.
 */
#include "platform/win32/registry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/win32/registryhive.h"

using namespace tdc::registry;

namespace {

constexpr LSTATUS kOk = ERROR_SUCCESS;

// Machine and User each read one hive. Classes overlays the user hive's SOFTWARE\Classes on the
// machine hive's.
enum class View { Machine, User, Classes };

// What a key handle names: a view and a path inside it (for Classes, below SOFTWARE\Classes).
struct KeyState {
    View view;
    KeyPath path;
};

// Guards the set in Handles(). It is held just for a lookup, insert or erase, not while a hive is
// read or updated.
std::mutex g_handleMutex;
std::set<const KeyState*>& Handles()
{
    // Built on first use, so a registry call made during another file's static initialisation
    // finds a constructed set.
    static std::set<const KeyState*> handles;
    return handles;
}

std::optional<KeyState> Resolve(HKEY key)
{
    // The predefined keys are constants that never enter the handle set, so they are matched
    // before the lookup and need no lock.
    if (key == HKEY_LOCAL_MACHINE) return KeyState{View::Machine, {}};
    if (key == HKEY_CURRENT_USER) return KeyState{View::User, {}};
    if (key == HKEY_CLASSES_ROOT) return KeyState{View::Classes, {}};
    std::lock_guard lock(g_handleMutex);
    // The handle is searched for by its pointer value before anything is read through it, so a
    // value that is not in the set is never dereferenced.
    auto it = Handles().find(reinterpret_cast<const KeyState*>(key));
    if (it == Handles().end()) return std::nullopt;
    // Returns a copy made under the lock. RegCloseKey on another thread may then free the original
    // while this call goes on with its own state.
    return **it;
}

HKEY NewHandle(KeyState state)
{
    auto owned = std::make_unique<KeyState>(std::move(state));
    std::lock_guard lock(g_handleMutex);
    // The insert may throw, so ownership is released only after it has succeeded; until then the
    // unique_ptr frees the state.
    Handles().insert(owned.get());
    return reinterpret_cast<HKEY>(owned.release());
}

KeyPath Joined(const KeyPath& a, const KeyPath& b)
{
    KeyPath out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Turns a path within a view into a path within a hive. For Classes, a key "CLSID" becomes
// SOFTWARE\Classes\CLSID; the other views use their path unchanged.
KeyPath HivePath(View view, const KeyPath& path)
{
    return view == View::Classes ? Joined({u"SOFTWARE", u"Classes"}, path) : path;
}

// --- text of the A and W flavours -----------------------------------------------------------

std::u16string ToOle(const char* text)
{
    std::u16string out;
    // The cast through unsigned char prevents sign extension: byte 0xE9 becomes U+00E9, where a
    // signed char would give U+FFE9. A null pointer gives an empty string.
    for (; text && *text; ++text) out.push_back(static_cast<unsigned char>(*text));
    return out;
}
std::u16string ToOle(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

template <class Ch>
std::basic_string<Ch> FromOle(std::u16string_view text)
{
    if constexpr (std::is_same_v<Ch, char16_t>) {
        return std::u16string(text);
    } else {
        std::string out;
        for (char16_t c : text) out.push_back(c > 0xFF ? '?' : static_cast<char>(c));
        return out;
    }
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Stored string data is UTF-16LE; A callers hand in and get back one byte per code unit.
template <class Ch>
std::vector<BYTE> DataForStore(DWORD type, const BYTE* data, DWORD size)
{
    // Types other than strings are stored byte for byte, and W string data already has the stored
    // layout.
    if (!IsStringType(type) || std::is_same_v<Ch, char16_t>) return std::vector<BYTE>(data, data + size);
    std::vector<BYTE> out;
    out.reserve(size * 2u);
    // Widens each byte with a zero high byte: 41 42 00 is stored as 41 00 42 00 00 00.
    for (DWORD i = 0; i < size; ++i) out.insert(out.end(), {data[i], 0});
    return out;
}

// Turns stored data into what the caller's flavour expects. String data is decoded to UTF-16
// units, terminated if need be and encoded again, so the result can be longer or shorter than the
// stored bytes.
template <class Ch>
std::vector<BYTE> DataForCaller(const RegValue& value)
{
    if (!IsStringType(value.type)) return value.data;
    std::u16string units;
    // Joins byte pairs with the low byte first. An odd last byte counts as a low byte with a zero
    // high byte, so 41 00 42 gives the units 0x0041 and 0x0042.
    for (size_t i = 0; i < value.data.size(); i += 2)
        units.push_back(
            static_cast<char16_t>(value.data[i] | (i + 1 < value.data.size() ? value.data[i + 1] << 8 : 0)));
    // Callers treat the result as a C string; never hand out one without its terminator.
    if (units.empty() || units.back() != u'\0') units.push_back(u'\0');
    // Stored bytes 41 00 42 00 have become three units with the added terminator, which makes 3
    // bytes for an A caller and 6 for a W caller.
    std::basic_string<Ch> text = FromOle<Ch>(units);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(Ch));
}

// Splits "a\b\c" (one trailing '\' allowed); empty or over-long components are refused.
LSTATUS SplitPath(std::u16string_view text, KeyPath& out)
{
    out.clear();
    // Only one trailing separator is dropped, so "a\" means "a". Empty text, or "\" alone,
    // succeeds with an empty path, which callers take as the base key itself.
    if (!text.empty() && text.back() == u'\\') text.remove_suffix(1);
    if (text.empty()) return kOk;
    size_t start = 0;
    while (true) {
        size_t end = text.find(u'\\', start);
        std::u16string_view part = text.substr(start, end == std::u16string_view::npos ? text.npos : end - start);
        // A leading or doubled '\' shows up here as an empty part. On refusal, out may already
        // hold the parts before the bad one, so callers must not use it.
        if (part.empty() || part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        out.emplace_back(part);
        if (end == std::u16string_view::npos) return kOk;
        start = end + 1;
    }
}

// --- reading: one key as the view shows it ---------------------------------------------------

struct KeySnapshot {
    // Keeps the trees that were read alive. The layer pointers, and the value pointers returned by
    // FindValue and Values, point into these trees and must not outlive the snapshot.
    std::shared_ptr<const RegNode> hives[2];
    const RegNode* layers[2] = {nullptr, nullptr};  // layers[0] wins over layers[1]
    bool isRoot = false;

    // A view's root counts as existing even when no hive holds a node for it yet.
    bool Exists() const { return isRoot || layers[0] || layers[1]; }

    // Searches the layers in order of precedence, so a user value hides a machine value of the
    // same name.
    const RegValue* FindValue(std::u16string_view name) const
    {
        for (const RegNode* layer : layers)
            if (const RegValue* v = layer ? layer->FindValue(name) : nullptr) return v;
        return nullptr;
    }

    std::vector<const RegValue*> Values() const
    {
        std::vector<const RegValue*> out;
        for (const RegNode* layer : layers) {
            if (!layer) continue;
            // A value is listed only if FindValue returns this very object. That drops a machine
            // value hidden by a user one and leaves the visible user values ahead of the machine
            // ones.
            for (const RegValue& v : layer->values)
                if (FindValue(v.name) == &v) out.push_back(&v);
        }
        return out;
    }

    std::vector<std::u16string> Subkeys() const
    {
        // The map sorts the names and merges those NameLess treats as equal. Since emplace keeps
        // an entry that is already there, the spelling from layers[0] is the one shown.
        std::map<std::u16string, std::u16string, NameLess> names;
        for (const RegNode* layer : layers)
            if (layer)
                for (const auto& [key, child] : layer->subkeys) names.emplace(key, child->name);
        std::vector<std::u16string> out;
        for (auto& [key, name] : names) out.push_back(name);
        return out;
    }
};

KeySnapshot Snapshot(const KeyState& key)
{
    KeySnapshot snap;
    // Tested on the view's path, before HivePath puts SOFTWARE\Classes in front and makes a
    // Classes root look like an ordinary key.
    snap.isRoot = key.path.empty();
    KeyPath path = HivePath(key.view, key.path);
    auto layer = [&](int i, const HiveFile& hive) {
        // The tree is stored in the snapshot before FindKey takes a pointer into it. A key the
        // hive lacks leaves the layer null.
        snap.hives[i] = hive.Read();
        snap.layers[i] = FindKey(*snap.hives[i], path);
    };
    if (key.view == View::Machine) layer(0, MachineHive());
    if (key.view == View::User) layer(0, UserHive());
    if (key.view == View::Classes) {
        layer(0, UserHive());
        layer(1, MachineHive());
    }
    return snap;
}

// --- writing: which hive a change goes to ----------------------------------------------------

struct WriteTarget {
    HiveFile hive;
    KeyPath path;
};

// Changes to an existing key of HKEY_CLASSES_ROOT go to the user's copy when there is one.
WriteTarget TargetOf(const KeyState& key, bool newKey)
{
    KeyPath path = HivePath(key.view, key.path);
    if (key.view == View::User) return {UserHive(), path};
    // The user's copy is looked for at the moment of the write, so the same Classes handle can
    // write to a different hive once a user copy appears or goes. New keys skip this test and fall
    // through to the machine hive.
    if (key.view == View::Classes && !newKey && FindKey(*UserHive().Read(), path)) return {UserHive(), path};
    return {MachineHive(), path};
}

// Runs change on the key the handle names inside its target hive.
template <class Change>
LSTATUS UpdateKey(const KeyState& key, Change change)
{
    WriteTarget target = TargetOf(key, false);
    return target.hive.Update([&](RegNode& root, bool& changed) -> LSTATUS {
        // The key is searched for again inside the update, in the tree being changed. A missing
        // key below the root means it has gone since the handle was opened.
        if (RegNode* node = FindKey(root, target.path)) return change(*node, changed);
        if (!key.path.empty()) return ERROR_KEY_DELETED;
        // A view's root always exists; it enters the hive only with a change that succeeds, so that a
        // failed one leaves the tree as it was.
        RegNode fresh;
        LSTATUS status = change(fresh, changed);
        if (status != kOk || !changed) return status;
        bool created = false;
        RegNode& made = CreateKey(root, target.path, created);
        made.values = std::move(fresh.values);
        made.subkeys = std::move(fresh.subkeys);
        return kOk;
    });
}

// Copies data out with the ERROR_MORE_DATA protocol of the query functions.
LSTATUS CopyOut(const std::vector<BYTE>& bytes, DWORD type, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    // A buffer without a size is refused because its capacity would be unknown.
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    if (lpType) *lpType = type;
    // With no size pointer the caller only wants the type or to know that the value exists. With a
    // size pointer but no buffer, the call succeeds and reports the size needed.
    if (!lpcbData) return kOk;
    DWORD need = static_cast<DWORD>(bytes.size());
    // Nothing is copied in part. With 6 bytes of data and a buffer of 4, the caller gets
    // ERROR_MORE_DATA, the number 6 and the type set above.
    if (lpData && *lpcbData < need) {
        *lpcbData = need;
        return ERROR_MORE_DATA;
    }
    if (lpData && need) std::memcpy(lpData, bytes.data(), need);
    *lpcbData = need;
    return kOk;
}

template <class Ch>
LSTATUS CopyName(std::u16string_view name, Ch* buffer, LPDWORD cch)
{
    if (!buffer || !cch) return ERROR_INVALID_PARAMETER;
    std::basic_string<Ch> text = FromOle<Ch>(name);
    // On input the count includes room for the terminator; on output it does not. "abc" needs a
    // count of 4 and returns 3. A count of 3 gives ERROR_MORE_DATA and is left unchanged.
    if (*cch <= text.size()) return ERROR_MORE_DATA;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = Ch{};
    *cch = static_cast<DWORD>(text.size());
    return kOk;
}

// --- the A/W skeletons -----------------------------------------------------------------------

template <class Ch>
LSTATUS OpenKey(HKEY hKey, const Ch* subKey, PHKEY result)
{
    // Once the pointer is known to be usable, the result is cleared, so later failures leave a
    // null handle instead of an old one.
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto base = Resolve(hKey);
    if (!base) return ERROR_INVALID_HANDLE;
    KeyPath sub;
    // A null or empty name gives an empty path, so the call opens the base key again under a new
    // handle that has to be closed separately.
    if (LSTATUS s = SplitPath(ToOle(subKey), sub); s != kOk) return s;
    KeyState key{base->view, Joined(base->path, sub)};
    KeySnapshot snap = Snapshot(key);
    // With no subkey named, the missing key is the one behind the handle itself, so it is reported
    // as deleted rather than as not found.
    if (!snap.Exists()) return sub.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    *result = NewHandle(std::move(key));
    return kOk;
}

template <class Ch>
LSTATUS CreateKeyT(HKEY hKey, const Ch* subKey, DWORD reserved, PHKEY result, LPDWORD disposition)
{
    if (!result || reserved != 0) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto base = Resolve(hKey);
    if (!base) return ERROR_INVALID_HANDLE;
    KeyPath sub;
    if (LSTATUS s = SplitPath(ToOle(subKey), sub); s != kOk) return s;
    KeyState key{base->view, Joined(base->path, sub)};
    // Reports a base key that was deleted after its handle was opened, instead of creating a path
    // beneath it. A view's root has an empty path and needs no check.
    if (!base->path.empty() && !Snapshot(*base).Exists()) return ERROR_KEY_DELETED;
    bool created = false;
    // A Classes key visible in either hive is simply opened. Without this test, a key found only
    // in the user hive would get a second copy in the machine hive. The other views always enter
    // Update, where CreateKey reports whether the key was new.
    if (key.view != View::Classes || !Snapshot(key).Exists()) {
        WriteTarget target = TargetOf(key, true);
        // A hive holding a deeper key would read back as corrupt.
        if (target.path.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        LSTATUS status = target.hive.Update([&](RegNode& root, bool& changed) -> LSTATUS {
            CreateKey(root, target.path, created);
            // Opening an existing key reports no change to the hive.
            changed = created;
            return kOk;
        });
        // A failed update returns before a handle is made, so result stays null.
        if (status != kOk) return status;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(std::move(key));
    return kOk;
}

template <class Ch>
LSTATUS QueryValue(HKEY hKey, const Ch* name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData)
{
    if (reserved) return ERROR_INVALID_PARAMETER;
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    KeySnapshot snap = Snapshot(*key);
    if (!snap.Exists()) return ERROR_KEY_DELETED;
    const RegValue* value = snap.FindValue(ToOle(name));
    if (!value) return ERROR_FILE_NOT_FOUND;
    // The data is converted before its size is compared, so sizes are in the caller's flavour: the
    // text "AB" with its terminator needs 3 bytes for A and 6 for W.
    return CopyOut(DataForCaller<Ch>(*value), value->type, type, data, cbData);
}

template <class Ch>
LSTATUS SetValue(HKEY hKey, const Ch* name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData)
{
    // Null data is accepted only with a size of zero, which stores an empty value.
    if (reserved != 0 || (!data && cbData != 0)) return ERROR_INVALID_PARAMETER;
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    // The data is copied and converted before the hive update begins, so the callback only has to
    // move it into place.
    RegValue value{ToOle(name), type, DataForStore<Ch>(type, data, cbData)};
    if (value.name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    return UpdateKey(*key, [&](RegNode& node, bool& changed) -> LSTATUS {
        // An existing value is overwritten where it stands and keeps its place in the enumeration;
        // a new one goes to the end. The name's first spelling stays too, since only type and data
        // are replaced.
        if (RegValue* existing = node.FindValue(value.name)) {
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            node.values.push_back(std::move(value));
        }
        changed = true;
        return kOk;
    });
}

template <class Ch>
LSTATUS DeleteValue(HKEY hKey, const Ch* name)
{
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    std::u16string valueName = ToOle(name);
    return UpdateKey(*key, [&](RegNode& node, bool& changed) -> LSTATUS {
        // Searches only the hive that TargetOf chose. After a user value is deleted from a Classes
        // key, a machine value of the same name becomes visible again.
        auto it = std::find_if(node.values.begin(), node.values.end(),
                               [&](const RegValue& v) { return CompareNames(v.name, valueName) == 0; });
        if (it == node.values.end()) return ERROR_FILE_NOT_FOUND;
        node.values.erase(it);
        changed = true;
        return kOk;
    });
}

// Deletes hKey\subKey; a tree delete also takes its subkeys, a plain one refuses them.
template <class Ch>
LSTATUS DeleteKey(HKEY hKey, const Ch* subKey, bool tree)
{
    auto base = Resolve(hKey);
    if (!base) return ERROR_INVALID_HANDLE;
    KeyPath sub;
    if (LSTATUS s = SplitPath(ToOle(subKey), sub); s != kOk) return s;
    KeyState key{base->view, Joined(base->path, sub)};
    // A predefined root is never emptied or deleted wholesale.
    if (key.path.empty()) return ERROR_ACCESS_DENIED;
    // A tree delete without a subkey empties the key behind the handle but keeps the key, so the
    // handle remains usable.
    if (tree && sub.empty()) {
        return UpdateKey(key, [](RegNode& node, bool& changed) -> LSTATUS {
            // Worked out before the clearing, which would make both tests read as empty. A key
            // that was already empty reports no change.
            changed = !node.values.empty() || !node.subkeys.empty();
            node.values.clear();
            node.subkeys.clear();
            return kOk;
        });
    }
    WriteTarget target = TargetOf(key, false);
    return target.hive.Update([&](RegNode& root, bool& changed) -> LSTATUS {
        // The path has at least one part here, because an empty key path was refused above; that
        // makes end() - 1 and back() valid.
        KeyPath parentPath(target.path.begin(), target.path.end() - 1);
        RegNode* parent = FindKey(root, parentPath);
        // Without a parent the iterator is only a placeholder. The next line tests parent first,
        // so the placeholder is never compared.
        auto it = parent ? parent->subkeys.find(target.path.back()) : decltype(parent->subkeys.end()){};
        if (!parent || it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        if (!tree && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
        // Erasing the entry takes the whole subtree out of this hive, which is all a tree delete
        // needs. For Classes, a machine copy under a deleted user copy shows through again.
        parent->subkeys.erase(it);
        changed = true;
        return kOk;
    });
}

template <class Ch>
LSTATUS EnumKey(HKEY hKey, DWORD index, Ch* name, LPDWORD cchName, LPDWORD reserved, Ch* cls, LPDWORD cchClass,
                FILETIME* lastWrite)
{
    if (reserved) return ERROR_INVALID_PARAMETER;
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    KeySnapshot snap = Snapshot(*key);
    if (!snap.Exists()) return ERROR_KEY_DELETED;
    // The list is rebuilt on each call, so an index holds only while the key is unchanged.
    // Deleting subkey 0 moves the former subkey 1 to index 0; a caller that deletes while
    // enumerating has to allow for that.
    std::vector<std::u16string> names = snap.Subkeys();
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    if (LSTATUS s = CopyName<Ch>(names[index], name, cchName); s != kOk) return s;
    // Class names are not kept, so the class comes back as an empty string of length 0.
    if (cchClass) {
        if (cls && *cchClass > 0) cls[0] = Ch{};
        *cchClass = 0;
    }
    // No write times are kept either; the caller gets a zero time.
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return kOk;
}

template <class Ch>
LSTATUS EnumValue(HKEY hKey, DWORD index, Ch* name, LPDWORD cchName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD cbData)
{
    if (reserved) return ERROR_INVALID_PARAMETER;
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    KeySnapshot snap = Snapshot(*key);
    if (!snap.Exists()) return ERROR_KEY_DELETED;
    std::vector<const RegValue*> values = snap.Values();
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    // The name is copied first and its count overwritten with the actual length. If the data then
    // does not fit, the caller must reset the name count as well before trying again.
    if (LSTATUS s = CopyName<Ch>(values[index]->name, name, cchName); s != kOk) return s;
    return CopyOut(DataForCaller<Ch>(*values[index]), values[index]->type, type, data, cbData);
}

template <class Ch>
LSTATUS QueryInfo(HKEY hKey, Ch* cls, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                  LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                  LPDWORD securityDescriptor, FILETIME* lastWrite)
{
    if (reserved) return ERROR_INVALID_PARAMETER;
    auto key = Resolve(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    KeySnapshot snap = Snapshot(*key);
    if (!snap.Exists()) return ERROR_KEY_DELETED;
    std::vector<std::u16string> names = snap.Subkeys();
    std::vector<const RegValue*> list = snap.Values();
    DWORD longestKey = 0, longestName = 0, largestData = 0;
    // Name lengths are in characters without the terminator, so a buffer for EnumKey or EnumValue
    // needs one more than the maximum reported here.
    for (const auto& n : names) longestKey = std::max(longestKey, static_cast<DWORD>(n.size()));
    for (const RegValue* v : list) {
        longestName = std::max(longestName, static_cast<DWORD>(v->name.size()));
        // Measures the converted data, including a terminator added for the caller, so a buffer of
        // this size fits any value of the key as long as the key does not change.
        largestData = std::max(largestData, static_cast<DWORD>(DataForCaller<Ch>(*v).size()));
    }
    // The outputs are optional; a null pointer skips that one.
    auto put = [](LPDWORD out, DWORD value) {
        if (out) *out = value;
    };
    if (cchClass) {
        if (cls && *cchClass > 0) cls[0] = Ch{};
        *cchClass = 0;
    }
    put(subKeys, static_cast<DWORD>(names.size()));
    put(maxSubKeyLen, longestKey);
    put(maxClassLen, 0);
    put(values, static_cast<DWORD>(list.size()));
    put(maxValueNameLen, longestName);
    put(maxValueLen, largestData);
    put(securityDescriptor, 0);
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return kOk;
}

// Allocation failures and other exceptions stop at the API boundary.
template <class F>
LSTATUS Guard(F&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    } catch (...) {
        return ERROR_CANTWRITE;
    }
}

}  // namespace

// The options and the access mask are left unnamed because they have no effect: a handle carries
// no access rights. The type of lpSubKey selects the A or W form of the template.
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    return Guard([&] { return OpenKey(hKey, lpSubKey, phkResult); });
}
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    return Guard([&] { return OpenKey(hKey, lpSubKey, phkResult); });
}
// The class, options, access mask and security attributes are accepted and ignored.
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                        PHKEY phkResult, LPDWORD lpdwDisposition)
{
    return Guard([&] { return CreateKeyT(hKey, lpSubKey, Reserved, phkResult, lpdwDisposition); });
}
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                        PHKEY phkResult, LPDWORD lpdwDisposition)
{
    return Guard([&] { return CreateKeyT(hKey, lpSubKey, Reserved, phkResult, lpdwDisposition); });
}

LSTATUS RegCloseKey(HKEY hKey)
{
    // Predefined keys own no state, so closing one succeeds and changes nothing.
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT) return kOk;
    const auto* state = reinterpret_cast<const KeyState*>(hKey);
    {
        std::lock_guard lock(g_handleMutex);
        // Erasing by pointer value decides who owns the state. If two threads close the same
        // handle, one erase returns 1 and goes on to the delete, while the other gets
        // ERROR_INVALID_HANDLE.
        if (Handles().erase(state) == 0) return ERROR_INVALID_HANDLE;
    }
    // The state is already out of the set, and Resolve hands out copies only, so no running call
    // still reads it.
    delete state;
    return kOk;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData)
{
    return Guard([&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData)
{
    return Guard([&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    return Guard([&] { return SetValue(hKey, lpValueName, Reserved, dwType, lpData, cbData); });
}
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    return Guard([&] { return SetValue(hKey, lpValueName, Reserved, dwType, lpData, cbData); });
}
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    return Guard([&] { return DeleteValue(hKey, lpValueName); });
}
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    return Guard([&] { return DeleteValue(hKey, lpValueName); });
}
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
{
    // A plain delete must name a subkey. With an empty name, DeleteKey would resolve to the
    // handle's own key and remove that.
    if (!lpSubKey || !*lpSubKey) return ERROR_INVALID_PARAMETER;
    return Guard([&] { return DeleteKey(hKey, lpSubKey, false); });
}
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    if (!lpSubKey || !*lpSubKey) return ERROR_INVALID_PARAMETER;
    return Guard([&] { return DeleteKey(hKey, lpSubKey, false); });
}
LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey)
{
    // A null or empty name is allowed here and empties the key behind the handle.
    return Guard([&] { return DeleteKey(hKey, lpSubKey, true); });
}
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    return Guard([&] { return DeleteKey(hKey, lpSubKey, true); });
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                      LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    return Guard(
        [&] { return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime); });
}
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                      LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    return Guard(
        [&] { return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime); });
}
LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    // The type of lpValueName selects the flavour for both the name and string data.
    return Guard(
        [&] { return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData); });
}
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    return Guard(
        [&] { return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData); });
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime)
{
    // The type of lpClass selects the flavour even when the pointer is null. It decides how
    // lpcbMaxValueLen counts string data: one byte per character here, two in the W call.
    return Guard([&] {
        return QueryInfo(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                         lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
    });
}
LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime)
{
    return Guard([&] {
        return QueryInfo(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                         lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
    });
}
