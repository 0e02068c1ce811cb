// The file work under the hive files, and the lock file that lets a hive's writers take turns.
#include "platform/win32/registryhiveio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/win32/registryfiles.h"

namespace tdc::registry {
namespace {

// Why the thread's latest OpenLock was refused by the lock file; empty when it was not.
thread_local std::string t_lockRefusal;

// The file that path leads to through symbolic links (a relative link from its own folder), so that
// a write replaces the link's target and leaves the link in place. Fails with the errno of a link
// that cannot be read or of a circle of links.
int FollowLinks(const std::string& path, std::string& target)
{
    constexpr int kMaxLinks = 40;  // as the kernel follows
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        if (hops == kMaxLinks) return ELOOP;
        char link[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0) return errno;
        if (static_cast<size_t>(n) == sizeof link) return ENAMETOOLONG;
        const std::string_view next(link, static_cast<size_t>(n));
        target = next.starts_with('/') ? std::string(next) : DirectoryOf(target) + "/" + std::string(next);
    }
}

}  // namespace

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0) close(fd_);
}

bool LockFile(int fd, int operation)
{
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool ReadAll(int fd, std::string& out)
{
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool MakeDirectories(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int Locate(const std::string& path, std::string& target, HiveIdentity& identity)
{
    if (int error = FollowLinks(path, target)) return error;
    struct stat folder {};
    if (stat(DirectoryOf(target).c_str(), &folder) != 0) return errno;
    const size_t slash = target.rfind('/');
    identity = {folder.st_dev, folder.st_ino, slash == std::string::npos ? target : target.substr(slash + 1)};
    return 0;
}

bool TakeModeAndOwner(int fd, const struct stat& of)
{
    if (fchown(fd, of.st_uid, of.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), of.st_gid) != 0 &&
        errno != EPERM)
        return false;
    return fchmod(fd, of.st_mode & 0777) == 0;
}

LSTATUS StatusFromErrno(int error, DWORD otherwise)
{
    return static_cast<LSTATUS>(error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : otherwise);
}

// Opens the hive's lock file for writing, as whoever writes the hive must. So that the hive's mode
// says who that is, the lock takes the hive's mode (and its owner's read and write) and, where
// permitted, its owner and group: when made, and when found otherwise (made by an older writer,
// or before the hive's mode or group changed). A lock that refuses this writer is told of.
int OpenLock(const std::string& target)
{
    t_lockRefusal.clear();
    const std::string lockPath = target + ".lock";
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        if ((error == EACCES || error == EPERM) && access(lockPath.c_str(), F_OK) == 0)
            t_lockRefusal = lockPath + " refuses this user (" + std::generic_category().message(error) +
                            "): a writer of " + target + " must open its lock file for writing, so give the lock "
                            "file that hive's mode, owner and group (the next write by root or by the hive's owner "
                            "does so)";
        errno = error;
        return -1;
    }
    struct stat hive {}, lock {};
    if (stat(target.c_str(), &hive) == 0 && fstat(fd, &lock) == 0) {
        hive.st_mode = (hive.st_mode & 0666) | S_IRUSR | S_IWUSR;
        // Where this writer may not, the lock stays as it is, and a writer it refuses is told why.
        if (lock.st_uid != hive.st_uid || lock.st_gid != hive.st_gid || (lock.st_mode & 0777) != hive.st_mode)
            TakeModeAndOwner(fd, hive);
    }
    return fd;
}

std::string HiveLockRefusal() { return t_lockRefusal; }

}  // namespace tdc::registry
