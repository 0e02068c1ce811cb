#pragma once
// The registry in a private folder for the length of a benchmark run.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

namespace benchregistry {

class PrivateRegistry {
public:
    PrivateRegistry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tdc-bench-registry-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir_ = pattern;
        setenv("TAVROLENDC_REGISTRY_DIR", dir_.c_str(), 1);
    }
    ~PrivateRegistry()
    {
        unsetenv("TAVROLENDC_REGISTRY_DIR");
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return !dir_.empty(); }

    // Dates the hives an hour back, as an installation's registry was written long before it is
    // read (a hive file written within the last seconds has its text compared on every read).
    void Settle() const
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const timespec times[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
        for (const char* name : {"/machine.hive", "/user.hive"})
            utimensat(AT_FDCWD, (dir_ + name).c_str(), times, 0);
    }

private:
    std::string dir_;
};

}  // namespace benchregistry
