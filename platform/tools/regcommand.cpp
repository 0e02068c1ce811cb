/*
 * Runs one registry command from its arguments to its exit status: the key text becomes a root and
 * a path, the rest becomes an Options, and then Query, Add or Delete does the work while a
 * HiveWarnings is alive. Parsing is finished before the registry is touched, so a syntax error
 * changes nothing. Results go to out and errors to err. DataFor and DataText are counterparts: the
 * first turns command-line text into the bytes to store, the second turns stored bytes into text
 * to show.
 */
#include "platform/tools/regcommand.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string_view>

#include "platform/tools/helpflag.h"
#include "platform/tools/hivewarnings.h"
#include "platform/tools/refusaltext.h"
#include "platform/win32/registry.h"
#include "platform/win32/registryfiles.h"

namespace {

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.\n";

// Folds ASCII letters only and ignores the locale, so commands, roots and types match the same way
// on any system.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same(std::string_view a, std::string_view b)
{
    // Equal lengths are required first, which also keeps b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

struct RootName {
    const char* shortName;
    const char* longName;
    HKEY key;
};
const RootName kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
};

// Shown() dereferences root, so it may be called only on a KeyName that ParseKey or QueryKey has
// filled in.
struct KeyName {
    const RootName* root = nullptr;
    std::string path;  // below the root; may be empty
    std::string Shown() const { return std::string(root->longName) + (path.empty() ? "" : "\\" + path); }
};

std::optional<KeyName> ParseKey(std::string_view text)
{
    // Only the part before the first backslash is matched against the roots; the rest is kept as
    // typed. "hklm\SOFTWARE\IVI" gives the HKLM root and the path "SOFTWARE\IVI", while "HKLM" and
    // "HKLM\" both give an empty path, which means the root itself.
    size_t slash = text.find('\\');
    std::string_view root = text.substr(0, slash);
    for (const RootName& r : kRoots)
        if (Same(root, r.shortName) || Same(root, r.longName))
            return KeyName{&r, slash == std::string_view::npos ? std::string() : std::string(text.substr(slash + 1))};
    return std::nullopt;
}

struct TypeName {
    const char* name;
    DWORD type;
};
const TypeName kTypes[] = {{"REG_NONE", REG_NONE},           {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ},
                           {"REG_BINARY", REG_BINARY},       {"REG_DWORD", REG_DWORD}, {"REG_MULTI_SZ", REG_MULTI_SZ},
                           {"REG_QWORD", REG_QWORD}};

// A type outside the table is shown by its number, so a value of an unlisted type still gets a
// line in a query.
std::string TypeText(DWORD type)
{
    for (const TypeName& t : kTypes)
        if (t.type == type) return t.name;
    return "REG_UNKNOWN(" + std::to_string(type) + ")";
}

// The command line after the key.
struct Options {
    // Unset means that no value was named; an empty string means the default value. Query, Add and
    // Delete each act differently on the two, so they must not be merged.
    std::optional<std::string> valueName;  // /v or /ve ("")
    bool allValues = false;                // /va
    bool recurse = false;                  // /s in query
    std::optional<std::string> type;       // /t
    std::optional<std::string> data;       // /d
    char separator = '\0';                 // /s in add: REG_MULTI_SZ separator
};

bool ParseOptions(const std::string& command, const std::vector<std::string>& args, Options& options, std::ostream& err)
{
    // Arguments 0 and 1 are the command and the key, so options begin at 2.
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool option = arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-');
        const std::string flag = option ? arg.substr(1) : std::string();
        // Takes the next argument as it stands, even if it looks like an option: "/d /f" makes
        // "/f" the data. It advances i so that the loop does not parse the operand again, and
        // fails when the line ends first.
        auto operand = [&](std::optional<std::string>& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        bool ok = option;
        // The empty branch leaves ok false, so a stray word that is no option ends in the syntax
        // error below.
        if (!option) {
        } else if (Same(flag, "v")) ok = operand(options.valueName) && !options.valueName->empty();
        else if (Same(flag, "ve")) options.valueName = std::string();
        else if (Same(flag, "va") && command == "delete") options.allValues = true;
        else if (Same(flag, "s") && command == "query") options.recurse = true;
        else if (Same(flag, "s") && command == "add") {
            std::optional<std::string> sep;
            // The separator is exactly one character: ";" is accepted, while the two characters
            // "\0" are a syntax error.
            ok = operand(sep) && sep->size() == 1;
            if (ok) options.separator = (*sep)[0];
        } else if (Same(flag, "t") && command == "add") ok = operand(options.type);
        else if (Same(flag, "d") && command == "add") ok = operand(options.data);
        else if (Same(flag, "f") && command != "query") {
        } else ok = false;
        if (!ok) {
            // arg still refers to the option itself, even after operand has moved i, so the
            // message names the flag and not its operand.
            err << "ERROR: Invalid syntax near \"" << arg << "\".\nType \"tdc_reg " << command << " /?\" for usage.\n";
            return false;
        }
    }
    return true;
}

// Closes the key when the scope ends.
class Key {
public:
    ~Key()
    {
        if (key_) RegCloseKey(key_);
    }
    // For one open or create call per Key: a second one would overwrite key_, and the first handle
    // would never be closed.
    PHKEY out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Chooses the form by type, but a number only when the size fits it too. A REG_DWORD of 3 bytes,
// say, falls through to the hex dump, so odd data is shown as it is stored instead of being read
// out of bounds.
std::string DataText(DWORD type, const std::vector<BYTE>& data)
{
    auto text = [&] {
        // Stored strings end in one or more NULs, which are dropped for display; NULs inside the
        // text stay.
        std::string s(data.begin(), data.end());
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    };
    char number[32];
    if (type == REG_SZ || type == REG_EXPAND_SZ) return text();
    if (type == REG_MULTI_SZ) {
        std::string shown;
        // The NUL between two strings is shown as a backslash and a zero, so the bytes a, NUL, b,
        // NUL, NUL print as a\0b.
        for (char c : text()) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        return shown;
    }
    if (type == REG_DWORD && data.size() == 4) {
        // Stored lowest byte first: F4 01 00 00 gives 0x1f4. The last byte is widened to DWORD
        // before its shift, so that its top bit does not land in the sign of an int.
        DWORD v = data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24;
        std::snprintf(number, sizeof number, "0x%x", v);
        return number;
    }
    if (type == REG_QWORD && data.size() == 8) {
        unsigned long long v = 0;
        // Starts at the highest byte and shifts it up, which reads the same lowest-byte-first
        // order as for REG_DWORD.
        for (int i = 7; i >= 0; --i) v = v << 8 | data[static_cast<size_t>(i)];
        std::snprintf(number, sizeof number, "0x%llx", v);
        return number;
    }
    std::string hex;
    for (BYTE b : data) {
        std::snprintf(number, sizeof number, "%02X", b);
        hex += number;
    }
    return hex;
}

void PrintValue(std::ostream& out, const std::string& name, DWORD type, const std::vector<BYTE>& data)
{
    out << "    " << (name.empty() ? "(Default)" : name) << "    " << TypeText(type) << "    " << DataText(type, data)
        << "\n";
}

// Asks for the size first and then for the data. Should the value grow between the two calls, the
// second one fails for lack of room and the value counts as unreadable.
bool ReadValue(HKEY key, const std::string& name, DWORD& type, std::vector<BYTE>& data)
{
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    data.resize(size);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
    // The second call sets size to what it really wrote, which is less if the value shrank
    // meanwhile.
    data.resize(size);
    return true;
}

// Lists the key's values and subkeys (and, with recurse, theirs below them).
void QueryKey(const KeyName& name, HKEY key, bool recurse, std::ostream& out)
{
    out << "\n" << name.Shown() << "\n";
    for (DWORD i = 0;; ++i) {
        char valueName[16384];
        // The call reads this as the buffer's size and overwrites it with the name's length, so it
        // has to be set afresh on each turn.
        DWORD nameSize = sizeof valueName;
        if (RegEnumValueA(key, i, valueName, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        DWORD type = 0;
        std::vector<BYTE> data;
        // A value that cannot be read, for instance because it was deleted since it was
        // enumerated, is left out and the listing goes on.
        if (ReadValue(key, std::string(valueName, nameSize), type, data)) PrintValue(out, valueName, type, data);
    }
    // The names are collected before any is printed or opened, so the enumeration by index is over
    // before the recursion starts.
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        char subkey[256];
        DWORD size = sizeof subkey;
        if (RegEnumKeyExA(key, i, subkey, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(subkey, size);
    }
    for (const std::string& subkey : subkeys) {
        KeyName child{name.root, name.path.empty() ? subkey : name.path + "\\" + subkey};
        // Without recurse the children are only named. Each name starts with its own line break,
        // so the last one is closed by the line break after the loop.
        if (!recurse) {
            out << "\n" << child.Shown();
            continue;
        }
        Key handle;
        // A subkey that does not open is skipped with all below it. Its handle stays open while
        // its subtree is listed, so one handle is held per level.
        if (RegOpenKeyExA(key, subkey.c_str(), 0, KEY_READ, handle.out()) == ERROR_SUCCESS)
            QueryKey(child, handle.get(), true, out);
    }
    if (!recurse && !subkeys.empty()) out << "\n";
}

int Query(const KeyName& name, const Options& options, std::ostream& out, std::ostream& err)
{
    Key key;
    if (RegOpenKeyExA(name.root->key, name.path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) {
        err << kNotFound;
        return 1;
    }
    // Without a value name the whole key is listed. With /v or /ve one value is printed and /s has
    // no effect.
    if (!options.valueName) {
        QueryKey(name, key.get(), options.recurse, out);
        out << "\n";
        return 0;
    }
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(key.get(), *options.valueName, type, data)) {
        err << kNotFound;
        return 1;
    }
    out << "\n" << name.Shown() << "\n";
    PrintValue(out, *options.valueName, type, data);
    out << "\n";
    return 0;
}

// Builds the bytes to store, or returns nullopt when the text does not fit the type; Add then
// reports invalid data before it has created anything.
std::optional<std::vector<BYTE>> DataFor(DWORD type, const std::string& text, char separator)
{
    std::vector<BYTE> data;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        data.assign(text.begin(), text.end());
        // The terminating NUL is part of the stored data, so even an empty string takes one byte.
        data.push_back(0);
    } else if (type == REG_MULTI_SZ) {
        const char sep = separator ? separator : '\0';
        // Each separator becomes the NUL that ends a string, and two more NULs end the last string
        // and the list: "a;b" with ';' is stored as a, NUL, b, NUL, NUL.
        for (char c : text) data.push_back(c == sep ? 0 : static_cast<BYTE>(c));
        data.push_back(0);
        data.push_back(0);
    } else if (type == REG_DWORD || type == REG_QWORD) {
        std::string_view digits = text;
        int base = 10;
        // The prefix is dropped only if something follows it. A bare "0x" is therefore parsed as
        // decimal, stops at the x and is refused.
        if (digits.size() > 2 && digits[0] == '0' && Lower(digits[1]) == 'x') base = 16, digits.remove_prefix(2);
        unsigned long long v = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        // The number must use up the whole text. A sign is not accepted for an unsigned value, so
        // "-1" is refused, as are "12x", an empty text and a number too large for 64 bits.
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
        // 4294967296 is refused for REG_DWORD; without this test the loop below would store its
        // low four bytes, which are 0.
        if (type == REG_DWORD && v > 0xFFFFFFFFull) return std::nullopt;
        // Writes the lowest byte first, the order DataText reads: 500 becomes F4 01 00 00.
        for (int i = 0; i < (type == REG_DWORD ? 4 : 8); ++i) data.push_back(static_cast<BYTE>(v >> (8 * i)));
    } else if (type == REG_BINARY || type == REG_NONE) {
        // Two hex digits make one byte, so an odd count is refused. Empty text gives empty data,
        // and DataText's hex dump can be given back here unchanged.
        if (text.size() % 2) return std::nullopt;
        for (size_t i = 0; i < text.size(); i += 2) {
            unsigned byte = 0;
            auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
            if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
            data.push_back(static_cast<BYTE>(byte));
        }
    } else {
        return std::nullopt;
    }
    return data;
}

// Why the registry refused a change, in words a user can act on; the status number follows for a
// search or a script. A bad name is named.
void ReportRefusal(LSTATUS status, const KeyName& name, const Options& options, std::ostream& err)
{
    err << "ERROR: ";
    // Only HKCU counts as the user's hive; a refusal under HKCR is worded as one of the machine's.
    const ChangedHive hive = name.root->key == HKEY_CURRENT_USER ? ChangedHive::User : ChangedHive::Machine;
    // The status does not tell which name was bad, so the value name's length decides: if it is
    // within the limit, the key is blamed.
    if (status == ERROR_INVALID_PARAMETER && options.valueName &&
        options.valueName->size() > tdc::registry::kMaxValueNameLength)
        err << "Invalid value name: a value name has at most " << tdc::registry::kMaxValueNameLength << " characters";
    else if (status == ERROR_INVALID_PARAMETER)
        err << "Invalid key name \"" << name.Shown() << "\": each name between backslashes has 1 to "
            << tdc::registry::kMaxKeyNameLength << " characters, and a key lies at most "
            << tdc::registry::kMaxKeyDepth << " levels deep";
    else if (const std::string words = RegistryRefusalText(status, hive, "tdc_reg"); !words.empty())
        err << words;
    else
        err << "The registry refused the change";
    err << " (error " << status << ").\n";
}

int Add(const KeyName& name, const Options& options, std::ostream& out, std::ostream& err)
{
    DWORD type = REG_SZ;
    if (options.type) {
        bool known = false;
        for (const TypeName& t : kTypes)
            if (Same(*options.type, t.name)) type = t.type, known = true;
        if (!known) {
            err << "ERROR: Invalid type \"" << *options.type << "\".\n";
            return 1;
        }
    }
    std::optional<std::vector<BYTE>> data;
    // With neither a value nor data, only the key is created and a type given has no effect. /d
    // alone writes the default value. /v alone stores empty data, which suits REG_SZ but is
    // refused for REG_DWORD.
    if (options.valueName || options.data) {
        data = DataFor(type, options.data.value_or(""), options.separator);
        if (!data) {
            err << "ERROR: Invalid data \"" << options.data.value_or("") << "\" for " << TypeText(type) << ".\n";
            return 1;
        }
    }
    Key key;
    // Opens the key if it exists and creates it otherwise. If the value is then refused, nothing
    // here removes a key that was just created.
    LSTATUS status = RegCreateKeyExA(name.root->key, name.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
    if (status == ERROR_SUCCESS && data)
        status = RegSetValueExA(key.get(), options.valueName.value_or("").c_str(), 0, type, data->data(),
                                static_cast<DWORD>(data->size()));
    if (status != ERROR_SUCCESS) {
        ReportRefusal(status, name, options, err);
        return 1;
    }
    out << "The operation completed successfully.\n";
    return 0;
}

int Delete(const KeyName& name, const Options& options, std::ostream& out, std::ostream& err)
{
    LSTATUS status = ERROR_SUCCESS;
    if (!options.valueName && !options.allValues) {
        // Without a path the tree deletion would be aimed at the root itself, so it is refused
        // before any call.
        if (name.path.empty()) {
            err << "ERROR: A root key cannot be deleted.\n";
            return 1;
        }
        status = RegDeleteTreeA(name.root->key, name.path.c_str());
    } else {
        Key key;
        status = RegOpenKeyExA(name.root->key, name.path.c_str(), 0, KEY_ALL_ACCESS, key.out());
        // If /v and /va are both given, the named value goes first, and a failure there keeps the
        // loop from running.
        if (status == ERROR_SUCCESS && options.valueName) status = RegDeleteValueA(key.get(), options.valueName->c_str());
        while (status == ERROR_SUCCESS && options.allValues) {
            char valueName[16384];
            DWORD size = sizeof valueName;
            // The index stays 0 because each deletion moves another value into that place;
            // counting up would skip values. The loop ends when no value is left, or at the first
            // refusal, and values deleted before that stay deleted.
            if (RegEnumValueA(key.get(), 0, valueName, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            status = RegDeleteValueA(key.get(), valueName);
        }
    }
    if (status == ERROR_FILE_NOT_FOUND) {
        err << kNotFound;
        return 1;
    }
    if (status != ERROR_SUCCESS) {
        ReportRefusal(status, name, options, err);
        return 1;
    }
    out << "The operation completed successfully.\n";
    return 0;
}

void Usage(std::ostream& out)
{
    out << "Usage:\n"
           "  tdc_reg query  <key> [/v <name> | /ve] [/s]\n"
           "  tdc_reg add    <key> [/v <name> | /ve] [/t <type>] [/d <data>] [/s <separator>] [/f]\n"
           "  tdc_reg delete <key> [/v <name> | /ve | /va] [/f]\n"
           "  tdc_reg --help | -h | /?\n"
           "<key> starts with HKLM, HKCU or HKCR; <type> is REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD,\n"
           "REG_QWORD, REG_BINARY or REG_MULTI_SZ. /v names a value, /ve the default value, /va all of a key's\n"
           "values; /s lists subkeys in query and separates REG_MULTI_SZ strings in add; /f is accepted and\n"
           "changes nothing. The hives are in the folder TAVROLENDC_REGISTRY_DIR names (by default the\n"
           "machine's in /var/lib/tavrolendc/registry, the user's in ~/.config/tavrolendc/registry).\n";
}

}  // namespace

int RunRegCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // The command, the key and the first option are never an option's operand: a help word there
    // asks for help, whatever else the line holds.
    for (size_t i = 0; i < args.size() && i < 3; ++i) {
        if (IsHelpFlag(args[i])) {
            Usage(out);
            return 0;
        }
    }
    if (args.empty()) {
        Usage(err);
        return 1;
    }
    // Holds the lower-case spelling, whatever the user typed, because ParseOptions and the
    // dispatch below compare it exactly: "QUERY" becomes "query".
    std::string command;
    for (const char* known : {"query", "add", "delete"})
        if (Same(args[0], known)) command = known;
    if (command.empty() || args.size() < 2) {
        Usage(err);
        return 1;
    }
    auto name = ParseKey(args[1]);
    if (!name) {
        err << "ERROR: Invalid key name \"" << args[1] << "\".\n";
        return 1;
    }
    Options options;
    if (!ParseOptions(command, args, options, err)) return 1;
    // Created after parsing, so a syntax error brings no hive warnings, and before the first
    // registry call, so that damage is reported ahead of the command's own messages. It lives
    // until the command has returned.
    HiveWarnings warnings(err);
    if (command == "query") return Query(*name, options, out, err);
    if (command == "add") return Add(*name, options, out, err);
    return Delete(*name, options, out, err);
}
