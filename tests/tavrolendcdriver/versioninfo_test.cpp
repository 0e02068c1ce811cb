// The driver's own version block, and the folder it names in the IVI tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dfw/dfwfileversioninfo.h"
#include "dfw/dfwivifolders.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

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
    fs::path dir = fs::temp_directory_path() / ("tdc_driverfolder_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "registry");
    setenv("TAVROLENDC_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    fs::path root = dir / "ivi";
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", root.string()), ERROR_SUCCESS);
    fs::create_directories(root / "Components");
    // The company's folder does not exist: the fallback, whether or not that exists.
    EXPECT_EQ(GetDriverComponentsFolder(), (root / "Components" / kFallbackComponentsFolder).string());
    fs::create_directories(root / "Components" / "Tavrolen");
    EXPECT_EQ(GetDriverComponentsFolder(), (root / "Components" / "Tavrolen").string());
    unsetenv("TAVROLENDC_REGISTRY_DIR");
    fs::remove_all(dir);
}

}  // namespace
