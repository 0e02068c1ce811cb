// Hive files: reading them through a cache of parsed versions, writing them atomically under a
// file lock, and keeping a damaged file's text before it is written over.
#include "platform/win32/registryhive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>

#include "platform/com/hresult.h"
#include "platform/win32/clocktesting.h"
#include "platform/win32/registry.h"
#include "platform/win32/registryhiveio.h"

namespace tdc::registry {
namespace {

// One version of a hive file as read: what it holds and what of it is damaged.
struct HiveVersion {
    std::shared_ptr<const RegNode> root;
    std::vector<HiveDamage> damage;
    size_t damagedLines = 0;
    int readError = 0;  // the errno of a file that exists but cannot be read, or kNoRegularFile
};

// The read error of a name that holds something other than a regular file or a folder (a FIFO,
// a device, a socket): never opened for reading, since it could hold the reader for ever.
constexpr int kNoRegularFile = -1;

// Opens a hive's file for reading without waiting on a FIFO or taking a terminal.
int OpenForReading(const std::string& path, int moreFlags = 0)
{
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | moreFlags);
}

bool Readable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

// The last version read of a hive file, known by the file's identity. The file stays open: an
// inode that is held cannot be freed and handed to a new file, so the same device and inode with
// the same size and times is the same file. Its text may still have been rewritten in place
// within one tick of the file system's clock, so the identity is trusted only once the file's
// modification and change times lie further back than the coarsest clock of a file system; until
// then the text is read and compared (the tree is parsed again only when it differs).
struct CachedHive {
    std::shared_ptr<FileDescriptor> pin;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    bool trusted = false;
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const HiveVersion> version;
    unsigned long long used = 0;  // when it last served, to let the least used go first
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameFile(const CachedHive& c, const struct stat& st)
{
    return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size && SameTime(c.mtime, st.st_mtim) &&
           SameTime(c.ctime, st.st_ctim);
}

// Two seconds: the coarsest timestamp of a file system a hive may live on. The change time counts
// as well: a file rewritten with its old modification time put back (cp -p, rsync -t, tar) is as
// fresh as that change.
bool Settled(const struct stat& st)
{
    constexpr int64_t kCoarsestTickNanoseconds = 2'000'000'000;
    auto nanoseconds = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    const int64_t changed = std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim));
    return changed + kCoarsestTickNanoseconds < WallClockNanoseconds();
}

// A process reads two hives; tests and tools that move the registry folder leave older ones behind.
constexpr size_t kMaxCachedHives = 8;

std::atomic<unsigned long long> g_reads{0};
std::mutex g_cacheMutex;
unsigned long long g_cacheClock = 0;
std::map<std::string, CachedHive>& Cache()
{
    static std::map<std::string, CachedHive> cache;
    return cache;
}

// The cached version when the file is known unchanged; else the text last read, to compare with.
std::shared_ptr<const HiveVersion> FindCached(const std::string& path, const struct stat& st,
                                              std::shared_ptr<const std::string>* text = nullptr,
                                              std::shared_ptr<const HiveVersion>* version = nullptr)
{
    std::lock_guard guard(g_cacheMutex);
    auto it = Cache().find(path);
    if (it == Cache().end()) return nullptr;
    CachedHive& entry = it->second;
    if (text) *text = entry.text;
    if (version) *version = entry.version;
    if (!entry.trusted || !SameFile(entry, st)) return nullptr;
    entry.used = ++g_cacheClock;
    return entry.version;
}

void Remember(const std::string& path, std::shared_ptr<FileDescriptor> pin, const struct stat& st,
              std::shared_ptr<const std::string> text, std::shared_ptr<const HiveVersion> version)
{
    const bool trusted = Settled(st);
    std::shared_ptr<FileDescriptor> released;  // closed outside the lock
    std::lock_guard guard(g_cacheMutex);
    auto& cache = Cache();
    if (cache.size() >= kMaxCachedHives && !cache.count(path)) {
        auto oldest = cache.begin();
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        released = std::move(oldest->second.pin);
        cache.erase(oldest);
    }
    CachedHive& entry = cache[path];
    released = std::move(entry.pin);
    entry = CachedHive{std::move(pin), st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, trusted,
                       std::move(text), std::move(version), ++g_cacheClock};
}

