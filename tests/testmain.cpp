// The main of every test program: after each test, one check that the test left the process as it
// found it, so that a whole program holds in any order (--gtest_shuffle) as it does one test a run,
// and that it left nothing in the temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "platform/com/errorinfo.h"
#include "platform/ivi/ivisession.h"
#include "platform/visa/ioclocktesting.h"
#include "platform/win32/clocktesting.h"
#include "tests/tempfolder.h"

namespace {

constexpr const char* kRegistryFolder = "TAVROLENDC_REGISTRY_DIR";

std::optional<std::string> RegistryFolder()
{
    const char* folder = std::getenv(kRegistryFolder);
    return folder ? std::optional<std::string>(folder) : std::nullopt;
}

// The names in a folder.
std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename());
    return names;
}

ClockSource* InstalledClock()
{
    ClockSource* installed = SetClockForTesting(nullptr);
    SetClockForTesting(installed);
    return installed;
}

visa::IoClockSource* InstalledIoClock()
{
    visa::IoClockSource* installed = visa::SetIoClockForTesting(nullptr);
    visa::SetIoClockForTesting(installed);
    return installed;
}

class ProcessStateCheck : public ::testing::EmptyTestEventListener {
public:
    // temporary is the program's own temporary folder, which TMPDIR names while the tests run.
    explicit ProcessStateCheck(std::string temporary) : m_temporary(std::move(temporary)) {}

    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_registryFolder = RegistryFolder();
        m_clock = InstalledClock();
        m_ioClock = InstalledIoClock();
        m_temporaryEntries = Entries(m_temporary);
    }

    // Runs before the result is printed, so a failure added here fails the test that leaked.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // A call that failed left its error on the thread, as it should; the next test starts without.
        IErrorInfo* error = nullptr;
        if (GetErrorInfo(0, &error) == S_OK && error != nullptr) error->Release();
        IviSession_ClearError(VI_NULL);

        if (const std::optional<std::string> folder = RegistryFolder(); folder != m_registryFolder) {
            ADD_FAILURE() << "the test left " << kRegistryFolder << " at " << folder.value_or("(unset)");
            if (m_registryFolder)
                setenv(kRegistryFolder, m_registryFolder->c_str(), 1);
            else
                unsetenv(kRegistryFolder);
        }
        if (InstalledClock() != m_clock) {
            ADD_FAILURE() << "the test left its clock installed";
            SetClockForTesting(m_clock);
        }
        if (InstalledIoClock() != m_ioClock) {
            ADD_FAILURE() << "the test left its I/O clock installed";
            visa::SetIoClockForTesting(m_ioClock);
        }
        // Removed once reported, so that the next test is not blamed for it.
        for (const std::string& name : Entries(m_temporary)) {
            if (m_temporaryEntries.count(name)) continue;
            ADD_FAILURE() << "the test left " << name << " in the temporary folder";
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(m_temporary) / name, ignored);
        }
    }

private:
    std::optional<std::string> m_registryFolder;
    ClockSource* m_clock = nullptr;
    visa::IoClockSource* m_ioClock = nullptr;
    std::string m_temporary;
    std::set<std::string> m_temporaryEntries;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The program's own temporary folder: what a test leaves there is that test's, whatever other
    // programs do in the system's temporary folder meanwhile; the folder goes when the program ends.
    // It is as open as the system's, so that a test's child running as another user finds its way.
    const std::filesystem::path system = std::filesystem::temp_directory_path();
    const TempFolder temporary("tdc-test-");
    std::error_code ec;
    if (temporary.made()) std::filesystem::permissions(temporary.path(), std::filesystem::status(system).permissions(), ec);
    if (!temporary.made() || ec) {
        std::fprintf(stderr, "no temporary folder could be made in %s\n", system.c_str());
        return 1;
    }
    setenv("TMPDIR", temporary.path().c_str(), 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateCheck(temporary.path()));
    return RUN_ALL_TESTS();
}
