// Hive files at and beyond the registry's bounds: deep keys and long names neither overflow the
// stack nor blow up when read, destroyed or written back. Damaged hive files: nothing that can
// still be read is lost, the damage is told with file and line, and the damaged text is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"
#include "tests/platform/damagedhives.h"
#include "tests/platform/filesizelimit.h"
#include "tests/platform/registrydump.h"
#include "tests/platform/registrytestdir.h"

namespace {

using tdc::registry::kMaxKeyDepth;
using tdc::registry::kMaxKeyNameLength;
using tdc::registry::kMaxValueNameLength;

const std::string kHeader = "TavrolenDC registry hive 1\n";

// "[n\n\...\n]" with `levels` components, then one value.
std::string DeepHive(size_t levels, const std::string& name = "k")
{
    std::string text = kHeader + "[";
    for (size_t i = 0; i < levels; ++i) text += (i ? "\\" : "") + name;
    return text + "]\nv=4:x:%01%00%00%00\n";
}

std::string Repeated(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RegistryHive, BoundsOfDepthAndNames)
{
    struct Case {
        const char* label;
        std::string text;
        size_t damagedLine;  // 0: none; else the line beyond the bounds, the first one left out
    };
    const Case cases[] = {
        {"deepest key", DeepHive(kMaxKeyDepth), 0},
        {"one level deeper", DeepHive(kMaxKeyDepth + 1), 2},
        {"200,000 levels in 400 KB", DeepHive(200000), 2},
        {"longest key name", DeepHive(1, std::string(kMaxKeyNameLength, 'n')), 0},
        {"key name one longer", DeepHive(1, std::string(kMaxKeyNameLength + 1, 'n')), 2},
        {"longest key name, escaped", DeepHive(1, Repeated("%u20AC", kMaxKeyNameLength)), 0},
        {"key name one longer, escaped", DeepHive(1, Repeated("%u20AC", kMaxKeyNameLength + 1)), 2},
        {"longest value name", kHeader + "[k]\n" + std::string(kMaxValueNameLength, 'v') + "=1:s:\n", 0},
        {"value name one longer", kHeader + "[k]\n" + std::string(kMaxValueNameLength + 1, 'v') + "=1:s:\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto parsed = tdc::registry::ParseHive(c.text);
        EXPECT_EQ(parsed.Damaged(), c.damagedLine != 0);
        if (c.damagedLine) {
            EXPECT_EQ(parsed.damage.at(0).line, c.damagedLine);
        }
    }
}

TEST(RegistryHive, DeepKeysAreWrittenInAboutTheSizeTheyWereRead)
{
    // The deepest key with the longest names: one line of about 128 KB. Its 511 ancestors exist
    // implicitly and get no lines of their own.
    const std::string text = DeepHive(kMaxKeyDepth, std::string(kMaxKeyNameLength, 'n'));
    auto parsed = tdc::registry::ParseHive(text);
    ASSERT_FALSE(parsed.Damaged());
    const std::string written = tdc::registry::SerializeHive(*parsed.root);
    EXPECT_EQ(written, text);
    // Keys with values along the way keep their lines, in name order below each key.
    const std::string branched = kHeader + "[a]\nx=4:x:%01%00%00%00\n[a\\b\\c]\n[a\\d]\ny=1:s:t\n";
    parsed = tdc::registry::ParseHive(branched);
    ASSERT_FALSE(parsed.Damaged());
    EXPECT_EQ(tdc::registry::SerializeHive(*parsed.root), branched);
}

TEST(RegistryHive, AnyDepthInMemoryIsWrittenAndDestroyedWithoutRecursion)
{
    // Far deeper than a thread's stack would take with frames for each level.
    constexpr size_t kLevels = 200000;
    auto root = std::make_unique<tdc::registry::RegNode>();
    tdc::registry::RegNode* node = root.get();
    for (size_t i = 0; i < kLevels; ++i) {
        auto child = std::make_unique<tdc::registry::RegNode>();
        child->name = u"k";
        node = node->subkeys.emplace(u"k", std::move(child)).first->second.get();
    }
    const std::string written = tdc::registry::SerializeHive(*root);
    // One line: "[k\k\...\k]".
    EXPECT_EQ(written.size(), kHeader.size() + 2 * kLevels + 2);
    // Beyond the bound, so the line reads as damage rather than as a tree no reader can take.
    auto parsed = tdc::registry::ParseHive(written);
    EXPECT_EQ(parsed.damagedLines, 1u);
    EXPECT_TRUE(parsed.root->subkeys.empty());
    root.reset();
}

TEST(RegistryHive, AByteOrderMarkIsNamedInTheFirstLinesDamage)
{
    const struct {
        std::string mark;
        const char* named;
    } cases[] = {
        {"\xEF\xBB\xBF", "a UTF-8 byte-order mark (EF BB BF)"},
        {"\xFF\xFE", "a UTF-16 little-endian byte-order mark (FF FE)"},
        {"\xFE\xFF", "a UTF-16 big-endian byte-order mark (FE FF)"},
        {"\xEF\xBB", ""},  // half a mark is no mark
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        auto parsed = tdc::registry::ParseHive(c.mark + kHeader + "[k]\nv=1:s:x\n");
        ASSERT_EQ(parsed.damage.size(), 1u);
        EXPECT_EQ(parsed.damage[0].line, 1u);
        EXPECT_EQ(parsed.damage[0].what, std::string("the first line is not \"TavrolenDC registry hive 1\"") +
                                             (*c.named ? std::string(": it begins with ") + c.named : ""));
    }
}

// Every value of a tree: its key's path (components joined by '\'), its name, type and data.
using Placed = std::tuple<std::u16string, std::u16string, DWORD, std::vector<BYTE>>;
std::vector<Placed> ValuesOf(const tdc::registry::RegNode& root)
{
    std::vector<Placed> values;
    std::vector<std::pair<const tdc::registry::RegNode*, std::u16string>> pending{{&root, u""}};
    while (!pending.empty()) {
        auto [node, path] = pending.back();
        pending.pop_back();
        for (const auto& v : node->values) values.emplace_back(path, v.name, v.type, v.data);
        for (const auto& [name, child] : node->subkeys)
            pending.emplace_back(child.get(), path.empty() ? child->name : path + u"\\" + child->name);
    }
    std::sort(values.begin(), values.end());
    return values;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Whether a line reads as a record of its own, or as nothing: then a reader cannot tell an edit
// that leaves it so from a line the writer wrote.
bool WellFormed(const std::string& line)
{
    return !tdc::registry::ParseHive(kHeader + "[k]\n" + line + "\n").Damaged();
}

// One edit of one character anywhere in a hive the writer wrote, each character deleted (a line's
// end too), replaced or preceded by one of characters a hand or a disk may bring: the reader files
// no value under a key it was not written under, names each intact value it leaves out, and warns
// of every edit that leaves a line no record; what it read is written and read back the same.
TEST(RegistryDamage, NoOneCharacterDamageMisfilesAValueAndWhatIsLostIsNamed)
{
    auto root = std::make_unique<tdc::registry::RegNode>();
    auto set = [&](const tdc::registry::KeyPath& path, std::u16string name, DWORD type, std::vector<BYTE> data) {
        bool created = false;
        tdc::registry::CreateKey(*root, path, created).values.push_back({std::move(name), type, std::move(data)});
    };
    auto text = [](std::string_view s) {
        std::vector<BYTE> data;
        for (char c : s) data.insert(data.end(), {static_cast<BYTE>(c), 0});
        return data;
    };
    set({u"SOFTWARE", u"IVI"}, u"Root", REG_SZ, text("/opt/ivi"));
    set({u"SOFTWARE", u"IVI"}, u"", REG_SZ, text("def"));
    set({u"SOFTWARE", u"IVI"}, u"Port", REG_DWORD, {5, 0, 0, 0});
    set({u"SOFTWARE", u"Tav=rolen"}, u"Count", REG_DWORD, {7, 0, 0, 0});
    set({u"SOFTWARE", u"Tav=rolen"}, u"Na me", REG_SZ, text("a]b"));
    set({u"SOFTWARE", u"Tav=rolen", u"Deep"}, u"Raw", REG_BINARY, {0x5B, 0x00, 0xFF});
    set({u"Top"}, u"T", REG_SZ, text("top"));
    set({u"Top"}, u"U", REG_SZ, text("u"));
    const std::string written = tdc::registry::SerializeHive(*root);
    const std::vector<Placed> original = ValuesOf(*root);
    const std::vector<std::string> lines = LinesOf(written);
    ASSERT_FALSE(tdc::registry::ParseHive(written).Damaged());

    // Where each value was written: the line that holds it, and the key it is under.
    std::map<std::string, Placed> lineOfValue;
    for (const std::string& line : lines)
        for (const Placed& v : original)
            if (const auto one = ValuesOf(*tdc::registry::ParseHive(kHeader + "[k]\n" + line + "\n").root);
                one.size() == 1 && std::get<1>(one[0]) == std::get<1>(v) && std::get<3>(one[0]) == std::get<3>(v))
                lineOfValue.emplace(line, v);
    ASSERT_EQ(lineOfValue.size(), original.size());

    const std::string others("[]=\\%: \t\r\nx0s\x7f\xff", 14);
    struct Damage {
        size_t line;
        std::string text;
    };
    std::vector<Damage> damages;
    size_t start = 0;
    for (size_t line = 0; line < lines.size(); start += lines[line].size() + 1, ++line) {
        // Each position of the line and its end ('\n').
        for (size_t at = start; at <= start + lines[line].size(); ++at) {
            damages.push_back({line, written.substr(0, at) + written.substr(at + 1)});
            for (char c : others) {
                if (c != written[at]) damages.push_back({line, written.substr(0, at) + c + written.substr(at + 1)});
                damages.push_back({line, written.substr(0, at) + c + written.substr(at)});
            }
        }
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(testing::Message() << "line " << d.line + 1 << ": \"" << d.text << "\"");
        const tdc::registry::ParsedHive parsed = tdc::registry::ParseHive(d.text);
        const std::vector<Placed> read = ValuesOf(*parsed.root);
        if (!parsed.Damaged()) {
            // Only an edit that leaves every line a record can go unseen: a name or a text changed
            // for another, or blanks, tabs and CRs that no line end holds.
            for (const std::string& line : LinesOf(d.text)) {
                const size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
                const bool header = first != std::string::npos && line.substr(first, last - first + 1) == lines[0];
                EXPECT_TRUE(header || WellFormed(line)) << line;
            }
        } else {
            for (const Placed& v : read) {
                const auto same = std::find_if(original.begin(), original.end(), [&](const Placed& o) {
                    return std::get<1>(o) == std::get<1>(v) && std::get<2>(o) == std::get<2>(v) &&
                           std::get<3>(o) == std::get<3>(v);
                });
                if (same != original.end()) {
                    EXPECT_EQ(std::get<0>(*same), std::get<0>(v)) << "misfiled";
                }
            }
            // Each intact value line whose value was not read is named with its text.
            for (const std::string& line : LinesOf(d.text)) {
                const auto written = lineOfValue.find(line);
                if (written == lineOfValue.end() || std::binary_search(read.begin(), read.end(), written->second))
                    continue;
                EXPECT_TRUE(std::any_of(parsed.damage.begin(), parsed.damage.end(),
                                        [&](const tdc::registry::HiveDamage& h) { return h.quote == line; }))
                    << "left out unnamed: " << line;
            }
        }
        // Read and written once, it reads back as it was read, with nothing damaged.
        const tdc::registry::ParsedHive again = tdc::registry::ParseHive(tdc::registry::SerializeHive(*parsed.root));
        EXPECT_FALSE(again.Damaged());
        EXPECT_EQ(ValuesOf(*again.root), read);
    }
}

class RegistryBounds : public ::testing::Test {
protected:
    TempRegistryDir dir_;
};

TEST_F(RegistryBounds, AHiveBeyondThemIsKeptInABackupAndReplacedOnWrite)
{
    const std::string hive = dir_.path() + "/machine.hive";
    const std::string deep = DeepHive(200000);
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << deep;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "k", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, "a", "v", 7), ERROR_SUCCESS);
    EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "a", "v"), 7u);
    EXPECT_EQ(ReadFile(hive + ".damaged.1"), deep);
    EXPECT_LT(ReadFile(hive).size(), 100u);
}