void Forget(const std::string& path)
{
    std::shared_ptr<FileDescriptor> released;
    std::lock_guard guard(g_cacheMutex);
    auto it = Cache().find(path);
    if (it == Cache().end()) return;
    released = std::move(it->second.pin);
    Cache().erase(it);
}

std::shared_ptr<const HiveVersion> EmptyVersion(int readError)
{
    auto version = std::make_shared<HiveVersion>();
    version->root = std::make_shared<const RegNode>();
    version->readError = readError;
    return version;
}

std::shared_ptr<const HiveVersion> MissingVersion()
{
    static const std::shared_ptr<const HiveVersion> missing = EmptyVersion(0);
    return missing;
}

std::shared_ptr<const HiveVersion> VersionOf(ParsedHive parsed)
{
    auto version = std::make_shared<HiveVersion>();
    version->root = std::move(parsed.root);
    version->damage = std::move(parsed.damage);
    version->damagedLines = parsed.damagedLines;
    return version;
}

// Reads take no lock: a hive file is only ever replaced whole by a rename, so whatever file the
// name leads to holds a complete text. A settled, unchanged file costs one stat.
std::shared_ptr<const HiveVersion> LoadVersion(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return EmptyVersion(errno);
        Forget(path);
        return MissingVersion();
    }
    if (!Readable(st)) return EmptyVersion(kNoRegularFile);
    if (auto cached = FindCached(path, st)) return cached;
    auto file = std::make_shared<FileDescriptor>(OpenForReading(path));
    if (file->get() < 0) return errno == ENOENT ? MissingVersion() : EmptyVersion(errno);
    if (fstat(file->get(), &st) != 0) return EmptyVersion(errno);
    if (!Readable(st)) return EmptyVersion(kNoRegularFile);
    std::shared_ptr<const std::string> lastText;
    std::shared_ptr<const HiveVersion> lastVersion;
    if (auto cached = FindCached(path, st, &lastText, &lastVersion)) return cached;
    auto text = std::make_shared<std::string>();
    if (!ReadAll(file->get(), *text)) return EmptyVersion(errno);
    ++g_reads;
    auto version = lastText && lastVersion && *lastText == *text ? lastVersion : VersionOf(ParseHive(*text));
    Remember(path, std::move(file), st, std::move(text), version);
    return version;
}

