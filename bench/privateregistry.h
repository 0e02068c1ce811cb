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

    // Waits until the hives are settled, as an installation's registry written long before it is
    // read: a hive changed within the last two seconds (its modification or its change time, which
    // no one can set back) has its text compared on every read.
    void Settle() const
    {
        for (const char* name : {"/machine.hive", "/user.hive"}) {
            struct stat st {};
            if (stat((dir_ + name).c_str(), &st) != 0) continue;
            const timespec& changed = st.st_ctim.tv_sec > st.st_mtim.tv_sec ? st.st_ctim : st.st_mtim;
            for (;;) {
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                if (now.tv_sec > changed.tv_sec + kSettleSeconds) break;
                const timespec pause{0, 100'000'000};
                nanosleep(&pause, nullptr);
            }
        }
    }

private:
    // The registry trusts a hive unchanged once both its times are two seconds old.
    static constexpr time_t kSettleSeconds = 2;
    std::string dir_;
};

}  // namespace benchregistry
