/*
 * Applies registration scripts: text listing keys and values below HKCR, HKCU or HKLM is read into
 * a tree, which is then written to the registry or taken back out of it. CRegObject::Run drives
 * both halves: ScriptReader turns the text into roots, looking up each %name% among the object's
 * replacements, and one Runner per root walks the keys recursively. Reading ends before the first
 * registry call, so a script with a syntax error changes nothing. A failed write or deletion stops
 * the walk, and what was done before it stays done.
 */
#include "platform/atl/registrar.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <optional>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/nothrow.h"
#include "platform/win32/registryfiles.h"

namespace {

// --- the script as a tree ---------------------------------------------------------------------

struct Value {
    DWORD type = REG_SZ;
    // The bytes exactly as the registry stores them, terminator included for strings.
    std::vector<BYTE> data;
};

// None: created on registration, removed on unregistration once it has no subkeys. NoRemove:
// created, but never itself deleted. ForceRemove: its whole tree is deleted before it is created
// anew, and again on unregistration. Delete: its tree is deleted on registration and the entry is
// skipped on unregistration.
enum class KeyFlag { None, NoRemove, ForceRemove, Delete };

struct Key {
    KeyFlag flag = KeyFlag::None;
    std::u16string name;
    std::optional<Value> defaultValue;
    std::vector<std::pair<std::u16string, Value>> values;
    std::vector<Key> keys;
};

struct Root {
    HKEY hive;
    bool classes;  // HKCR: below the chosen classes root
    std::vector<Key> keys;
};

// HKCR's keys lie in HKLM or HKCU below this path, whose levels count toward the registry's depth.
constexpr std::u16string_view kClassesPath = u"SOFTWARE\\Classes";
// The path has one backslash and so two levels: a key directly inside an HKCR body is read at
// depth 2, not 0.
constexpr size_t kClassesPathDepth = 1 + std::ranges::count(kClassesPath, u'\\');

struct Token {
    enum Kind { Word, Open, Close, Equals, End } kind = End;
    std::u16string text;
    // Keeps a quoted 'Delete' or 'val' apart from the keyword, so that such names can still be
    // used for keys.
    bool quoted = false;
};

bool SameWord(const Token& t, std::u16string_view word)
{
    return t.kind == Token::Word && !t.quoted && tdc::registry::CompareNames(t.text, word) == 0;
}

// Recursive descent with one token of lookahead: token_ is the current token and Next replaces it.
// The text and the lookup function are referred to, not copied, so both must outlive the reader.
class ScriptReader {
public:
    ScriptReader(std::u16string_view text, const std::function<const std::u16string*(std::u16string_view)>& lookup)
        : text_(text), lookup_(lookup)
    {
    }

