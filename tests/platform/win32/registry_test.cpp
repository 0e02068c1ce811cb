/*
 * Exercises the Win32 registry calls over hive files: how values survive the trip to disk, how
 * names, sizes and handles behave, and how HKEY_CLASSES_ROOT merges two hives. Most tests write
 * through the API and read back through it; the round-trip test also parses the file itself, so
 * that a cached tree cannot hide a bad save. The fixture's temporary directory holds the hives,
 * and the fork tests rely on child and parent sharing it. Handles from the create and open calls
 * belong to the caller and are closed by hand.
 */
#include "platform/win32/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/win32/registryhive.h"
#include "tests/platform/registrytestdir.h"

namespace {

class Registry : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so each one starts with a registry directory
    // of its own.
    TempRegistryDir dir_;
};

// Also opens a key that exists already. The caller must close the handle; a failure is recorded
// with the path and the test goes on.
HKEY Create(HKEY root, const char* path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS)
        << path;
    return key;
}

// Copies the view's full length, NULs included, so a terminated string needs its length spelled
// out by the caller.
std::vector<BYTE> Bytes(std::string_view s) { return std::vector<BYTE>(s.begin(), s.end()); }

// Asks for the size with a null buffer, then fetches the data. The final resize follows the size
// reported by the second call.
std::vector<BYTE> Query(HKEY key, const char* name, DWORD* type)
{
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS) << name;
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS) << name;
    data.resize(size);
    return data;
}

TEST_F(Registry, NarrowValuesRoundTripThroughTheFile)
{
    struct Case {
        const char* label;
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::string everyByte;
    // Starts at 1 because names are passed as C strings, where a 0 would end the name.
    for (int b = 1; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    // The lengths count the terminating NUL, as in ("hello", 6), because REG_SZ data is stored and
    // compared with it.
    const Case cases[] = {
        {"default value", "", REG_SZ, Bytes(std::string_view("hello", 6))},
        {"escapes in name", "a=b [c] %d\\e\tf\n", REG_SZ, Bytes(std::string_view("x=y%z[]\\\n", 10))},
        {"every byte", everyByte, REG_SZ, Bytes(everyByte + '\0')},
        {"utf-8 text", "\xc3\xa9t\xc3\xa9", REG_EXPAND_SZ, Bytes(std::string_view("%TEMP%\\\xe2\x82\xac", 11))},
        {"dword", "Count", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"binary with nuls", "Blob", REG_BINARY, {0, 1, 0, 0xFF, '%', '\n'}},
        {"empty binary", "Nothing", REG_BINARY, {}},
        {"ivi root", "IviStandardRootDir", REG_SZ, Bytes(std::string_view("/opt/ivi foundation/IVI", 24))},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RegSetValueExA(key, c.name.c_str(), 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
    // Parse the file afresh, away from any cached tree.
    std::ifstream file(dir_.path() + "/machine.hive", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto parsed = tdc::registry::ParseHive(text);
    ASSERT_FALSE(parsed.Damaged()) << text;
    // Writing the parsed tree out again must give the same bytes, so the file has one fixed form
    // and parsing loses nothing.
    EXPECT_EQ(tdc::registry::SerializeHive(*parsed.root), text);
    // Whatever is not printable ASCII must be escaped in the file, even though the names and
    // values above hold nearly every byte.
    for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);

    // Opened with different case from the one it was created with; the values are then checked
    // through the API as well.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\ivi", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DWORD type = 0;
        EXPECT_EQ(Query(key, c.name.c_str(), &type), c.data);
        EXPECT_EQ(type, c.type);
    }
    RegCloseKey(key);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir"), "/opt/ivi foundation/IVI");
    // The stored bytes 78 56 34 12 are little-endian, and "count" must find "Count".
    EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "count"), 0x12345678u);
}

TEST_F(Registry, WideTextKeepsEveryCodeUnitAndNarrowReadsAsLatin1)
{
    // The emoji lies outside the basic plane and takes two UTF-16 code units. The "%u1234" is
    // plain text that must not be mistaken for an escape.
    const std::u16string text = u"\u00e9\u20ac\U0001F600 %u1234 end";
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, u"Software\\\u20acKey", u"\u00c9t\u00e9", text), ERROR_SUCCESS);
    // Key and value are asked for in another case, so case folding has to cover the accented
    // letters as well as ASCII.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, u"SOFTWARE\\\u20acKEY", u"\u00e9T\u00c9"), text);
    // The narrow view maps code units above 0xFF to '?', and still finds the Latin-1 name.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\\u20acKey", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> narrow = Query(key, "\xc9T\xc9", &type);
    // The e-acute fits in one byte; the euro sign and the two halves of the emoji give one '?'
    // each, three in all.
    EXPECT_EQ(std::string(narrow.begin(), narrow.end()), std::string("\xe9???", 4) + " %u1234 end" + '\0');
    RegCloseKey(key);
}

