// The main of every test program: after each test, one check that the test left the process as it
// found it, so that a whole program holds in any order (--gtest_shuffle) as it does one test a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/com/errorinfo.h"
#include "platform/ivi/ivisession.h"
#include "platform/win32/clocktesting.h"

namespace {

constexpr const char* kRegistryFolder = "TAVROLENDC_REGISTRY_DIR";

std::optional<std::string> RegistryFolder()
{
    const char* folder = std::getenv(kRegistryFolder);
    return folder ? std::optional<std::string>(folder) : std::nullopt;
}

ClockSource* InstalledClock()
{
    ClockSource* installed = SetClockForTesting(nullptr);
    SetClockForTesting(installed);
    return installed;
}

class ProcessStateCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_registryFolder = RegistryFolder();
        m_clock = InstalledClock();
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
    }

private:
    std::optional<std::string> m_registryFolder;
    ClockSource* m_clock = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateCheck);
    return RUN_ALL_TESTS();
}