    // Returns nullopt on the first error and an empty list for a blank script, which then counts
    // as success.
    std::optional<std::vector<Root>> Read()
    {
        std::vector<Root> roots;
        if (!Next()) return std::nullopt;
        while (token_.kind != Token::End) {
            Root root{};
            if (SameWord(token_, u"HKCR") || SameWord(token_, u"HKEY_CLASSES_ROOT"))
                root = {HKEY_CLASSES_ROOT, true, {}};
            else if (SameWord(token_, u"HKCU") || SameWord(token_, u"HKEY_CURRENT_USER"))
                root = {HKEY_CURRENT_USER, false, {}};
            else if (SameWord(token_, u"HKLM") || SameWord(token_, u"HKEY_LOCAL_MACHINE"))
                root = {HKEY_LOCAL_MACHINE, false, {}};
            else
                return std::nullopt;
            if (!Next() || token_.kind != Token::Open || !Next()) return std::nullopt;
            // The null values pointer makes a "val" directly below a hive an error, since there is
            // no key to hold it.
            if (!ReadBody(root.keys, nullptr, root.classes ? kClassesPathDepth : 0)) return std::nullopt;
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    // Reads keys (and, inside a key, named values) up to the closing brace, which it consumes.
    // `depth` is how many keys below its hive's root the body lies. A key deeper than the registry
    // holds is refused before it is read: the reader, the tree and the runner recurse once per level.
    bool ReadBody(std::vector<Key>& keys, std::vector<std::pair<std::u16string, Value>>* values, size_t depth)
    {
        while (token_.kind != Token::Close) {
            // A script that ends before its closing brace stops here too, because End is not a
            // Word.
            if (token_.kind != Token::Word) return false;
            if (SameWord(token_, u"val")) {
                // A named value belongs to a key; a key called "val" is written quoted.
                if (!values || !Next() || token_.kind != Token::Word) return false;
                // The name has to be copied, as the next call of Next overwrites token_.
                std::u16string name = token_.text;
                Value value;
                if (!Next() || token_.kind != Token::Equals || !Next() || !ReadValue(value)) return false;
                values->emplace_back(std::move(name), std::move(value));
                continue;
            }
            Key key;
            if (SameWord(token_, u"NoRemove")) key.flag = KeyFlag::NoRemove;
            else if (SameWord(token_, u"ForceRemove")) key.flag = KeyFlag::ForceRemove;
            else if (SameWord(token_, u"Delete")) key.flag = KeyFlag::Delete;
            if (key.flag != KeyFlag::None && (!Next() || token_.kind != Token::Word)) return false;
            if (depth >= tdc::registry::kMaxKeyDepth) return false;
            // Replacements are already expanded here, so a backslash that came in through one is
            // caught too. One name therefore stands for exactly one level, which the depth count
            // relies on.
            if (token_.text.empty() || token_.text.find(u'\\') != std::u16string::npos) return false;
            key.name = token_.text;
            if (!Next()) return false;
            if (token_.kind == Token::Equals) {
                Value value;
                if (!Next() || !ReadValue(value)) return false;
                key.defaultValue = std::move(value);
            }
            // The braces are optional; a key without them simply has no values or subkeys.
            if (token_.kind == Token::Open) {
                if (!Next() || !ReadBody(key.keys, &key.values, depth + 1)) return false;
            }
            keys.push_back(std::move(key));
        }
        return Next();
    }

    // <type> <data>, leaving the token after them current.
    bool ReadValue(Value& value)
    {
        if (token_.kind != Token::Word || token_.quoted || token_.text.size() != 1) return false;
        char16_t type = token_.text[0] | 0x20;
        if (!Next() || token_.kind != Token::Word) return false;
        // A reference into token_, valid only up to the Next call at the end; all branches finish
        // with the data before that.
        const std::u16string& data = token_.text;
        value.data.clear();
        if (type == u's' || type == u'e') {
            value.type = type == u's' ? REG_SZ : REG_EXPAND_SZ;
            // Low byte first, then a two-byte terminator: "AB" becomes 41 00 42 00 00 00.
            for (char16_t c : data) value.data.insert(value.data.end(), {BYTE(c & 0xFF), BYTE(c >> 8)});
            value.data.insert(value.data.end(), {0, 0});
        } else if (type == u'd') {
            std::string digits;
            // A character outside ASCII turns into '?', which from_chars rejects. Plain truncation
            // could forge a digit: U+0131 would become 0x31, which is '1'.
            for (char16_t c : data) digits.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            int base = 10;
            std::string_view text = digits;
            // "0x10" is read as 16. A bare "0x" is too short for the prefix, stays decimal and
            // fails at the 'x'.
            if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x') base = 16, text.remove_prefix(2);
            DWORD number = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, base);
            // The number must use up the whole text and fit 32 bits, so "12a", "-1" and
            // "4294967296" are all refused.
            if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
            value.type = REG_DWORD;
            // Least significant byte first: 258 becomes 02 01 00 00.
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<BYTE>(number >> (8 * i)));
        } else if (type == u'b') {
            // Two digits make one byte, "0AFF" giving 0A FF. Empty quoted data passes and yields a
            // value of no bytes.
            if (data.size() % 2) return false;
            for (size_t i = 0; i < data.size(); i += 2) {
                int hi = HexDigit(data[i]), lo = HexDigit(data[i + 1]);
                if (hi < 0 || lo < 0) return false;
                value.data.push_back(static_cast<BYTE>(hi * 16 + lo));
            }
            value.type = REG_BINARY;
        } else {
            return false;
        }
        return Next();
    }

    static int HexDigit(char16_t c)
    {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if ((c | 0x20) >= u'a' && (c | 0x20) <= u'f') return (c | 0x20) - u'a' + 10;
        return -1;
    }

