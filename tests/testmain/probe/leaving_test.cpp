// Tests that leave the process or the temporary folder as they should not, each chosen by name
// (--gtest_filter) by testmain_test.cpp, which checks that the shared main fails them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(Leaving, Nothing) { SUCCEED(); }

TEST(Leaving, AFolderInTheTemporaryFolder)
{
    std::filesystem::create_directories(std::filesystem::temp_directory_path() / "left-folder" / "inside");
}

TEST(Leaving, AFileInTheTemporaryFolder)
{
    std::ofstream(std::filesystem::temp_directory_path() / "left-file") << "left";
}

TEST(Leaving, TheRegistryFolderSet) { setenv("TAVROLENDC_REGISTRY_DIR", "/nonexistent/left", 1); }

}  // namespace
