#pragma once
// The file work under the hive files: whole reads and writes, the folder a hive lies in, where a
// hive's name leads through symbolic links and which file that is however it is spelt, a file's
// mode and owner given to the file that replaces it, the lock file that writers share, and why a
// hive file cannot be read or written, in words that name the file and what to do.
#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/win32/wintypes.h"

namespace tdc::registry {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd);
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// flock, again after a signal.
bool LockFile(int fd, int operation);
bool ReadAll(int fd, std::string& out);
bool WriteAll(int fd, std::string_view data);
// Makes the folder and those above it, as needed; with exactMode, each folder made gets mode 0755
// whatever the umask, as a folder whose files every user reads must.
bool MakeDirectories(const std::string& dir, bool exactMode);
std::string DirectoryOf(const std::string& path);

// A hive file known by its folder's device and inode and its name there, so that names leading to
// one file through links or other spellings ("./", "..", a linked folder) are one hive, whether the
// file exists yet or not. Ordered alike in every process, however it names the file.
struct HiveIdentity {
    dev_t device = 0;
    ino_t folder = 0;
    std::string name;
    auto operator<=>(const HiveIdentity&) const = default;
};

// The file that path leads to through symbolic links (a relative link from its own folder). A link
// is followed only where it cannot have been planted by another user: its owner is root or this
// process's user, as the kernel's protected_symlinks rule has it, or nobody but this user and root
// may change the folder that holds it; any other link fails with EPERM and planted says which link
// it is and why. Fails as well with the errno of a link that cannot be read or of a circle of links.
int FollowTrustedLinks(const std::string& path, std::string& target, std::string& planted);
// What to do about a link that FollowTrustedLinks would not follow.
extern const char* const kPlantedLinkRemedy;

// Where a hive's name leads for a writer: the file a write replaces (FollowTrustedLinks, so that a
// write leaves the link in place) and that file's identity. Fails with the errno of a link that
// cannot be followed or of a folder that cannot be found; for a planted link (EPERM), refusal says
// why and what to do.
int Locate(const std::string& path, std::string& target, HiveIdentity& identity, std::string* refusal = nullptr);

// Gives a file written in place of another the other's mode, and its owner and group where this
// process may (root may; an owner may keep a group it belongs to). Where it may not, the writer
// owns the new file, as with any program that replaces a file.
bool TakeModeAndOwner(int fd, const struct stat& of);

LSTATUS StatusFromErrno(int error, DWORD otherwise);

// Opens "<target>.lock" for writing, as whoever writes the hive must, or answers -1 with errno set:
// never through a symbolic link, and only a regular file (anything else there fails with EPERM).
// A lock file found in place is used as it is; one this call makes is open to the hive's writers
// alone: its owner and group are the hive's, where this process may give them, and it may be
// opened by its owner and, where the hive admits them to write, by the hive's group or everyone.
// Where the lock file is what refuses, HiveRefusal (registryfiles.h) says so.
int OpenLock(const std::string& target);
// Whether the locked lock file is still the one at its name: one removed or replaced meanwhile
// guards nothing, and the writer must take the lock anew.
bool LockStillNamed(int lockFd, const std::string& target);

// Why a hive file that exists cannot be read, and what to do: the words a reader and a writer are
// given. The remedy may be empty.
struct ReadFailure {
    std::string why;
    std::string remedy;
};
ReadFailure ReadFailureFromErrno(int error, const std::string& target);
ReadFailure NoRegularFile(mode_t mode);
ReadFailure HardLinks(nlink_t links);
ReadFailure PlantedLink(const std::string& planted);

// The thread's refusal that HiveRefusal answers: taken (and cleared) as a change begins, set where
// the change is refused.
std::string TakeHiveRefusal();
void SetHiveRefusal(std::string refusal);
// After a refusal for want of permission (or of a writable file system) with error, says what
// refuses this writer and what to do, unless a refusal is already told: a read-only file system;
// the folder refusing a writer whom the hive admits; else the file or folder that refuses, and for
// the machine's hive (shared) that it needs root.
void ExplainAccessDenied(const std::string& target, int error, bool shared);
// After a file beside the hive (the new text, its backup) could not be written with error: what
// to do, as far as the error tells it.
std::string RemedyForWriting(const std::string& target, int error);

// Opens a file that this process creates beside a hive (a backup): never an existing name, so that
// no link or other file planted under it is followed or written.
int CreateBeside(const std::string& path, mode_t mode);

// Makes a folder of this process's own at path (0700), where nobody else may change what lies in
// it, and opens it; -1 with errno set (EEXIST where the name is taken).
int MakePrivateFolder(const std::string& path);
// Removes the folder at name in folder, once emptied, where it is still the one privateFd holds.
void RemovePrivateFolder(int folderFd, const std::string& name, int privateFd);

// Puts the file fromName of the folder fromFd in the place of toName in toFd, atomically: where
// replaced, only where the file there is still that one (its device and inode), which then goes;
// where not, only where the name is still free. Answers 0, ESTALE where another file took the
// place meanwhile (it is left there untouched), or the errno of the failure.
int PutInPlace(int fromFd, const char* fromName, int toFd, const std::string& toName, const struct stat* replaced);

}  // namespace tdc::registry
