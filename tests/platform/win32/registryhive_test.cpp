// Hive files at and beyond the registry's bounds: deep keys and long names neither overflow the
// stack nor blow up when read, destroyed or written back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"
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
        bool parses;
    };
    const Case cases[] = {
        {"deepest key", DeepHive(kMaxKeyDepth), true},
        {"one level deeper", DeepHive(kMaxKeyDepth + 1), false},
        {"200,000 levels in 400 KB", DeepHive(200000), false},
        {"longest key name", DeepHive(1, std::string(kMaxKeyNameLength, 'n')), true},
        {"key name one longer", DeepHive(1, std::string(kMaxKeyNameLength + 1, 'n')), false},
        {"longest key name, escaped", DeepHive(1, Repeated("%u20AC", kMaxKeyNameLength)), true},
        {"key name one longer, escaped", DeepHive(1, Repeated("%u20AC", kMaxKeyNameLength + 1)), false},
        {"longest value name", kHeader + "[k]\n" + std::string(kMaxValueNameLength, 'v') + "=1:s:\n", true},
        {"value name one longer", kHeader + "[k]\n" + std::string(kMaxValueNameLength + 1, 'v') + "=1:s:\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto root = tdc::registry::ParseHive(c.text);
        EXPECT_EQ(root != nullptr, c.parses);
    }
}

TEST(RegistryHive, DeepKeysAreWrittenInAboutTheSizeTheyWereRead)
{
    // The deepest key with the longest names: one line of about 128 KB. Its 511 ancestors exist
    // implicitly and get no lines of their own.
    const std::string text = DeepHive(kMaxKeyDepth, std::string(kMaxKeyNameLength, 'n'));
    auto root = tdc::registry::ParseHive(text);
    ASSERT_NE(root, nullptr);
    const std::string written = tdc::registry::SerializeHive(*root);
    EXPECT_EQ(written, text);
    // Keys with values along the way keep their lines, in name order below each key.
    const std::string branched = kHeader + "[a]\nx=4:x:%01%00%00%00\n[a\\b\\c]\n[a\\d]\ny=1:s:t\n";
    root = tdc::registry::ParseHive(branched);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tdc::registry::SerializeHive(*root), branched);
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
    // Beyond the bound, so the text reads as corrupt rather than as a tree no reader can take.
    EXPECT_EQ(tdc::registry::ParseHive(written), nullptr);
    root.reset();
}

class RegistryBounds : public ::testing::Test {
protected:
    TempRegistryDir dir_;
};

TEST_F(RegistryBounds, AHiveBeyondThemIsKeptAsideAndReplacedOnWrite)
{
    const std::string hive = dir_.path() + "/machine.hive";
    const std::string deep = DeepHive(200000);
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << deep;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "k", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, "a", "v", 7), ERROR_SUCCESS);
    EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "a", "v"), 7u);
    EXPECT_EQ(ReadFile(hive + ".corrupt"), deep);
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

}  // namespace