    // Moves to the next token; false on a lexical error (an open quote, an unknown replacement).
    bool Next()
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
        token_ = Token{};
        // The end of the text is a valid token (End), not an error; the caller decides whether it
        // may come here.
        if (pos_ == text_.size()) return true;
        char16_t c = text_[pos_];
        if (c == u'{' || c == u'}' || c == u'=') {
            token_.kind = c == u'{' ? Token::Open : c == u'}' ? Token::Close : Token::Equals;
            ++pos_;
            return true;
        }
        token_.kind = Token::Word;
        if (c == u'\'') {
            token_.quoted = true;
            for (++pos_;; ++pos_) {
                if (pos_ == text_.size()) return false;
                char16_t d = text_[pos_];
                if (d == u'\'') {
                    // A doubled quote stands for one quote character: 'it''s' reads as it's.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\'') {
                        token_.text.push_back(u'\'');
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    return true;
                }
                // d still holds the opening '%' after Replace has moved pos_ to the closing one,
                // so neither sign is copied, and the loop's increment steps over the closing one.
                if (d == u'%' && !Replace()) return false;
                if (d != u'%') token_.text.push_back(d);
            }
        }
        for (; pos_ < text_.size(); ++pos_) {
            char16_t d = text_[pos_];
            // A quote also ends an unquoted word, so a'b' is read as two tokens.
            if (IsBlank(d) || d == u'{' || d == u'}' || d == u'=' || d == u'\'') break;
            if (d == u'%' && !Replace()) return false;
            if (d != u'%') token_.text.push_back(d);
        }
        return true;
    }

    // At a '%': appends "%%" as one '%' or the replacement named up to the next '%'; pos_ is left
    // on the closing '%'.
    bool Replace()
    {
        size_t close = text_.find(u'%', pos_ + 1);
        if (close == std::u16string_view::npos) return false;
        std::u16string_view name = text_.substr(pos_ + 1, close - pos_ - 1);
        if (name.empty()) {
            token_.text.push_back(u'%');
        } else {
            const std::u16string* value = lookup_(name);
            if (!value) return false;
            // The replacement goes straight into the token and is not scanned again: quotes,
            // braces, blanks or '%' inside it are plain text and cannot alter the script's
            // structure.
            token_.text += *value;
        }
        pos_ = close;
        return true;
    }

    static bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

    std::u16string_view text_;
    size_t pos_ = 0;
    Token token_;
    const std::function<const std::u16string*(std::u16string_view)>& lookup_;
};

// --- running it against the registry ----------------------------------------------------------

HRESULT FromStatus(LSTATUS status) { return HRESULT_FROM_WIN32(static_cast<DWORD>(status)); }
// For a deletion, a key or value that does not exist is as good as one removed, so repeating a
// registration or unregistration does not fail on it.
bool Gone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

