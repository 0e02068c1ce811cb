// The driver's own version block, and the folder it names in the IVI tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dfw/shared/dfwfileversioninfo.h"
#include "dfw/shared/dfwivifolders.h"
#include "platform/win32/module.h"
#include "platform/win32/version.h"
#include "platform/win32/registry.h"
#include "tests/platform/registrytestdir.h"

namespace {

namespace fs = std::filesystem;

// Checks the version resource of the running module, then how the company name found there picks a
// folder under the IVI root. The first two tests only read the resource. The folder test needs its
// registry value and directories in place before each lookup, and the last test copies the program
// to a long path and runs itself again from there.
TEST(DriverVersionBlock, StringEntries)
{
    EXPECT_EQ(GetModuleCompanyName(), "Tavrolen");
    CFileVersionInfo self(ModulePath(ThisModule()).c_str());
    EXPECT_EQ(self.GetStringFileInfo("FileVersion"), "2.1.9.0");
    EXPECT_EQ(self.GetStringFileInfo("ProductVersion"), "2.1.9.0");
    EXPECT_EQ(self.GetStringFileInfo("FileDescription"), "TavrolenDC Module");
    EXPECT_EQ(self.GetStringFileInfo("ProductName"), "TavrolenDC Module");
    EXPECT_EQ(self.GetStringFileInfo("Comments"), "Tavrolen DC IVI-COM Driver");
    EXPECT_EQ(self.GetStringFileInfo("InternalName"), "TavrolenDC");
    EXPECT_EQ(self.GetStringFileInfo("NoSuchEntry"), "");
}

// Goes to the version API directly because GetStringFileInfo gives "" for a missing entry too, so
// it could not show that an empty entry is present.
TEST(DriverVersionBlock, MarksTheModuleAsSelfRegistering)
{
    const std::string path = ModulePath(ThisModule());
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\OLESelfRegister", &value, &length));
    // The length counts the terminating null, so an empty string gives 1.
    EXPECT_EQ(length, 1u) << "an empty entry";
}

TEST(DriverVersionBlock, DriverFolderIsNamedAfterTheCompany)
{
    TempRegistryDir registry;
    fs::path root = fs::path(registry.path()) / "ivi";
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", root.string()), ERROR_SUCCESS);
    fs::create_directories(root / "Components");
    // The company's folder does not exist: the fallback, whether or not that exists.
    EXPECT_EQ(GetDriverComponentsFolder(), (root / "Components" / kFallbackComponentsFolder).string());
    // The same call now gives another result, so the lookup must look at the disk each time and
    // not keep its first answer.
    fs::create_directories(root / "Components" / "Tavrolen");
    EXPECT_EQ(GetDriverComponentsFolder(), (root / "Components" / "Tavrolen").string());
}

// The same program, started from a path longer than the module-name buffer, finds no company.
TEST(DriverVersionBlock, ModulePathTooLongForTheBuffer)
{
    // Set only for the child started below; without this branch the child would copy and start
    // itself again.
    if (std::getenv("TDC_EXPECT_NO_COMPANY")) {
        EXPECT_GE(ModulePath(ThisModule()).size(), size_t{MAX_PATH});
        EXPECT_EQ(GetModuleCompanyName(), "");
        return;
    }
    // Two names of 150 fit the usual limit of 255 per name, yet with "/versioninfo_test" they add
    // 319 characters, past MAX_PATH (260).
    fs::path dir = fs::temp_directory_path() / ("tdc_longpath_" + std::to_string(getpid())) / std::string(150, 'a') /
                   std::string(150, 'b');
    fs::create_directories(dir);
    fs::path copy = dir / "versioninfo_test";
    fs::copy_file(ModulePath(ThisModule()), copy);
    fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
    std::string command = "TDC_EXPECT_NO_COMPANY=1 '" + copy.string() +
                          "' --gtest_filter=DriverVersionBlock.ModulePathTooLongForTheBuffer >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Two levels up from dir is the tdc_longpath_ folder, so the whole chain goes; the shared main
    // fails a test that leaves it.
    fs::remove_all(dir.parent_path().parent_path());
}

}  // namespace
