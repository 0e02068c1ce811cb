// The file work under the hive files, the lock file that lets a hive's writers take turns, and the
// words for what refuses a reader or a writer.
#include "platform/win32/registryhiveio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>

#include "platform/win32/registryfiles.h"

namespace tdc::registry {
namespace {

// Why the thread's latest hive change was refused, where the status alone would mislead.
thread_local std::string t_refusal;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// Whether nobody but this user (and root, whom nothing stops) may change the folder: then a link
// in it was made by one of them, or left there by them.
bool OnlyThisUserChanges(const struct stat& folder)
{
    return (folder.st_uid == 0 || folder.st_uid == geteuid()) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Which link at path, which lst describes, may not be followed by this process, and why; empty
// when it may.
std::string Planted(const std::string& path, const struct stat& lst)
{
    if (lst.st_uid == 0 || lst.st_uid == geteuid()) return {};
    const std::string folderPath = DirectoryOf(path);
    struct stat folder {};
    if (stat(folderPath.c_str(), &folder) == 0 && OnlyThisUserChanges(folder)) return {};
    return path + " is a symbolic link that user " + std::to_string(lst.st_uid) + " owns, in " + folderPath +
           ", which others than this user may change";
}

bool Admits(const std::string& path, int mode) { return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

// Whether this writer may write the hive (when it exists) and create and replace files in its folder.
bool HiveAndFolderAdmit(const std::string& target)
{
    return Admits(DirectoryOf(target), W_OK | X_OK) && (access(target.c_str(), F_OK) != 0 || Admits(target, W_OK));
}

std::string Mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string OwnerAndMode(const struct stat& st)
{
    return "it belongs to user " + std::to_string(st.st_uid) + " and group " + std::to_string(st.st_gid) +
           ", mode " + Mode(st.st_mode);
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

// The first of the folders above path, from the top, that refuses this user `folderAccess` (the
// last folder) or search (those above it), or else path itself when it exists and refuses
// `fileAccess`: its name, and its state in st. Empty when none refuses.
std::string Refuser(const std::string& path, int folderAccess, int fileAccess, struct stat& st)
{
    std::string nearest = "/";  // the deepest folder found so far
    const std::string folder = DirectoryOf(path);
    for (size_t slash = 0; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        const std::string prefix = folder.substr(0, slash);
        if (prefix.empty() || stat(prefix.c_str(), &st) != 0) break;
        nearest = prefix;
        if (!Admits(prefix, slash == std::string::npos ? folderAccess : X_OK)) return prefix;
    }
    // A folder still to be made is made in the deepest one there is.
    if ((folderAccess & W_OK) && nearest != folder && stat(nearest.c_str(), &st) == 0 && !Admits(nearest, W_OK | X_OK))
        return nearest;
    if (stat(path.c_str(), &st) == 0 && !Admits(path, fileAccess)) return path;
    return {};
}

void ExplainReadOnly(const std::string& target)
{
    t_refusal = "Access is denied: " + DirectoryOf(target) + " is on a read-only file system, so " + target +
                " cannot be written: mount it read-write, or set TAVROLENDC_REGISTRY_DIR to a folder on a "
                "writable one";
}

}  // namespace

const char* const kPlantedLinkRemedy =
    "if the link is meant, give it to root or to this user (chown -h), or keep it in a folder that only its "
    "writer may change; otherwise remove it";

FileDescriptor::~FileDescriptor() { reset(-1); }

void FileDescriptor::reset(int fd)
{
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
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

bool MakeDirectories(const std::string& dir, bool exactMode)
{
    constexpr mode_t kFolderMode = 0755;
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        if (mkdir(prefix.c_str(), kFolderMode) == 0) {
            // The umask cut the mode of the folder made: it gets the mode it was made with.
            if (exactMode && chmod(prefix.c_str(), kFolderMode) != 0) return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int FollowTrustedLinks(const std::string& path, std::string& target, std::string& planted)
{
    constexpr int kMaxLinks = 40;  // as the kernel follows
    target = path;
    planted.clear();
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        if (hops == kMaxLinks) return ELOOP;
        planted = Planted(target, st);
        if (!planted.empty()) return EPERM;
        char link[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0) return errno;
        if (static_cast<size_t>(n) == sizeof link) return ENAMETOOLONG;
        const std::string_view next(link, static_cast<size_t>(n));
        target = next.starts_with('/') ? std::string(next) : DirectoryOf(target) + "/" + std::string(next);
    }
}

int Locate(const std::string& path, std::string& target, HiveIdentity& identity, std::string* refusal)
{
    std::string planted;
    if (int error = FollowTrustedLinks(path, target, planted)) {
        if (refusal && !planted.empty())
            *refusal = "Access is denied: " + planted +
                       ", so it was not written through (a link planted there would turn this write against any "
                       "file): " + kPlantedLinkRemedy;
        return error;
    }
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

// Opens the hive's lock file for writing, as whoever writes the hive must. A lock file found in
// place is never changed, whoever made it: a file another user renamed to its name would otherwise
// be given the hive's mode and group. One made here is opened by the hive's writers alone (no other
// user may take it and hold a write back), whatever the umask.
int OpenLock(const std::string& target)
{
    const std::string lockPath = target + ".lock";
    // Never through a link; a FIFO found there must not hold the open.
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    bool created = false;
    for (int tries = 0; tries < 3; ++tries) {
        fd = open(lockPath.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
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
        const bool exists = lstat(lockPath.c_str(), &found) == 0;
        if (exists && !S_ISREG(found.st_mode)) return RefuseLockThatIsNoFile(lockPath, found.st_mode);
        if ((error == EACCES || error == EPERM) && exists && HiveAndFolderAdmit(target))
            t_refusal = "Access is denied by the hive's lock file: " + lockPath + " refuses this user (" +
                        ErrnoText(error) + "; " + OwnerAndMode(found) +
                        "), and no write changes a lock file that it did not make: remove it (rm " + lockPath +
                        "), or have its owner or root do so; the next write makes it anew, open to those who may "
                        "write " + target;
        errno = error;
        return -1;
    }
    FileDescriptor lockFile(fd);
    struct stat lock {};
    if (fstat(fd, &lock) != 0) return -1;
    if (!S_ISREG(lock.st_mode)) return RefuseLockThatIsNoFile(lockPath, lock.st_mode);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    if (created) {
        struct stat hive {};
        if (lstat(target.c_str(), &hive) != 0 || !S_ISREG(hive.st_mode)) hive = lock;
        // Read and write for each class of user the hive admits to write, and for its owner.
        hive.st_mode = S_IRUSR | S_IWUSR | ((hive.st_mode & S_IWGRP) ? S_IRGRP | S_IWGRP : 0) |
                       ((hive.st_mode & S_IWOTH) ? S_IROTH | S_IWOTH : 0);
        // Where this writer may not give the hive's owner or group, the lock stays its own.
        TakeModeAndOwner(fd, hive);
    }
    return lockFile.release();
}

bool LockStillNamed(int lockFd, const std::string& target)
{
    struct stat held {}, named {};
    return fstat(lockFd, &held) == 0 && lstat((target + ".lock").c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

ReadFailure ReadFailureFromErrno(int error, const std::string& target)
{
    ReadFailure failure{ErrnoText(error), {}};
    struct stat st {};
    if (error == EACCES || error == EPERM) {
        if (const std::string refuser = Refuser(target, X_OK, R_OK, st); !refuser.empty())
            failure.remedy = refuser + " refuses this user (" + OwnerAndMode(st) + "): let this user " +
                             (S_ISDIR(st.st_mode) ? "search it (chmod a+x " : "read it (chmod a+r ") + refuser +
                             "), or read as a user who may";
    } else if (error == EISDIR) {
        failure.remedy = "move the folder away; the next write makes the hive anew";
    }
    return failure;
}

ReadFailure NoRegularFile(mode_t mode)
{
    return {std::string("it is ") + KindOfFile(mode) + ", not a hive file",
            "move it away; the next write makes the hive anew"};
}

ReadFailure HardLinks(nlink_t links)
{
    return {"it has " + std::to_string(links) + " hard links, and may be another file linked to its name",
            "make the other names symbolic links to it (ln -sf), or remove them"};
}

ReadFailure PlantedLink(const std::string& planted)
{
    return {planted + ", so it was not followed (a link planted there would show another file)", kPlantedLinkRemedy};
}

std::string TakeHiveRefusal()
{
    std::string refusal = std::move(t_refusal);
    t_refusal.clear();
    return refusal;
}

void SetHiveRefusal(std::string refusal) { t_refusal = std::move(refusal); }

void ExplainAccessDenied(const std::string& target, int error, bool shared)
{
    if (!t_refusal.empty()) return;
    if (error == EROFS) return ExplainReadOnly(target);
    const std::string folder = DirectoryOf(target);
    if (access(target.c_str(), F_OK) == 0 && Admits(target, W_OK) && !Admits(folder, W_OK | X_OK)) {
        t_refusal = "Access is denied by the hive's folder: " + folder + " refuses this user (" + ErrnoText(EACCES) +
                    "): " + target +
                    " admits this user, but a write replaces it with a new file and keeps a lock file beside it, "
                    "which its folder must allow: give the folder the hive's group and let that group write it "
                    "(chgrp, chmod g+w), or write as root";
        return;
    }
    struct stat st {};
    const std::string refuser = Refuser(target, W_OK | X_OK, W_OK, st);
    if (refuser.empty()) return;
    const std::string denied = "Access is denied: " + refuser + " refuses this user (" + OwnerAndMode(st) + ")";
    if (shared) {
        t_refusal = denied + ": the machine's hive " + target +
                    " (HKLM, and HKCR's classes) needs root: run the command as root (or with sudo), or set "
                    "TAVROLENDC_REGISTRY_DIR to a folder of your own";
        return;
    }
    const std::string fix = st.st_uid != geteuid()
                                ? "have root give it to this user (chown " + std::to_string(geteuid()) + " " + refuser + ")"
                                : "let this user write it (chmod u+w" + std::string(S_ISDIR(st.st_mode) ? "x " : " ") +
                                      refuser + ")";
    t_refusal = denied + ", so " + target + " cannot be written: " + fix +
                ", or set TAVROLENDC_REGISTRY_DIR to a folder of your own";
}

std::string RemedyForWriting(const std::string& target, int error)
{
    const std::string folder = DirectoryOf(target);
    if (error == ENOSPC || error == EDQUOT) return "free some space in " + folder;
    if (error == EFBIG) return "free some space in " + folder + ", or raise the file size limit (ulimit -f)";
    if (error == ENOTDIR)
        return "a file stands where a folder must be: move it away, or set TAVROLENDC_REGISTRY_DIR to another folder";
    if (error == EROFS) return "mount " + folder + " read-write";
    if (error == EACCES || error == EPERM) return "let this user write in " + folder + ", or write as root";
    return {};
}

int CreateBeside(const std::string& path, mode_t mode)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
}

int MakePrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0) return -1;
    FileDescriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (folder.get() < 0 || fstat(folder.get(), &st) != 0) return -1;
    // Another folder put at its name between the two calls is not this process's own.
    if (st.st_uid != geteuid() || (st.st_mode & 0777) != 0700) {
        errno = EEXIST;
        return -1;
    }
    return folder.release();
}

void RemovePrivateFolder(int folderFd, const std::string& name, int privateFd)
{
    struct stat named {}, held {};
    if (fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(privateFd, &held) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

int PutInPlace(int fromFd, const char* fromName, int toFd, const std::string& toName, const struct stat* replaced)
{
    const char* to = toName.c_str();
    auto same = [replaced](const struct stat& st) {
        return st.st_dev == replaced->st_dev && st.st_ino == replaced->st_ino;
    };
    struct stat found {};
    if (!replaced) {
        if (renameat2(fromFd, fromName, toFd, to, RENAME_NOREPLACE) == 0) return 0;
        if (errno == EEXIST) return ESTALE;
        // A file system without the flag: as close as a check before the rename comes.
        if (errno != EINVAL && errno != ENOSYS) return errno;
        if (fstatat(toFd, to, &found, AT_SYMLINK_NOFOLLOW) == 0) return ESTALE;
    } else if (renameat2(fromFd, fromName, toFd, to, RENAME_EXCHANGE) == 0) {
        if (fstatat(fromFd, fromName, &found, AT_SYMLINK_NOFOLLOW) == 0 && same(found)) {
            unlinkat(fromFd, fromName, 0);
            return 0;
        }
        // Another file took the hive's place meanwhile: it goes back where it was, untouched.
        renameat2(fromFd, fromName, toFd, to, RENAME_EXCHANGE);
        return ESTALE;
    } else if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    } else if (fstatat(toFd, to, &found, AT_SYMLINK_NOFOLLOW) != 0 || !same(found)) {
        return ESTALE;
    }
    return renameat(fromFd, fromName, toFd, to) == 0 ? 0 : errno;
}

std::string HiveRefusal() { return t_refusal; }

}  // namespace tdc::registry