// Copies the damaged text to "<hive>.damaged.<n>", the first n free, with the hive's mode and owner:
// an earlier backup is never touched. Returns the backup's path, or "" when none could be made.
std::string KeepBackup(const std::string& hivePath, std::string_view text, const struct stat& hive)
{
    constexpr unsigned kMaxBackups = 10000;
    for (unsigned n = 1; n <= kMaxBackups; ++n) {
        std::string backup = hivePath + ".damaged." + std::to_string(n);
        FileDescriptor out(CreateBeside(backup, 0600));
        if (out.get() < 0) {
            if (errno == EEXIST) continue;
            return "";
        }
        if (TakeModeAndOwner(out.get(), hive) && WriteAll(out.get(), text) && fsync(out.get()) == 0) return backup;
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

// A hive taken for changing: its file locked, its tree as read under the lock, and the text that
// was read (kept in a backup before a damaged file is written over). The lock, the temporary file
// and the backups are beside the file the hive's name leads to (its target, when it is a link).
struct HiveChange {
    std::vector<std::string> names;  // the hive names that lead to the file (one unless linked)
    std::string target;
    HiveIdentity identity;
    FileDescriptor lock;
    std::shared_ptr<RegNode> root;
    std::string text;
    size_t damagedLines = 0;
    std::optional<struct stat> file;  // the file as found; none when there was none
    bool changed = false;

    HiveChange(std::string name, std::string t, HiveIdentity id, int lockFd)
        : names{std::move(name)}, target(std::move(t)), identity(std::move(id)), lock(lockFd)
    {
    }
};

// Locks the hive (with LOCK_NB when waiting could close a circle with another writer) and reads it.
LSTATUS TakeForChange(const std::string& path, const std::string& target, const HiveIdentity& identity,
                      int lockMode, std::unique_ptr<HiveChange>& out)
{
    auto change = std::make_unique<HiveChange>(path, target, identity, OpenLock(target));
    if (change->lock.get() < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) ExplainAccessDenied(target);
        return StatusFromErrno(error, ERROR_CANTWRITE);
    }
    if (!LockFile(change->lock.get(), lockMode)) return ERROR_CANTWRITE;

    // The file as located: one that became a link since then is not followed.
    FileDescriptor file(OpenForReading(target, O_NOFOLLOW));
    if (file.get() >= 0) {
        // A file that cannot be read must not be replaced by what little we know.
        struct stat st {};
        if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadAll(file.get(), change->text))
            return ERROR_CANTREAD;
        // A write puts a new file in place of this one; its other names would keep the old text.
        if (st.st_nlink > 1) {
            SetHiveRefusal("Access is denied: " + target + " has " + std::to_string(st.st_nlink) +
                           " hard links, and a write puts a new file in its place, which would part it from its "
                           "other names, so it was not written: make the other names symbolic links to it "
                           "(ln -sf), or remove them");
            return ERROR_ACCESS_DENIED;
        }
        change->file = st;
        ParsedHive parsed = ParseHive(change->text);
        change->damagedLines = parsed.damagedLines;
        change->root = std::move(parsed.root);
    } else if (errno != ENOENT) {
        return StatusFromErrno(errno, ERROR_CANTREAD);
    } else {
        change->root = std::make_shared<RegNode>();
    }
    out = std::move(change);
    return ERROR_SUCCESS;
}

std::atomic<unsigned long long> g_writes{0};
thread_local unsigned long long t_writes = 0;  // this thread's share of them

// Replaces the hive file with the changed tree: one temporary file, one fsync, one rename. The
// new file keeps the old one's mode and, where permitted, its owner.
LSTATUS WriteOut(HiveChange& change)
{
    const std::string& path = change.target;
    if (change.damagedLines != 0) {
        const std::string backup = KeepBackup(path, change.text, *change.file);
        if (backup.empty()) return ERROR_REGISTRY_IO_FAILED;
        TellBackup(change.names.front() + " is damaged (" + std::to_string(change.damagedLines) +
                   (change.damagedLines == 1 ? " line" : " lines") + "): its text is kept in " + backup +
                   " and the hive is written again from what could be read.");
        // The backup is made once; what is written from here on is sound.
        change.damagedLines = 0;
    }
    std::string temp;
    {
        // Readable by its owner alone until it has the mode of the file it replaces. Writers of one
        // file take turns under its lock, so the process's id tells their temporary names apart; a
        // name taken already (left by a writer that died, or planted as a link) is passed over.
        constexpr int kMaxTemporaryNames = 100;
        int fd = -1;
        for (int n = 1; n <= kMaxTemporaryNames; ++n) {
            temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(n);
            fd = CreateBeside(temp, change.file ? 0600 : 0644);
            if (fd >= 0 || errno != EEXIST) break;
        }
        if (fd < 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM) ExplainAccessDenied(path);
            return StatusFromErrno(error, ERROR_CANTWRITE);
        }
        FileDescriptor out(fd);
        if ((change.file && !TakeModeAndOwner(out.get(), *change.file)) ||
            !WriteAll(out.get(), SerializeHive(*change.root)) || fsync(out.get()) != 0) {
            unlink(temp.c_str());
            return ERROR_CANTWRITE;
        }
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    ++g_writes;
    ++t_writes;
    change.changed = false;
    return ERROR_SUCCESS;
}

