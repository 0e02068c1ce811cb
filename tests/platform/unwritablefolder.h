#pragma once
// A folder in which this process may not create files, for the refusals of a registry that cannot
// be written: a read-only one made inside the given folder, or, for root, whom no mode stops, the
// kernel's /sys. Empty when there is none.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

inline std::string UnwritableFolder(const std::string& inside)
{
    std::string folder = inside + "/readonly";
    if (geteuid() == 0) folder = "/sys";
    else if (mkdir(folder.c_str(), 0555) != 0) return {};
    const std::string probe = folder + "/tdc-probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return folder;
    close(fd);
    unlink(probe.c_str());
    return {};
}