TEST_F(Registry, QueryReportsTheSizeItNeeds)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Sizes");
    // The 7 counts six letters and the NUL.
    ASSERT_EQ(RegSetValueExA(key, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdef"), 7), ERROR_SUCCESS);
    // Stored without its NUL: the reader still gets a terminated string.
    ASSERT_EQ(RegSetValueExA(key, "unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("xyz"), 3), ERROR_SUCCESS);
    struct Case {
        const char* name;
        DWORD bufferSize;
        LSTATUS status;
        DWORD reportedSize;
    };
    // A buffer that is too small gets the size it should have had. "unterminated" holds 3 bytes
    // but reports 4, leaving room for the NUL that is added on reading.
    const Case cases[] = {
        {"s", 3, ERROR_MORE_DATA, 7},          {"s", 7, ERROR_SUCCESS, 7},
        {"s", 100, ERROR_SUCCESS, 7},          {"unterminated", 3, ERROR_MORE_DATA, 4},
        {"unterminated", 4, ERROR_SUCCESS, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bufferSize));
        char buffer[100];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        DWORD size = c.bufferSize;
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size), c.status);
        EXPECT_EQ(size, c.reportedSize);
        // On success the last byte counted must be the NUL; on ERROR_MORE_DATA the first byte must
        // still be the '#' filler, so nothing was partly copied.
        EXPECT_EQ(c.status == ERROR_SUCCESS ? buffer[size - 1] : buffer[0], c.status == ERROR_SUCCESS ? '\0' : '#');
    }
    DWORD wideSize = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, nullptr, nullptr, &wideSize), ERROR_SUCCESS);
    // Wide sizes are in bytes too: 7 code units of 2 bytes each.
    EXPECT_EQ(wideSize, 14u);
    EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, nullptr, nullptr, &wideSize), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, NamesAreCaseInsensitiveAndCasePreserving)
{
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Root\\Beta"));
    // The other case leads into the same root key, and a trailing backslash is accepted.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "root\\alpha\\"));
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "ROOT\\BETA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "rOOT", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[64];
        // Goes in as the buffer size and comes back as the name's length without its NUL, so it is
        // set anew in each round.
        DWORD cch = sizeof name;
        LSTATUS s = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(s, ERROR_SUCCESS);
        EXPECT_EQ(cch, std::strlen(name));
        names.push_back(name);
    }
    // Subkeys come sorted without regard to case, not in creation order: "Beta" was made first,
    // and plain byte order would put 'B' before 'a'.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta"}));
    char small[4];
    DWORD cch = sizeof small;
    // "alpha" needs 6 characters with its NUL, and there is room for 4.
    EXPECT_EQ(RegEnumKeyExA(key, 0, small, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST_F(Registry, EnumValuesInCreationOrder)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Values");
    DWORD one = 1;
    for (const char* name : {"zeta", "Alpha", "mid"})
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    // Overwrites "Alpha": the value keeps its place in the order and its first spelling.
    RegSetValueExA(key, "ALPHA", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[64];
        DWORD cch = sizeof name, type = 0, data = 0, size = sizeof data;
        LSTATUS s = RegEnumValueA(key, i, name, &cch, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size);
        if (s == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(s, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "Alpha", "mid"}));
    EXPECT_EQ(RegDeleteValueA(key, "MID"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "mid"), ERROR_FILE_NOT_FOUND);
    RegSetValueExA(key, "text", 0, REG_SZ, reinterpret_cast<const BYTE*>("0123456789"), 11);
    // Only the direct child "Sub" may count in the totals below, not "Deeper".
    RegCloseKey(Create(key, "Sub\\Deeper"));
    // Starting at 9, which is none of the expected results, shows up an output that was never
    // filled in.
    DWORD subkeys = 9, longestKey = 9, values = 9, longestName = 9, largest = 9;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestKey, nullptr, &values, &longestName,
                               &largest, nullptr, nullptr),
              ERROR_SUCCESS);
    // One subkey of 3 letters; three values (zeta, Alpha, text), the longest name having 5 letters
    // and the largest data 11 bytes, the ten digits with their NUL.
    EXPECT_EQ(std::tie(subkeys, longestKey, values, longestName, largest),
              std::make_tuple(DWORD{1}, DWORD{3}, DWORD{3}, DWORD{5}, DWORD{11}));
    RegCloseKey(key);
}

