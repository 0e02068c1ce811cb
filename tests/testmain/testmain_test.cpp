// The shared main fails a test that leaves something behind, names what it left and clears it, so
// that the program leaves nothing in the temporary folder either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/runcommand.h"

namespace {

CommandRun RunProbe(const std::string& filter)
{
    return RunCommand(std::string("'") + TDC_TESTMAIN_PROBE + "' --gtest_filter=" + filter + " 2>&1");
}

TEST(TestMain, FailsATestThatLeavesSomethingBehindAndClearsIt)
{
    const struct {
        const char* test;
        const char* says;  // null: the test passes
    } cases[] = {
        {"Leaving.Nothing", nullptr},
        {"Leaving.AFolderInTheTemporaryFolder", "the test left left-folder in the temporary folder"},
        {"Leaving.AFileInTheTemporaryFolder", "the test left left-file in the temporary folder"},
        {"Leaving.TheRegistryFolderSet", "the test left TAVROLENDC_REGISTRY_DIR at /nonexistent/left"},
    };
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        const CommandRun run = RunProbe(c.test);
        if (c.says) {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("[  FAILED  ] " + std::string(c.test)), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(run.status, 0) << run.output;
        }
        // The probe worked in a folder of its own below this program's, and took it away.
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << temporary;
    }
}

}  // namespace
