// Hive files: reading them through a cache of parsed versions, writing them atomically under a
// file lock, and keeping a damaged file's text before it is written over.
#include "platform/win32/registryhive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/com/hresult.h"
#include "platform/win32/registry.h"

namespace tdc::registry {
namespace {

// --- files ----------------------------------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool LockFile(int fd, int operation)
{
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

int OpenLockFile(const std::string& hivePath)
{
    std::string lockPath = hivePath + ".lock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    return fd;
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

LSTATUS StatusFromErrno(int error, DWORD otherwise)
{
    return static_cast<LSTATUS>(error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : otherwise);
}

// One version of a hive file as read: what it holds and what of it is damaged.
struct HiveVersion {
    std::shared_ptr<const RegNode> root;
    std::vector<HiveDamage> damage;
    size_t damagedLines = 0;
    int readError = 0;  // the errno of a file that exists but cannot be read
};

// Read versions by file identity, so that repeated reads of an unchanged file cost one fstat.
struct CachedHive {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    std::shared_ptr<const HiveVersion> version;
};

bool SameFile(const CachedHive& c, const struct stat& st)
{
    return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec &&
           c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

std::mutex g_cacheMutex;
std::map<std::string, CachedHive>& Cache()
{
    static std::map<std::string, CachedHive> cache;
    return cache;
}

std::shared_ptr<const HiveVersion> EmptyVersion(int readError)
{
    auto version = std::make_shared<HiveVersion>();
    version->root = std::make_shared<const RegNode>();
    version->readError = readError;
    return version;
}

std::shared_ptr<const HiveVersion> LoadVersion(const std::string& path)
{
    FileDescriptor lock(OpenLockFile(path));
    // Without a lock file (an unwritable folder) nobody can be writing; the read stays safe.
    if (lock.get() >= 0 && !LockFile(lock.get(), LOCK_SH)) return EmptyVersion(errno);
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return EmptyVersion(errno == ENOENT ? 0 : errno);
    struct stat st {};
    if (fstat(file.get(), &st) != 0) return EmptyVersion(errno);
    {
        std::lock_guard guard(g_cacheMutex);
        auto it = Cache().find(path);
        if (it != Cache().end() && SameFile(it->second, st)) return it->second.version;
    }
    std::string text;
    if (!ReadAll(file.get(), text)) return EmptyVersion(errno);
    ParsedHive parsed = ParseHive(text);
    auto version = std::make_shared<HiveVersion>();
    version->root = std::move(parsed.root);
    version->damage = std::move(parsed.damage);
    version->damagedLines = parsed.damagedLines;
    std::lock_guard guard(g_cacheMutex);
    Cache()[path] = CachedHive{st.st_dev, st.st_ino, st.st_size, st.st_mtim, version};
    return version;
}

// Copies the damaged text to "<hive>.damaged.<n>", the first n free: an earlier backup is never
// touched. Returns the backup's path, or "" when none could be made.
std::string KeepBackup(const std::string& hivePath, std::string_view text, mode_t mode)
{
    constexpr unsigned kMaxBackups = 10000;
    for (unsigned n = 1; n <= kMaxBackups; ++n) {
        std::string backup = hivePath + ".damaged." + std::to_string(n);
        FileDescriptor out(open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
        if (out.get() < 0) {
            if (errno == EEXIST) continue;
            return "";
        }
        if (WriteAll(out.get(), text) && fsync(out.get()) == 0) return backup;
        unlink(backup.c_str());
        return "";
    }
    return "";
}

std::mutex g_handlerMutex;
BackupHandler& Handler()
{
    static BackupHandler handler;
    return handler;
}

void TellBackup(const std::string& message)
{
    BackupHandler handler;
    {
        std::lock_guard guard(g_handlerMutex);
        handler = Handler();
    }
    if (handler) handler(message);
}

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

}  // namespace

std::shared_ptr<const RegNode> HiveFile::Read() const { return LoadVersion(path_)->root; }

std::vector<std::string> HiveFile::Damage() const
{
    std::shared_ptr<const HiveVersion> version = LoadVersion(path_);
    if (version->readError != 0)
        return {path_ + ": cannot be read (" + std::generic_category().message(version->readError) +
                "); it reads as an empty hive and is never written over."};
    return DamageMessages(path_, version->damage, version->damagedLines);
}

LSTATUS HiveFile::Update(const std::function<LSTATUS(RegNode& root, bool& changed)>& change) const
{
    if (!MakeDirectories(DirectoryOf(path_))) return StatusFromErrno(errno, ERROR_CANTWRITE);
    FileDescriptor lock(open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return StatusFromErrno(errno, ERROR_CANTWRITE);
    if (!LockFile(lock.get(), LOCK_EX)) return ERROR_CANTWRITE;

    ParsedHive parsed;
    std::string text;
    struct stat st {};
    FileDescriptor file(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() >= 0) {
        // A file that cannot be read must not be replaced by what little we know.
        if (fstat(file.get(), &st) != 0 || !ReadAll(file.get(), text)) return ERROR_CANTREAD;
        parsed = ParseHive(text);
    } else if (errno != ENOENT) {
        return StatusFromErrno(errno, ERROR_CANTREAD);
    } else {
        parsed.root = std::make_unique<RegNode>();
        st.st_mode = 0644;
    }

    bool changed = false;
    LSTATUS status = change(*parsed.root, changed);
    if (status != static_cast<LSTATUS>(ERROR_SUCCESS) || !changed) return status;

    if (parsed.Damaged()) {
        const std::string backup = KeepBackup(path_, text, st.st_mode);
        if (backup.empty()) return ERROR_REGISTRY_IO_FAILED;
        TellBackup(path_ + " is damaged (" + std::to_string(parsed.damagedLines) +
                   (parsed.damagedLines == 1 ? " line" : " lines") + "): its text is kept in " + backup +
                   " and the hive is written again from what could be read.");
    }
    static std::atomic<unsigned> counter{0};
    std::string temp = path_ + ".tmp." + std::to_string(getpid()) + "." + std::to_string(++counter);
    {
        FileDescriptor out(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (out.get() < 0) return StatusFromErrno(errno, ERROR_CANTWRITE);
        if (!WriteAll(out.get(), SerializeHive(*parsed.root)) || fsync(out.get()) != 0) {
            unlink(temp.c_str());
            return ERROR_CANTWRITE;
        }
    }
    if (rename(temp.c_str(), path_.c_str()) != 0) {
        unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

HiveFile MachineHive()
{
    std::string dir = EnvOr("TAVROLENDC_REGISTRY_DIR", "/var/lib/tavrolendc/registry");
    return HiveFile(dir + "/machine.hive");
}

HiveFile UserHive()
{
    std::string dir = EnvOr("TAVROLENDC_REGISTRY_DIR", "");
    if (dir.empty()) {
        std::string config = EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", ".") + "/.config");
        dir = config + "/tavrolendc/registry";
    }
    return HiveFile(dir + "/user.hive");
}

void SetHiveBackupHandler(BackupHandler handler)
{
    std::lock_guard guard(g_handlerMutex);
    Handler() = std::move(handler);
}

}  // namespace tdc::registry