// The thread's open batch: the hives it has changed so far, each locked until the batch ends.
struct BatchState {
    int depth = 0;
    std::vector<std::unique_ptr<HiveChange>> hives;  // in the order they were taken

    HiveChange* Find(const HiveIdentity& identity)
    {
        for (auto& hive : hives)
            if (hive->identity == identity) return hive.get();
        return nullptr;
    }
    // The hive the batch holds for a name: known by the name, or else by the file the name leads to
    // (the name is then kept with it), unless through a link that a writer may not follow.
    HiveChange* Held(const std::string& path)
    {
        for (auto& hive : hives)
            if (std::find(hive->names.begin(), hive->names.end(), path) != hive->names.end()) return hive.get();
        std::string target, refusal;
        HiveIdentity identity;
        if (hives.empty() || Locate(path, target, identity, &refusal) != 0) return nullptr;
        HiveChange* hive = Find(identity);
        if (hive) hive->names.push_back(path);
        return hive;
    }
    // Writers take hive locks in the order of the files' identities, which every process sees alike
    // however it names the files; one that would wait out of that order while holding another could
    // wait forever, so it does not wait.
    int LockModeFor(const HiveIdentity& identity) const
    {
        for (const auto& hive : hives)
            if (hive->identity > identity) return LOCK_EX | LOCK_NB;
        return LOCK_EX;
    }
};
thread_local BatchState t_batch;

// The versions the thread's open read scope has seen.
struct ReadScopeState {
    int depth = 0;
    std::vector<std::pair<std::string, std::shared_ptr<const HiveVersion>>> seen;

    void Forget(const std::string& path)
    {
        std::erase_if(seen, [&](const auto& entry) { return entry.first == path; });
    }
};
thread_local ReadScopeState t_scope;

std::shared_ptr<const HiveVersion> ScopedVersion(const std::string& path)
{
    if (t_scope.depth == 0) return LoadVersion(path);
    for (const auto& [seenPath, version] : t_scope.seen)
        if (seenPath == path) return version;
    std::shared_ptr<const HiveVersion> version = LoadVersion(path);
    t_scope.seen.emplace_back(path, version);
    return version;
}

// What HiveRefusal tells: the words of a change refused with ERROR_ACCESS_DENIED (empty where the
// usual cause holds), until a change writes a hive or is refused in its turn. A change that writes
// nothing leaves them, so that the undoing of a refused registration leaves its words to be told.
class RefusalScope {
public:
    RefusalScope() : before_(TakeHiveRefusal()), writes_(t_writes) {}
    RefusalScope(const RefusalScope&) = delete;
    RefusalScope& operator=(const RefusalScope&) = delete;
    LSTATUS Told(LSTATUS status)
    {
        if (status != static_cast<LSTATUS>(ERROR_ACCESS_DENIED) && t_writes == writes_)
            SetHiveRefusal(std::move(before_));
        return status;
    }

private:
    std::string before_;
    unsigned long long writes_;
};

}  // namespace

std::shared_ptr<const RegNode> HiveFile::Read() const
{
    if (t_batch.depth > 0)
        if (HiveChange* pending = t_batch.Held(path_)) return pending->root;
    return ScopedVersion(path_)->root;
}

std::vector<std::string> HiveFile::Damage() const
{
    std::shared_ptr<const HiveVersion> version = LoadVersion(path_);
    if (version->readError != 0)
        return {path_ + ": cannot be read (" + ReadProblem() +
                "); it reads as an empty hive and is never written over."};
    return DamageMessages(path_, version->damage, version->damagedLines);
}

std::string HiveFile::ReadProblem() const
{
    const int error = LoadVersion(path_)->readError;
    if (error == kNoRegularFile) return "it is no regular file";
    return error == 0 ? std::string() : std::generic_category().message(error);
}