TEST_F(RegistryBounds, WritesBeyondThemAreRefused)
{
    std::string path = "k";
    for (size_t i = 1; i < kMaxKeyDepth; ++i) path += "\\k";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    HKEY deeper = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    const std::string longName(kMaxValueNameLength + 1, 'v');
    const BYTE data[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExA(key, longName.c_str(), 0, REG_DWORD, data, sizeof data), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, longName.substr(1).c_str(), 0, REG_DWORD, data, sizeof data), ERROR_SUCCESS);
    RegCloseKey(key);
    // What was written reads back: the file stays within the bounds.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

std::string ValueText(const damagedhives::Value& v)
{
    if (auto text = RegReadString(HKEY_LOCAL_MACHINE, std::string_view(v.key), std::string_view(v.name))) return *text;
    if (auto number = RegReadDword(HKEY_LOCAL_MACHINE, v.key, v.name)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", *number);
        return hex;
    }
    return "(missing)";
}

void ExpectReadable(const std::vector<damagedhives::Value>& values)
{
    for (const auto& v : values) EXPECT_EQ(ValueText(v), v.text) << v.key << " " << v.name;
}

size_t LineCount(const std::string& text)
{
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

TEST(RegistryDamage, NothingReadableIsLostAndEveryDamagedTextIsKept)
{
    for (const damagedhives::Case& c : damagedhives::Cases()) {
        SCOPED_TRACE(c.label);
        TempRegistryDir dir;
        const std::string hive = dir.path() + "/machine.hive";
        const bool damaged = !c.messages.empty();
        std::vector<std::string> told;
        tdc::registry::SetHiveBackupHandler([&](const std::string& message) { told.push_back(message); });
        std::ofstream(hive, std::ios::binary | std::ios::trunc) << c.text;

        // Every intact value reads, none lands under another key, and the damage is named by file and line.
        ExpectReadable(c.kept);
        EXPECT_EQ(testregistry::ValuePlaces(tdc::registry::MachineHive()), damagedhives::Places(c.kept));
        std::vector<std::string> expected;
        for (const std::string& m : c.messages) expected.push_back(hive + ", " + m);
        EXPECT_EQ(tdc::registry::MachineHive().Damage(), expected);
        EXPECT_TRUE(told.empty()) << "reading writes nothing";
        EXPECT_EQ(ReadFile(hive), c.text);

        // Each key that was read stays writable; the first write keeps a damaged text first.
        std::vector<std::string> added{"SOFTWARE\\New: Added"};
        for (const auto& v : c.kept) {
            ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, v.key, "Also", "x"), ERROR_SUCCESS);
            const std::string also = std::string(v.key) + ": Also";
            if (std::find(added.begin(), added.end(), also) == added.end()) added.push_back(also);
        }
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "Added", "1"), ERROR_SUCCESS);
        const std::string lines = c.messages.size() == 1 ? " line" : " lines";
        if (damaged) {
            EXPECT_EQ(ReadFile(hive + ".damaged.1"), c.text);
            EXPECT_EQ(told, std::vector<std::string>{hive + " is damaged (" + std::to_string(c.messages.size()) +
                                                     lines + "): its text is kept in " + hive +
                                                     ".damaged.1 and the hive is written again from what could be "
                                                     "read."});
        } else {
            EXPECT_EQ(access((hive + ".damaged.1").c_str(), F_OK), -1) << "a sound text needs no backup";
            EXPECT_TRUE(told.empty());
        }
        EXPECT_EQ(tdc::registry::MachineHive().Damage(), std::vector<std::string>{});
        ExpectReadable(c.kept);
        EXPECT_EQ(testregistry::ValuePlaces(tdc::registry::MachineHive()), damagedhives::Places(c.kept, added));

        // A second damage: a first backup stays as it was, the second text gets a name of its own.
        const std::string mended = ReadFile(hive);
        std::ofstream(hive, std::ios::binary | std::ios::app) << damagedhives::kSecondStrayLine;
        EXPECT_EQ(tdc::registry::MachineHive().Damage(),
                  std::vector<std::string>{hive + ", " +
                                           damagedhives::At(LineCount(mended) + 1, "and another stray line",
                                                            damagedhives::kStray)});
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "Again", "2"), ERROR_SUCCESS);
        const std::string second = hive + ".damaged." + (damaged ? "2" : "1");
        if (damaged) {
            EXPECT_EQ(ReadFile(hive + ".damaged.1"), c.text);
        }
        EXPECT_EQ(ReadFile(second), mended + damagedhives::kSecondStrayLine);
        EXPECT_EQ(told.size(), damaged ? 2u : 1u);
        ExpectReadable(c.kept);
        ExpectReadable({{"SOFTWARE\\New", "Added", "1"}, {"SOFTWARE\\New", "Again", "2"}});
        tdc::registry::SetHiveBackupHandler(nullptr);
    }
}

