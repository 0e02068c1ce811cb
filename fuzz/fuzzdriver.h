#pragma once
// The driver for the targets that go through Initialize: the driver's root object as a client
// holds it, in a sandbox folder that is the current directory, so that trace files named by a
// fuzzed option string land there and are cleared after each run.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/tavrolendcdriver/rootobject.h"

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
// driver initialized and close.
inline void InitializeAndClose(std::string_view resourceName, std::string_view options)
{
    CComPtr<ITavrolenDC> root = roottesting::CreateRoot();
    if (!root) std::abort();
    const HRESULT hr = roottesting::Initialize(root, resourceName, options);
    // Read before the next call, which starts by clearing the thread's error object.
    const std::string description = FAILED(hr) ? TakeErrorDescription() : std::string();
    VARIANT_BOOL initialized = VARIANT_FALSE;
    if (FAILED(root->get_Initialized(&initialized))) std::abort();
    if (FAILED(hr)) {
        if (hr != E_OUTOFMEMORY && description.empty()) std::abort();
        if (initialized) std::abort();
        return;
    }
    if (!initialized) std::abort();
    if (FAILED(root->Close())) std::abort();
}