TEST_F(Registry, DeletingKeys)
{
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Tree\\Branch\\Leaf"));
    HKEY leaf = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Tree\\Branch\\Leaf", 0, KEY_READ, &leaf), ERROR_SUCCESS);
    // A key that still has subkeys is refused; the leaf has to go first.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Tree\\Branch"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Tree\\Branch\\leaf"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Tree\\Branch\\leaf"), ERROR_FILE_NOT_FOUND);
    DWORD one = 1;
    // The handle was opened before the deletion. It stays a known handle, so calls report a
    // deleted key rather than an invalid handle, and it still has to be closed.
    EXPECT_EQ(RegSetValueExA(leaf, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExA(leaf, "v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(leaf);
    // Rebuilds several levels, so the tree deletion below has something nested to remove.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Tree\\Branch\\Leaf2\\Deeper"));
    // Roots are never wiped wholesale.
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "tree"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Tree", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(gone, nullptr);
}

TEST_F(Registry, BadHandlesAndPathsAreRefused)
{
    HKEY key = nullptr;
    int notAKey = 0;
    // A non-null pointer that no registry call handed out; it must be recognised as foreign, not
    // used as a key.
    HKEY bogus = reinterpret_cast<HKEY>(&notAKey);
    EXPECT_EQ(RegOpenKeyExA(bogus, "x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(nullptr, "x", 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE);
    const std::string tooLong(256, 'k');
    // An empty part between backslashes, a leading backslash and a part of 256 characters are each
    // refused. Compare the trailing backslash, which is accepted.
    for (const char* path : {"a\\\\b", "\\a", tooLong.c_str()})
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_INVALID_PARAMETER)
            << path;
    key = Create(HKEY_CURRENT_USER, "Closed");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Closing ends the handle's life, so a second close is an error and not a silent success.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ClassesRootLaysTheUsersClassesOverTheMachines)
{
    // Both hives get "Thing", in different case and with different default values, and each also
    // gets a subkey that the other lacks.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Thing", "", "machine"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Thing", "MachineOnly", "m"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Thing\\FromMachine", "", "m"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Classes\\thing", "", "user"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Classes\\thing\\FromUser", "", "u"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Classes\\UserThing", "", "u"), ERROR_SUCCESS);

    // Where both hives have the value, the user's wins; what only the machine hive has still shows
    // through.
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Thing", ""), "user");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Thing", "MachineOnly"), "m");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Thing\\FromMachine", ""), "m");
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Thing\\FromUser", ""), "u");

    HKEY thing = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "THING", 0, KEY_READ, &thing), ERROR_SUCCESS);
    std::vector<std::string> subkeys;
    char name[64];
    for (DWORD i = 0, cch = sizeof name;
         RegEnumKeyExA(thing, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, cch = sizeof name)
        subkeys.push_back(name);
    // One handle lists the subkeys of both hives as a single set.
    EXPECT_EQ(subkeys, (std::vector<std::string>{"FromMachine", "FromUser"}));
    RegCloseKey(thing);

    // New keys land in the machine hive; a key the user has takes changes in the user's copy.
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "NewThing", "", "via hkcr"), ERROR_SUCCESS);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\NewThing", ""), "via hkcr");
    // Reading back from each hive in turn shows where the write landed; nullopt means that this
    // hive has no such value.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Classes\\NewThing", ""), std::nullopt);
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "UserThing", "Extra", "x"), ERROR_SUCCESS);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Classes\\UserThing", "Extra"), "x");
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\UserThing", "Extra"), std::nullopt);
}