// Closes the key on every way out of a scope. Copying is disabled because two copies would close
// the same key, and out() is meant for a handle that is still empty, since a key already held
// would be overwritten unclosed.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle()
    {
        if (key_) RegCloseKey(key_);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    PHKEY out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Paths are always given in full from hive_, with parent growing by one name per level of
// recursion.
class Runner {
public:
    explicit Runner(HKEY hive) : hive_(hive) {}

    // Works from parent to child and in script order. An existing key is opened rather than
    // replaced, so values the script does not name survive unless the key is marked ForceRemove.
    HRESULT Register(const std::u16string& parent, const std::vector<Key>& keys)
    {
        for (const Key& key : keys) {
            const std::u16string path = Join(parent, key.name);
            if (key.flag == KeyFlag::Delete || key.flag == KeyFlag::ForceRemove) {
                LSTATUS status = RegDeleteTreeW(hive_, path.c_str());
                if (!Gone(status)) return FromStatus(status);
                if (key.flag == KeyFlag::Delete) continue;
            }
            KeyHandle handle;
            LSTATUS status = RegCreateKeyExW(hive_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, handle.out(), nullptr);
            if (status != ERROR_SUCCESS) return FromStatus(status);
            // The empty name addresses the key's default value.
            if (key.defaultValue && (status = Set(handle.get(), u"", *key.defaultValue)) != ERROR_SUCCESS)
                return FromStatus(status);
            for (const auto& [name, value] : key.values)
                if ((status = Set(handle.get(), name, value)) != ERROR_SUCCESS) return FromStatus(status);
            if (HRESULT hr = Register(path, key.keys); FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // Removes children before their parent, because RegDeleteKeyW refuses a key that still has
    // subkeys.
    HRESULT Unregister(const std::u16string& parent, const std::vector<Key>& keys)
    {
        for (const Key& key : keys) {
            if (key.flag == KeyFlag::Delete) continue;
            const std::u16string path = Join(parent, key.name);
            std::optional<DWORD> subkeys = SubkeyCount(path);
            if (!subkeys) continue;  // not there: nothing to remove
            LSTATUS status = ERROR_SUCCESS;
            if (key.flag == KeyFlag::ForceRemove) {
                if (!Gone(status = RegDeleteTreeW(hive_, path.c_str()))) return FromStatus(status);
                continue;
            }
            if (HRESULT hr = Unregister(path, key.keys); FAILED(hr)) return hr;
            // Counted again, since the recursion may have emptied the key. If the script's one
            // subkey is gone the count is 0 and the key goes too; if another program added a
            // subkey, the count is 1 and the key stays.
            if (key.flag == KeyFlag::None && SubkeyCount(path).value_or(0) == 0) {
                if (!Gone(status = RegDeleteKeyW(hive_, path.c_str()))) return FromStatus(status);
                continue;
            }
            // The key stays (shared, or holding keys of others): take back only the named values.
            if (key.values.empty()) continue;
            KeyHandle handle;
            if (RegOpenKeyExW(hive_, path.c_str(), 0, KEY_ALL_ACCESS, handle.out()) != ERROR_SUCCESS) continue;
            for (const auto& value : key.values)
                if (!Gone(status = RegDeleteValueW(handle.get(), value.first.c_str()))) return FromStatus(status);
        }
        return S_OK;
    }

private:
    static std::u16string Join(const std::u16string& parent, const std::u16string& name)
    {
        // With an empty parent the name stands alone, as a path below a hive must not begin with a
        // backslash.
        return parent.empty() ? name : parent + u"\\" + name;
    }

    static LSTATUS Set(HKEY key, const std::u16string& name, const Value& value)
    {
        // The size is in bytes and counts a string's terminator, which ReadValue has already
        // appended.
        return RegSetValueExW(key, name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    }

    // Separates a key that cannot be opened (nullopt) from one without subkeys (0): Unregister
    // skips the first and may delete the second.
    std::optional<DWORD> SubkeyCount(const std::u16string& path) const
    {
        KeyHandle handle;
        if (RegOpenKeyExW(hive_, path.c_str(), 0, KEY_READ, handle.out()) != ERROR_SUCCESS) return std::nullopt;
        DWORD count = 0;
        if (RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return std::nullopt;
        return count;
    }

    HKEY hive_;
};

// Atomic, so that the setter and the getter below may be called from different threads.
std::atomic<bool> g_perUser{false};

}  // namespace

bool CRegObject::NameLess::operator()(const std::u16string& a, const std::u16string& b) const
{
    // Uses the same comparison as the script's keywords, so two names it calls equal are neither
    // less than the other.
    return tdc::registry::CompareNames(a, b) < 0;
}

HRESULT CRegObject::AddReplacement(LPCOLESTR key, LPCOLESTR item)
{
    // An empty name is refused because "%%" already stands for a percent sign, so it could never
    // be looked up. An empty item is fine and expands to nothing.
    if (!key || !*key || !item) return E_INVALIDARG;
    return CallNoThrow([&] {
        // Adding a name again overwrites its earlier text.
        m_replacements[key] = item;
        return S_OK;
    });
}

HRESULT CRegObject::ClearReplacements()
{
    m_replacements.clear();
    return S_OK;
}

HRESULT CRegObject::StringRegister(std::u16string_view script) { return Run(script, true); }
HRESULT CRegObject::StringUnregister(std::u16string_view script) { return Run(script, false); }
// The converted text is a temporary that lives until Run returns, long enough for the views the
// reader takes of it.
HRESULT CRegObject::StringRegister(std::string_view script) { return Run(OleFromNarrow(script), true); }
HRESULT CRegObject::StringUnregister(std::string_view script) { return Run(OleFromNarrow(script), false); }

HRESULT CRegObject::Run(std::u16string_view script, bool doRegister)
{
    return CallNoThrow([&] {
        // Needs to be a named std::function: the reader keeps a reference to it, and a lambda
        // passed directly would be converted to a temporary that is gone before Read runs.
        std::function<const std::u16string*(std::u16string_view)> lookup = [this](std::u16string_view name) {
            auto it = m_replacements.find(std::u16string(name));
            return it == m_replacements.end() ? nullptr : &it->second;
        };
        auto roots = ScriptReader(script, lookup).Read();
        if (!roots) return DISP_E_EXCEPTION;
        for (const Root& root : *roots) {
            HKEY hive = root.hive;
            std::u16string prefix;
            // HKCR is not written to directly. A key X below it goes to SOFTWARE\Classes\X in HKCU
            // or HKLM, depending on m_classesRoot.
            if (root.classes) {
                hive = m_classesRoot == ClassesRoot::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
                prefix = kClassesPath;
            }
            Runner runner(hive);
            HRESULT hr = doRegister ? runner.Register(prefix, root.keys) : runner.Unregister(prefix, root.keys);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    });
}

HRESULT AtlSetPerUserRegistration(bool perUser)
{
    g_perUser = perUser;
    return S_OK;
}

HRESULT AtlGetPerUserRegistration(bool* perUser)
{
    if (!perUser) return E_POINTER;
    *perUser = g_perUser;
    return S_OK;
}