LSTATUS HiveFile::Update(const std::function<LSTATUS(RegNode& root, bool& changed)>& change) const
{
    RefusalScope scope;
    return scope.Told(UpdateLocked(change));
}

LSTATUS HiveFile::UpdateLocked(const std::function<LSTATUS(RegNode& root, bool& changed)>& change) const
{
    // Two names linked to one file share its lock and, in a batch, its tree.
    HiveChange* pending = t_batch.depth > 0 ? t_batch.Held(path_) : nullptr;
    std::string target;
    HiveIdentity identity;
    if (!pending) {
        if (!MakeDirectories(DirectoryOf(path_))) return StatusFromErrno(errno, ERROR_CANTWRITE);
        std::string refusal;
        if (int error = Locate(path_, target, identity, &refusal)) {
            SetHiveRefusal(std::move(refusal));
            return StatusFromErrno(error, ERROR_CANTWRITE);
        }
    }
    if (t_batch.depth > 0) {
        if (!pending) {
            std::unique_ptr<HiveChange> taken;
            LSTATUS status = TakeForChange(path_, target, identity, t_batch.LockModeFor(identity), taken);
            if (status != static_cast<LSTATUS>(ERROR_SUCCESS)) return status;
            t_batch.hives.push_back(std::move(taken));
            pending = t_batch.hives.back().get();
        }
        bool changed = false;
        LSTATUS status = change(*pending->root, changed);
        if (status == static_cast<LSTATUS>(ERROR_SUCCESS) && changed) pending->changed = true;
        return status;
    }
    std::unique_ptr<HiveChange> taken;
    LSTATUS status = TakeForChange(path_, target, identity, LOCK_EX, taken);
    if (status != static_cast<LSTATUS>(ERROR_SUCCESS)) return status;
    bool changed = false;
    status = change(*taken->root, changed);
    if (status != static_cast<LSTATUS>(ERROR_SUCCESS) || !changed) return status;
    // The thread sees its own write, also inside a read scope.
    t_scope.Forget(path_);
    return WriteOut(*taken);
}

HiveReadScope::HiveReadScope() { ++t_scope.depth; }

HiveReadScope::~HiveReadScope()
{
    if (--t_scope.depth == 0) t_scope.seen.clear();
}

unsigned long long HiveWriteCount() { return g_writes.load(); }

unsigned long long HiveReadCount() { return g_reads.load(); }

bool HiveBatchOpen() { return t_batch.depth > 0; }

HiveBatch::HiveBatch() { ++t_batch.depth; }

HiveBatch::~HiveBatch()
{
    if (--t_batch.depth == 0) t_batch.hives.clear();
}

LSTATUS HiveBatch::Commit()
{
    if (t_batch.depth != 1) return ERROR_SUCCESS;
    RefusalScope scope;
    LSTATUS status = ERROR_SUCCESS;
    try {
        for (auto& hive : t_batch.hives) {
            if (!hive->changed) continue;
            status = WriteOut(*hive);
            if (status != static_cast<LSTATUS>(ERROR_SUCCESS)) break;
        }
    } catch (const std::bad_alloc&) {
        status = ERROR_OUTOFMEMORY;
    }
    for (const auto& hive : t_batch.hives)
        for (const std::string& name : hive->names) t_scope.Forget(name);
    t_batch.hives.clear();
    return scope.Told(status);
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

std::vector<std::string> HiveDamageMessages()
{
    std::vector<std::string> messages;
    for (const HiveFile& hive : {MachineHive(), UserHive()})
        for (std::string& message : hive.Damage()) messages.push_back(std::move(message));
    return messages;
}

void SetHiveBackupHandler(BackupHandler handler)
{
    std::lock_guard guard(g_handlerMutex);
    Handler() = std::move(handler);
}

}  // namespace tdc::registry