TEST(RegistryDamage, AFileThatCannotBeReadIsNeverWrittenOver)
{
    TempRegistryDir dir;
    const std::string hive = dir.path() + "/machine.hive";
    // A folder where the file should be: it exists, yet cannot be read as a file.
    ASSERT_EQ(mkdir(hive.c_str(), 0755), 0);
    EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", "/opt/ivi"), ERROR_CANTREAD);
    const std::vector<std::string> damage = tdc::registry::MachineHive().Damage();
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].rfind(hive + ": cannot be read (", 0), 0u) << damage[0];
    struct stat st {};
    ASSERT_EQ(stat(hive.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(RegistryDamage, NoWriteWhenTheBackupCannotBeMade)
{
    TempRegistryDir dir;
    const std::string hive = dir.path() + "/machine.hive";
    const std::string text = damagedhives::kSound + "stray\n";
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << text;
    {
        // As on a full disk: the backup cannot be written, so neither is the hive.
        FileSizeLimit full(16);
        EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other", "x"), ERROR_REGISTRY_IO_FAILED);
    }
    EXPECT_EQ(access((hive + ".damaged.1").c_str(), F_OK), -1) << "no half backup stays";
    EXPECT_EQ(ReadFile(hive), text);
    EXPECT_EQ(ValueText({"SOFTWARE\\IVI", "IviStandardRootDir", ""}), "/opt/ivi");
}

}  // namespace
