#pragma once
// A new folder in the temporary folder (TMPDIR's, or /tmp), removed with all it holds when the
// object ends.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
public:
    // The folder is named <prefix> and six random characters. When none could be made, made() is
    // false and the path ends in "XXXXXX", a name that nothing else chooses.
    explicit TempFolder(const std::string& prefix)
        : path_((std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string())
    {
        std::string name = path_;
        made_ = mkdtemp(name.data()) != nullptr;
        if (made_) path_ = name;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (made_) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    bool made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
};
