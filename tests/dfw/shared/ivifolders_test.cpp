/*
 * Checks that the IVI root folder comes from a string value in the registry, that the components
 * folder is derived from that root, and that a company name is read from the first translation of
 * a module's version block. The fixture moves the process into an empty temporary folder, so
 * lookups relative to the current directory find nothing there. The tests build up state step by
 * step: registry value first, then folders on disk, with the lookup repeated after each change.
 */
#include "dfw/shared/dfwivifolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dfw/shared/dfwfileversioninfo.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"
#include "tests/platform/registrytestdir.h"
#include "tests/platform/win32/elfversionfile.h"

namespace {

namespace fs = std::filesystem;

class IviFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel test processes apart. Tests in one process share the name,
        // so leftovers are removed before the folder is created.
        dir_ = fs::temp_directory_path() / ("tdc_ivifolders_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        oldCwd_ = fs::current_path();
        fs::current_path(dir_ / "work");
    }
    void TearDown() override
    {
        // Leave the folder before deleting it, or later tests would start in a directory that no
        // longer exists.
        fs::current_path(oldCwd_);
        fs::remove_all(dir_);
    }
    TempRegistryDir registry_;
    fs::path dir_, oldCwd_;
};

TEST_F(IviFolders, RootFolderFromTheRegistry)
{
    EXPECT_EQ(GetIviStandardRootDir(), "");  // no SOFTWARE\IVI key
    // Without a root the lookup works relative to the current directory.
    EXPECT_EQ(GetDriverComponentsFolder(), std::string("Components/") + kFallbackComponentsFolder);

    fs::path root = dir_ / "ivi";
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", root.string()), ERROR_SUCCESS);
    EXPECT_EQ(GetIviStandardRootDir(), root.string());
    // This test program carries no version block: no company, so the candidate is the
    // components folder itself, used when it exists.
    EXPECT_EQ(GetModuleCompanyName(), "");
    EXPECT_EQ(GetDriverComponentsFolder(), (root / "Components" / kFallbackComponentsFolder).string());
    fs::create_directories(root / "Components");
    EXPECT_EQ(GetDriverComponentsFolder(), (root / "Components").string());
}

TEST_F(IviFolders, RootValueOfTheWrongTypeIsNoRoot)
{
    ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", 5), ERROR_SUCCESS);
    EXPECT_EQ(GetIviStandardRootDir(), "");
}

TEST_F(IviFolders, CompanyNameOfAFile)
{
    // An entry counts only inside a BLOCK: the second case has a CompanyName but no BLOCK line and
    // yields an empty string.
    struct Case {
        const char* name;
        std::string block;
        const char* company;
    } cases[] = {
        {"first translation", "TDCVERSIONINFO 1\nBLOCK 040904B0\nCompanyName = Acme\nBLOCK 040704B0\nCompanyName = B\n",
         "Acme"},
        {"no translation table", "TDCVERSIONINFO 1\nCompanyName = Acme\n", ""},
        {"no company entry", "TDCVERSIONINFO 1\nBLOCK 040904B0\nFileVersion = 1\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = (dir_ / "module.so").string();
        testelf::WriteFile(path, testelf::MakeElf(TDC_VERSION_SECTION, c.block));
        EXPECT_EQ(CFileVersionInfo(path.c_str()).GetCompanyName(), c.company);
    }
    // A missing file and a null path both give empty strings.
    EXPECT_EQ(CFileVersionInfo((dir_ / "missing").c_str()).GetCompanyName(), "");
    EXPECT_EQ(CFileVersionInfo(nullptr).GetStringFileInfo(nullptr), "");
}

}  // namespace
