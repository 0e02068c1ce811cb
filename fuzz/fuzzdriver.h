#pragma once
// The driver for the targets that go through Initialize: the tests' root class (the framework's
// driver with the concrete driver's settings, reporter and message table, and a scripted
// session), in a sandbox folder that is the current directory, so that trace files named by a
// fuzzed option string land there and are cleared after each run.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tavrolendcdriver/testdriver.h"

class FuzzSandbox {
public:
    FuzzSandbox()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tdc-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        m_dir = pattern;
        std::filesystem::create_directories(m_dir / "registry");
        std::filesystem::create_directories(m_dir / "work");
        setenv("TAVROLENDC_REGISTRY_DIR", (m_dir / "registry").c_str(), 1);
        if (chdir((m_dir / "work").c_str()) != 0) std::abort();
    }
    ~FuzzSandbox()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    const std::filesystem::path& Dir() const { return m_dir; }
    // Removes what the last run wrote into the current directory.
    void Clear() const
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / "work", ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

private:
    std::filesystem::path m_dir;
};

// One Initialize and Close: a failure must come with its description, a success must leave the
// driver initialized.
inline void InitializeAndClose(const std::u16string& resourceName, const std::u16string& options)
{
    TestRootHolder holder;
    CTestRoot& root = *holder.get();
    const HRESULT hr = root.Init(resourceName.c_str(), options.c_str());
    if (FAILED(hr)) {
        if (hr != E_OUTOFMEMORY && TakeErrorDescription().empty()) std::abort();
        if (root.GetInitialized()) std::abort();
        return;
    }
    if (!root.GetInitialized()) std::abort();
    root.GetInitOption("DriverSetup");
    root.GetDriverSetupOption("Model");
    if (FAILED(root.CloseSession())) std::abort();
}
