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

// Why the thread's latest hive change was refused, where the status alone would mislead.
thread_local std::string t_refusal;

// Whether nobody but this writer (and root, whom nothing stops) may change the folder: then a link
// in it was made by one of them, or left there by them.
bool OnlyTheWriterChanges(const struct stat& folder)
{
    return (folder.st_uid == 0 || folder.st_uid == geteuid()) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Why the link at path, which lst describes, may not be followed by this writer; empty when it may.
std::string PlantedLink(const std::string& path, const struct stat& lst)
{
    if (lst.st_uid == 0 || lst.st_uid == geteuid()) return {};
    const std::string folderPath = DirectoryOf(path);
    struct stat folder {};
    if (stat(folderPath.c_str(), &folder) == 0 && OnlyTheWriterChanges(folder)) return {};
    return "Access is denied: " + path + " is a symbolic link that user " + std::to_string(lst.st_uid) +
           " owns, in " + folderPath + ", which others than this user may change, so it was not written through "
           "(a link planted there would turn this write against any file): if the link is meant, give it to root "
           "or to this user (chown -h), or keep it in a folder that only its writer may change; otherwise remove it";
}

// The file that path leads to through symbolic links (a relative link from its own folder), so that
// a write replaces the link's target and leaves the link in place. Fails with the errno of a link
// that cannot be read or of a circle of links; with EPERM for a writer's link that another user
// may have planted (refusal says why).
int FollowLinks(const std::string& path, std::string& target, std::string* refusal)
{
    constexpr int kMaxLinks = 40;  // as the kernel follows
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        if (hops == kMaxLinks) return ELOOP;
        if (refusal) {
            *refusal = PlantedLink(target, st);
            if (!refusal->empty()) return EPERM;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0) return errno;
        if (static_cast<size_t>(n) == sizeof link) return ENAMETOOLONG;
        const std::string_view next(link, static_cast<size_t>(n));
        target = next.starts_with('/') ? std::string(next) : DirectoryOf(target) + "/" + std::string(next);
    }
}

bool Admits(const std::string& path, int mode) { return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

// Whether this writer may write the hive (when it exists) and create and replace files in its folder.
bool HiveAndFolderAdmit(const std::string& target)
{
    return Admits(DirectoryOf(target), W_OK | X_OK) && (access(target.c_str(), F_OK) != 0 || Admits(target, W_OK));
}

const char* KindOfFile(mode_t mode)
{
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

// A lock name that holds no regular file was not made by a writer: it is refused, never used.
int RefuseLockThatIsNoFile(const std::string& lockPath, mode_t mode)
{
    t_refusal = "Access is denied: " + lockPath + " is " + KindOfFile(mode) +
                ", not a lock file, so it was not used (it may have been put there to turn this write against "
                "another file): remove it; the next write makes the lock file anew";
    errno = EPERM;
    return -1;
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

int Locate(const std::string& path, std::string& target, HiveIdentity& identity, std::string* refusal)
{
    if (int error = FollowLinks(path, target, refusal)) return error;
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
// permitted, its owner and group: when made, and when found otherwise (made by an older writer, or
// before the hive's mode or group changed), but then only a file of root or of the hive's owner
// with no other name, so that no file planted there, or linked to another, has its mode changed.
// A lock that refuses a writer whom the hive and its folder admit is told of.
int OpenLock(const std::string& target)
{
    const std::string lockPath = target + ".lock";
    // Never through a link; a FIFO found there must not hold the open.
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    bool created = false;
    for (int tries = 0; tries < 3; ++tries) {
        fd = open(lockPath.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            created = true;
            break;
        }
        if (errno != EEXIST) break;
        fd = open(lockPath.c_str(), kFlags);
        if (fd >= 0 || errno != ENOENT) break;  // else removed between the two opens
    }
    if (fd < 0) {
        const int error = errno;
        struct stat found {};
        if (lstat(lockPath.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
            return RefuseLockThatIsNoFile(lockPath, found.st_mode);
        if ((error == EACCES || error == EPERM) && access(lockPath.c_str(), F_OK) == 0 && HiveAndFolderAdmit(target))
            t_refusal = "Access is denied by the hive's lock file: " + lockPath + " refuses this user (" +
                        std::generic_category().message(error) + "): a writer of " + target +
                        " must open its lock file for writing, so give the lock file that hive's mode, owner and "
                        "group (the next write by root or by the hive's owner does so)";
        errno = error;
        return -1;
    }
    FileDescriptor lockFile(fd);
    struct stat lock {};
    if (fstat(fd, &lock) != 0) return -1;
    if (!S_ISREG(lock.st_mode)) return RefuseLockThatIsNoFile(lockPath, lock.st_mode);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    struct stat hive {};
    if (lstat(target.c_str(), &hive) == 0 && S_ISREG(hive.st_mode) &&
        (created || (lock.st_nlink == 1 && (lock.st_uid == 0 || lock.st_uid == hive.st_uid)))) {
        hive.st_mode = (hive.st_mode & 0666) | S_IRUSR | S_IWUSR;
        // Where this writer may not, the lock stays as it is, and a writer it refuses is told why.
        if (lock.st_uid != hive.st_uid || lock.st_gid != hive.st_gid || (lock.st_mode & 0777) != hive.st_mode)
            TakeModeAndOwner(fd, hive);
    }
    return lockFile.release();
}

std::string TakeHiveRefusal()
{
    std::string refusal = std::move(t_refusal);
    t_refusal.clear();
    return refusal;
}

void SetHiveRefusal(std::string refusal) { t_refusal = std::move(refusal); }

void ExplainAccessDenied(const std::string& target)
{
    const std::string folder = DirectoryOf(target);
    if (!t_refusal.empty() || access(target.c_str(), F_OK) != 0 || !Admits(target, W_OK) || Admits(folder, W_OK | X_OK))
        return;
    t_refusal = "Access is denied by the hive's folder: " + folder + " refuses this user (" +
                std::generic_category().message(EACCES) + "): " + target +
                " admits this user, but a write replaces it with a new file and keeps a lock file beside it, which "
                "its folder must allow: give the folder the hive's group and let that group write it (chgrp, "
                "chmod g+w), or write as root";
}

int CreateBeside(const std::string& path, mode_t mode)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
}

std::string HiveRefusal() { return t_refusal; }

}  // namespace tdc::registry
