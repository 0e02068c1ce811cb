#pragma once
// Points the registry at a fresh temporary folder for the lifetime of a test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class TempRegistryDir {
public:
    TempRegistryDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tdc-registry-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (!made) ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
        if (const char* old = getenv("TAVROLENDC_REGISTRY_DIR")) previous_ = old, hadPrevious_ = true;
        setenv("TAVROLENDC_REGISTRY_DIR", dir_.c_str(), 1);
    }
    ~TempRegistryDir()
    {
        if (hadPrevious_)
            setenv("TAVROLENDC_REGISTRY_DIR", previous_.c_str(), 1);
        else
            unsetenv("TAVROLENDC_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};
