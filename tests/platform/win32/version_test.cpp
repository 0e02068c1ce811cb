/*
 * Tests the Win32 version-information calls on ELF files that the tests build themselves, with the
 * version text held in the section named by TDC_VERSION_SECTION. Data takes one path: MakeElf
 * wraps a text, Write puts it in a per-process temporary directory, Load asks for the size and
 * then fills a buffer of that size, and Query looks a string up in it. The size call has to come
 * first, because a buffer even one byte shorter is refused. Files that hold no readable block must
 * report size 0 and fail to load.
 */
#include "platform/win32/version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/platform/win32/elfversionfile.h"

namespace {

// The lookups below depend on its irregular forms: blanks around a key are dropped, 040904b0 is
// found as 040904B0, and only the first equals sign divides a line, so Equation gives "a = b".
constexpr const char* kBlock =
    "TDCVERSIONINFO 1\n"
    "# comment\n"
    "BLOCK 040904b0\n"
    "  CompanyName = Example Works\n"
    "FileVersion=1.2.3.4\n"
    "Equation = a = b\n"
    "BLOCK 040704B0\n"
    "CompanyName = Beispiel\n";

class VersionFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("tdc_version_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, std::string_view bytes)
    {
        std::string path = (dir_ / name).string();
        testelf::WriteFile(path, bytes);
        return path;
    }
    static std::vector<char> Load(const std::string& path)
    {
        // Starting from 99 shows that the size call itself writes 0 to the handle.
        DWORD handle = 99;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        EXPECT_EQ(handle, 0u);
        std::vector<char> block(size);
        if (size) {
            EXPECT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
        }
        return block;
    }
    static std::string Query(const std::vector<char>& block, const char* sub)
    {
        void* value = nullptr;
        UINT len = 0;
        if (!VerQueryValueA(block.data(), sub, &value, &len)) return "(none)";
        std::string text(static_cast<const char*>(value));
        EXPECT_EQ(len, text.size() + 1);
        return text;
    }
    std::filesystem::path dir_;
};

TEST_F(VersionFile, TranslationsAndStringsOfEachBlock)
{
    auto block = Load(Write("module.so", testelf::MakeElf(TDC_VERSION_SECTION, kBlock)));
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &len));
    // Two blocks give two DWORDs, 8 bytes, in the order of the text. Each has the language in the
    // low word and the code page in the high word, so 040904b0 becomes 0x04B00409.
    ASSERT_EQ(len, 8u);
    DWORD t[2];
    std::memcpy(t, value, sizeof t);
    EXPECT_EQ(t[0], 0x04B00409u);
    EXPECT_EQ(t[1], 0x04B00407u);

    struct Case {
        const char* query;
        const char* expected;
    } cases[] = {
        {"\\StringFileInfo\\040904B0\\CompanyName", "Example Works"},
        {"\\stringfileinfo\\040904b0\\companyname", "Example Works"},
        {"\\StringFileInfo\\040904B0\\FileVersion", "1.2.3.4"},
        {"\\StringFileInfo\\040904B0\\Equation", "a = b"},
        {"\\StringFileInfo\\040704B0\\CompanyName", "Beispiel"},
        {"\\StringFileInfo\\040704B0\\FileVersion", "(none)"},
        {"\\StringFileInfo\\040904B0\\", "(none)"},
        {"\\StringFileInfo\\", "(none)"},
        {"\\", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(Query(block, c.query), c.expected);
    }
}

TEST_F(VersionFile, FilesWithoutAReadableBlockHaveNone)
{
    std::string valid = testelf::MakeElf(TDC_VERSION_SECTION, kBlock);
    std::string truncated = valid.substr(0, valid.size() - 10);
    std::string hugeOffset = valid;
    Elf64_Ehdr eh;
    std::memcpy(&eh, hugeOffset.data(), sizeof eh);
    // The offset is 2^64 - 9, so adding the 64 bytes of one section header wraps round to 55, and
    // a bounds check made on that sum would pass.
    eh.e_shoff = ~0ull - 8;
    std::memcpy(hugeOffset.data(), &eh, sizeof eh);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "TDCVERSIONINFO 1\nBLOCK 040904B0\nCompanyName = X\n"},
        {"no section", testelf::MakeElf("", "")},
        {"other section", testelf::MakeElf(".data", kBlock)},
        {"wrong magic", testelf::MakeElf(TDC_VERSION_SECTION, "VERSION 2\nBLOCK 040904B0\n")},
        {"truncated", truncated},
        {"section headers out of the file", hugeOffset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("f", c.bytes);
        EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u);
        char buffer[256];
        EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, sizeof buffer, buffer));
    }
    EXPECT_EQ(GetFileVersionInfoSizeA((dir_ / "missing").c_str(), nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
}

TEST_F(VersionFile, BlockWithoutTranslationAndShortBuffer)
{
    std::string path = Write("m", testelf::MakeElf(TDC_VERSION_SECTION, "TDCVERSIONINFO 1\nCompanyName = Orphan\n"));
    auto block = Load(path);
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT len = 0;
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &len));

    DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    // The block was found non-empty above, so size is at least 1 and size - 1 cannot wrap.
    std::vector<char> small(size - 1);
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, small.data()));
}

}  // namespace
