#pragma once
// The file work under the hive files: whole reads and writes, the folder a hive lies in, where a
// hive's name leads through symbolic links and which file that is however it is spelt, a file's
// mode and owner given to the file that replaces it, and the lock file that writers share.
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
// Makes the folder and those above it, as needed.
bool MakeDirectories(const std::string& dir);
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

// Where a hive's name leads: the file a write replaces (the name's target through symbolic links,
// so that a write leaves the link in place) and that file's identity. Fails with the errno of a
// link that cannot be read, of a circle of links or of a folder that cannot be found. For a writer
// (refusal given) a link is followed only where it cannot have been planted by another user: its
// owner is root or this writer, as the kernel's protected_symlinks rule has it, or nobody but this
// writer and root may change the folder that holds it. Any other link fails with EPERM, and
// refusal says why and what to do.
int Locate(const std::string& path, std::string& target, HiveIdentity& identity, std::string* refusal = nullptr);

// Gives a file written in place of another the other's mode, and its owner and group where this
// process may (root may; an owner may keep a group it belongs to). Where it may not, the writer
// owns the new file, as with any program that replaces a file.
bool TakeModeAndOwner(int fd, const struct stat& of);

LSTATUS StatusFromErrno(int error, DWORD otherwise);

// Opens "<target>.lock" for writing, as whoever writes the hive must, or answers -1 with errno set:
// never through a symbolic link, and only a regular file (anything else there fails with EPERM).
// Its mode, owner and group are set only where this call made it, or where it has one link and
// belongs to root or to the hive's owner. Where the lock file is what refuses, HiveRefusal
// (registryfiles.h) says so.
int OpenLock(const std::string& target);

// The thread's refusal that HiveRefusal answers: taken (and cleared) as a change begins, set where
// the change is refused.
std::string TakeHiveRefusal();
void SetHiveRefusal(std::string refusal);
// After a refusal for want of permission, where the cause is not what it usually is (this user may
// not write the hive): the hive admits this writer and its folder does not. Says so, unless a
// refusal is already told.
void ExplainAccessDenied(const std::string& target);

// Opens a file that this process creates beside a hive (temporary file, backup): never an existing
// name, so that no link or other file planted under it is followed or written.
int CreateBeside(const std::string& path, mode_t mode);

}  // namespace tdc::registry
