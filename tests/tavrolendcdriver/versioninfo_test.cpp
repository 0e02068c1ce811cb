// The driver's own version block, and the folder it names in the IVI tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dfw/dfwfileversioninfo.h"
#include "dfw/dfwivifolders.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "tests/platform/registrytestdir.h"

namespace {

namespace fs = std::filesystem;

TEST(DriverVersionBlock, StringEntries)
{
    EXPECT_EQ(GetModuleCompanyName(), "Tavrolen");
    CFileVersionInfo self(ModulePath(ThisModule()).c_str());
    EXPECT_EQ(self.GetStringFileInfo("FileVersion"), "2.1.9.0");
    EXPECT_EQ(self.GetStringFileInfo("ProductVersion"), "2.1.9.0");
    EXPECT_EQ(self.GetStringFileInfo("FileDescription"), "Tavrolen DC IVI-COM Driver");
    EXPECT_EQ(self.GetStringFileInfo("NoSuchEntry"), "");
}

TEST(DriverVersionBlock, DriverFolderIsNamedAfterTheCompany)
{
    TempRegistryDir registry;
    fs::path root = fs::path(registry.path()) / "ivi";
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", root.string()), ERROR_SUCCESS);
    fs::create_directories(root / "Components");
    // The company's folder does not exist: the fallback, whether or not that exists.
    EXPECT_EQ(GetDriverComponentsFolder(), (root / "Components" / kFallbackComponentsFolder).string());
    fs::create_directories(root / "Components" / "Tavrolen");
    EXPECT_EQ(GetDriverComponentsFolder(), (root / "Components" / "Tavrolen").string());
}

}  // namespace
