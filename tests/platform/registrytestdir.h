/*
 * Swaps TAVROLENDC_REGISTRY_DIR in the process's environment, which child processes inherit, and
 * puts the former state back at the end.
 */
#pragma once
// Points the registry at a fresh temporary folder for the lifetime of a test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/tempfolder.h"

class TempRegistryDir {
public:
    TempRegistryDir()
    {
        if (!folder_.made()) ADD_FAILURE() << "mkdtemp failed";
        // Copied at once, since the setenv below may invalidate getenv's pointer.
        if (const char* old = getenv("TAVROLENDC_REGISTRY_DIR")) previous_ = old, hadPrevious_ = true;
        setenv("TAVROLENDC_REGISTRY_DIR", folder_.path().c_str(), 1);
    }
    ~TempRegistryDir()
    {
        if (hadPrevious_)
            setenv("TAVROLENDC_REGISTRY_DIR", previous_.c_str(), 1);
        else
            unsetenv("TAVROLENDC_REGISTRY_DIR");
    }
    const std::string& path() const { return folder_.path(); }

private:
    TempFolder folder_{"tdc-registry-"};
    std::string previous_;
    // Tells a variable that was unset from one set to empty.
    bool hadPrevious_ = false;
};