TEST_F(Registry, AnotherProcessSeesWhatAChildWrote)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LSTATUS s = RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", "/from/the/child");
        // _exit skips destructors and the rest of googletest, so the child does not run the
        // fixture's clean-up while the parent still needs the directory.
        _exit(s == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    // Waiting first makes sure that the write is finished before the parent reads.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir"), "/from/the/child");
}

TEST_F(Registry, ConcurrentWritersLoseNothing)
{
    // 4 processes with 3 threads and 10 values each write 120 different names into one key. A
    // writer that saved an outdated copy of the hive would drop values of the others.
    constexpr int kProcesses = 4, kThreads = 3, kValues = 10;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The test starts no threads in the parent; each child starts its own after the fork.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            std::vector<std::thread> threads;
            // One int per thread lets the threads write their results without a lock. A
            // vector<bool> packs its elements into shared words, which would be a data race.
            std::vector<int> results(kThreads, 1);
            // Each thread needs its own copy of t, since the loop goes on changing it; the rest
            // can be captured by reference because the threads are joined in this scope.
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int v = 0; v < kValues; ++v) {
                        std::string name = "p" + std::to_string(p) + "t" + std::to_string(t) + "v" + std::to_string(v);
                        if (RegWriteDword(HKEY_CURRENT_USER, "Shared", name, static_cast<DWORD>(v)) != ERROR_SUCCESS)
                            results[t] = 0;
                    }
                });
            for (auto& th : threads) th.join();
            for (int r : results) ok = ok && r;
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A failed child is only recorded here, so the loop goes on to wait for the others.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int v = 0; v < kValues; ++v) {
                std::string name = "p" + std::to_string(p) + "t" + std::to_string(t) + "v" + std::to_string(v);
                // Names are built exactly as in the children, so each written value is looked up
                // once and a lost one is reported by name.
                EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Shared", name), static_cast<DWORD>(v)) << name;
            }
}

TEST(RegistryLocation, HivesFollowTheEnvironment)
{
    TempRegistryDir dir;
    EXPECT_EQ(tdc::registry::MachineHive().path(), dir.path() + "/machine.hive");
    EXPECT_EQ(tdc::registry::UserHive().path(), dir.path() + "/user.hive");
    // Without this override the machine hive falls back to a fixed system path and the user hive
    // to a folder under XDG_CONFIG_HOME. Only paths are compared.
    unsetenv("TAVROLENDC_REGISTRY_DIR");
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    std::string savedXdg = xdg ? xdg : "";
    setenv("XDG_CONFIG_HOME", "/home/someone/.cfg", 1);
    EXPECT_EQ(tdc::registry::MachineHive().path(), "/var/lib/tavrolendc/registry/machine.hive");
    EXPECT_EQ(tdc::registry::UserHive().path(), "/home/someone/.cfg/tavrolendc/registry/user.hive");
    // An unset variable and an empty one are different states, so one that was missing is removed
    // again.
    if (xdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Leaves the override as TempRegistryDir had it before dir is destroyed.
    setenv("TAVROLENDC_REGISTRY_DIR", dir.path().c_str(), 1);
}

}  // namespace
