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
    std::optional<ReadFailure> unreadable;  // why a file that exists cannot be read
};

// Opens a hive's file for reading without waiting on a FIFO or taking a terminal.
int OpenForReading(const std::string& path, int moreFlags = 0)
{
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | moreFlags);
}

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

std::shared_ptr<const HiveVersion> UnreadableVersion(ReadFailure failure)
{
    auto version = std::make_shared<HiveVersion>();
    version->root = std::make_shared<const RegNode>();
    version->unreadable = std::move(failure);
    return version;
}

std::shared_ptr<const HiveVersion> MissingVersion()
{
    static const std::shared_ptr<const HiveVersion> missing = [] {
        auto version = std::make_shared<HiveVersion>();
        version->root = std::make_shared<const RegNode>();
        return version;
    }();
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

// Why the file that st describes is never read: something other than a regular file or a folder
// (a FIFO, a device, a socket), which could hold the reader for ever, or a file with other names,
// which may be any file linked to the hive's name.
std::optional<ReadFailure> NeverRead(const struct stat& st)
{
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return NoRegularFile(st.st_mode);
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) return HardLinks(st.st_nlink);
    return std::nullopt;
}

// Reads take no lock: a hive file is only ever replaced whole by a rename, so whatever file the
// name leads to holds a complete text. They follow the links that a writer follows and no others,
// so that no link planted at a hive's name shows another file's text, in the tree or in the damage
// a reader is told of. A settled, unchanged file costs a look at each link and one lstat.
std::shared_ptr<const HiveVersion> LoadVersion(const std::string& path)
{
    std::string target, planted;
    if (int error = FollowTrustedLinks(path, target, planted))
        return UnreadableVersion(planted.empty() ? ReadFailureFromErrno(error, path) : PlantedLink(planted));
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return UnreadableVersion(ReadFailureFromErrno(errno, target));
        Forget(path);
        return MissingVersion();
    }
    if (auto never = NeverRead(st)) return UnreadableVersion(std::move(*never));
    if (auto cached = FindCached(path, st)) return cached;
    // The file as found: one that became a link since is not followed.
    auto file = std::make_shared<FileDescriptor>(OpenForReading(target, O_NOFOLLOW));
    if (file->get() < 0)
        return errno == ENOENT ? MissingVersion() : UnreadableVersion(ReadFailureFromErrno(errno, target));
    if (fstat(file->get(), &st) != 0) return UnreadableVersion(ReadFailureFromErrno(errno, target));
    if (auto never = NeverRead(st)) return UnreadableVersion(std::move(*never));
    std::shared_ptr<const std::string> lastText;
    std::shared_ptr<const HiveVersion> lastVersion;
    if (auto cached = FindCached(path, st, &lastText, &lastVersion)) return cached;
    auto text = std::make_shared<std::string>();
    if (!ReadAll(file->get(), *text)) return UnreadableVersion(ReadFailureFromErrno(errno, target));
    ++g_reads;
    auto version = lastText && lastVersion && *lastText == *text ? lastVersion : VersionOf(ParseHive(*text));
    Remember(path, std::move(file), st, std::move(text), version);
    return version;
}

// Copies the damaged text to "<hive>.damaged.<n>", the first n free, with the hive's mode and owner:
// an earlier backup is never touched. Returns the backup's path, or "" when none could be made and
// then why in error (EEXIST where every name is taken).
std::string KeepBackup(const std::string& hivePath, std::string_view text, const struct stat& hive, int& error)
{
    constexpr unsigned kMaxBackups = 10000;
    error = EEXIST;
    for (unsigned n = 1; n <= kMaxBackups; ++n) {
        std::string backup = hivePath + ".damaged." + std::to_string(n);
        FileDescriptor out(CreateBeside(backup, 0600));
        if (out.get() < 0) {
            if (errno == EEXIST) continue;
            error = errno;
            return "";
        }
        if (TakeModeAndOwner(out.get(), hive) && WriteAll(out.get(), text) && fsync(out.get()) == 0) return backup;
        error = errno;
        unlink(backup.c_str());
        return "";
    }
    return "";
}

// The words of a refusal: what failed, why (the error's words, or given), that the hive was left
// as it was, and what to do (for the error, or given).
std::string LeftAsItWas(const std::string& what, const std::string& hivePath, int error, std::string why = {},
                        std::string remedy = {})
{
    if (why.empty()) why = std::generic_category().message(error);
    if (remedy.empty()) remedy = RemedyForWriting(hivePath, error);
    return what + " (" + why + "), so the hive was left as it was" + (remedy.empty() ? "" : ": " + remedy);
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
    bool shared;
    FileDescriptor lock;
    std::shared_ptr<RegNode> root;
    std::string text;
    size_t damagedLines = 0;
    std::optional<struct stat> file;  // the file as found; none when there was none
    bool changed = false;

    HiveChange(std::string name, std::string t, HiveIdentity id, bool s)
        : names{std::move(name)}, target(std::move(t)), identity(std::move(id)), shared(s)
    {
    }
};

// Opens the hive's lock file and takes the lock (with LOCK_NB when waiting could close a circle
// with another writer); anew where the lock file was removed or replaced while this writer waited,
// since a lock that is no longer at its name keeps no other writer out.
LSTATUS TakeLock(HiveChange& change, int lockMode)
{
    const std::string lockPath = change.target + ".lock";
    constexpr int kMaxTries = 100;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        const int fd = OpenLock(change.target);
        const int error = errno;
        change.lock.reset(fd);
        if (fd < 0) {
            if (error == EACCES || error == EPERM || error == EROFS)
                ExplainAccessDenied(change.target, error, change.shared);
            return StatusFromErrno(error, ERROR_CANTWRITE);
        }
        if (!LockFile(change.lock.get(), lockMode)) {
            if (errno == EWOULDBLOCK)
                SetHiveRefusal("Another writer holds " + lockPath +
                               ", and this one, which holds another hive's lock, did not wait for it (each could "
                               "wait for the other for ever): try again");
            return ERROR_CANTWRITE;
        }
        if (LockStillNamed(change.lock.get(), change.target)) return ERROR_SUCCESS;
    }
    SetHiveRefusal(lockPath + " was removed or replaced each time this writer took it, so the hive was left as "
                   "it was: stop whatever removes it, and try again");
    return ERROR_CANTWRITE;
}

// Locks the hive and reads it.
LSTATUS TakeForChange(const std::string& path, const std::string& target, const HiveIdentity& identity,
                      bool shared, int lockMode, std::unique_ptr<HiveChange>& out)
{
    auto change = std::make_unique<HiveChange>(path, target, identity, shared);
    if (LSTATUS status = TakeLock(*change, lockMode); status != static_cast<LSTATUS>(ERROR_SUCCESS)) return status;

    // A file that cannot be read must not be replaced by what little we know.
    auto unreadable = [&](const ReadFailure& failure) {
        SetHiveRefusal("The hive file " + target + " exists but cannot be read (" + failure.why +
                       "), so it was not written over" + (failure.remedy.empty() ? "" : ": " + failure.remedy));
        return static_cast<LSTATUS>(ERROR_CANTREAD);
    };
    // The file as located: one that became a link since then is not followed.
    FileDescriptor file(OpenForReading(target, O_NOFOLLOW));
    if (file.get() < 0 && errno == ENOENT) {
        change->root = std::make_shared<RegNode>();
        out = std::move(change);
        return ERROR_SUCCESS;
    }
    struct stat st {};
    if (file.get() < 0 || fstat(file.get(), &st) != 0) return unreadable(ReadFailureFromErrno(errno, target));
    if (!S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return unreadable(ReadFailureFromErrno(EISDIR, target));
        return unreadable(NoRegularFile(st.st_mode));
    }
    // A write puts a new file in place of this one; its other names would keep the old text.
    if (st.st_nlink > 1) {
        SetHiveRefusal("Access is denied: " + target + " has " + std::to_string(st.st_nlink) +
                       " hard links, and a write puts a new file in its place, which would part it from its "
                       "other names, so it was not written: make the other names symbolic links to it "
                       "(ln -sf), or remove them");
        return ERROR_ACCESS_DENIED;
    }
    if (!ReadAll(file.get(), change->text)) return unreadable(ReadFailureFromErrno(errno, target));
    change->file = st;
    ParsedHive parsed = ParseHive(change->text);
    change->damagedLines = parsed.damagedLines;
    change->root = std::move(parsed.root);
    out = std::move(change);
    return ERROR_SUCCESS;
}

std::atomic<unsigned long long> g_writes{0};
thread_local unsigned long long t_writes = 0;  // this thread's share of them

// Replaces the hive file with the changed tree: one temporary file, one fsync, one rename. The
// new file keeps the old one's mode and, where permitted, its owner; a new machine hive is 0644.
LSTATUS WriteOut(HiveChange& change)
{
    const std::string& path = change.target;
    if (change.damagedLines != 0) {
        int error = 0;
        const std::string backup = KeepBackup(path, change.text, *change.file, error);
        if (backup.empty()) {
            const bool taken = error == EEXIST;
            SetHiveRefusal(LeftAsItWas(path + " is damaged, and no backup of its text could be made beside it", path,
                                       error, taken ? "every name from .damaged.1 to .damaged.10000 is taken" : "",
                                       taken ? "move old backups away" : ""));
            return ERROR_REGISTRY_IO_FAILED;
        }
        TellBackup(change.names.front() + " is damaged (" + std::to_string(change.damagedLines) +
                   (change.damagedLines == 1 ? " line" : " lines") + "): its text is kept in " + backup +
                   " and the hive is written again from what could be read.");
        // The backup is made once; what is written from here on is sound.
        change.damagedLines = 0;
    }
    // The new text is written in a folder of this writer's own beside the hive, which nobody else
    // may change, and put in the hive's place only where the hive is still the file that was read:
    // a name planted meanwhile is neither written nor moved. Writers of one file take turns under
    // its lock, so the process's id tells their folders apart; a name taken already (left by a
    // writer that died, or planted) is passed over.
    constexpr int kMaxTemporaryNames = 100;
    const std::string tempStem = path + ".tmp." + std::to_string(getpid()) + ".";
    constexpr char kNew[] = "new";
    auto refuse = [&](int error, std::string why = {}, std::string remedy = {}) {
        SetHiveRefusal(LeftAsItWas("The new text of " + path + " could not be written", path, error, std::move(why),
                                   std::move(remedy)));
        return static_cast<LSTATUS>(ERROR_CANTWRITE);
    };
    const std::string folderPath = DirectoryOf(path);
    FileDescriptor folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStat {};
    if (folder.get() < 0 || fstat(folder.get(), &folderStat) != 0) return refuse(errno);
    if (folderStat.st_dev != change.identity.device || folderStat.st_ino != change.identity.folder)
        return refuse(ESTALE, folderPath + " was replaced by another folder meanwhile", "try again");
    std::string tempName;
    FileDescriptor temp;
    for (int n = 1; n <= kMaxTemporaryNames && temp.get() < 0; ++n) {
        tempName = tempStem + std::to_string(n);
        temp.reset(MakePrivateFolder(tempName));
        if (temp.get() < 0 && errno != EEXIST) break;
    }
    if (temp.get() < 0) {
        const int error = errno;
        if (error == EEXIST)
            return refuse(error,
                          "every name this writer may give its folder, " + tempStem + "1 to " + tempStem +
                              std::to_string(kMaxTemporaryNames) + ", is taken by a file that it did not make",
                          "remove them (rm -r " + tempStem + "*), and try again");
        if (error == EACCES || error == EPERM || error == EROFS) {
            ExplainAccessDenied(path, error, change.shared);
            return StatusFromErrno(error, ERROR_CANTWRITE);
        }
        return refuse(error);
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string tempLeaf = tempName.substr(tempName.rfind('/') + 1);
    int error = 0;
    struct stat written {};
    {
        FileDescriptor out(openat(temp.get(), kNew, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  change.file ? 0600 : 0644));
        if (out.get() >= 0) fstat(out.get(), &written);
        // Not the umask, but the hive's own mode or, for a new machine hive, one that every user reads.
        const bool moded = out.get() >= 0 && (change.file ? TakeModeAndOwner(out.get(), *change.file)
                                                           : !change.shared || fchmod(out.get(), 0644) == 0);
        if (!moded || !WriteAll(out.get(), SerializeHive(*change.root)) || fsync(out.get()) != 0) error = errno;
    }
    if (error == 0) error = PutInPlace(temp.get(), kNew, folder.get(), name, change.file ? &*change.file : nullptr);
    // What is left in the folder is the new text, where it was not put in place: nothing else.
    struct stat left {};
    if (fstatat(temp.get(), kNew, &left, AT_SYMLINK_NOFOLLOW) == 0 && left.st_ino == written.st_ino &&
        left.st_dev == written.st_dev)
        unlinkat(temp.get(), kNew, 0);
    RemovePrivateFolder(folder.get(), tempLeaf, temp.get());
    if (error == ESTALE)
        return refuse(error, "another file took its place while this write was under way (it is left there)",
                      "see what put it there, and try again");
    if (error != 0) return refuse(error);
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

// What HiveRefusal tells: the words of a change that the hive files refused, until a change writes a
// hive or is refused in its turn. A change that writes nothing, or fails for another cause (a key
// not found), leaves them, so that the undoing of a refused registration leaves its words to be told.
bool Refused(LSTATUS status)
{
    for (DWORD refusal : {ERROR_ACCESS_DENIED, ERROR_CANTREAD, ERROR_CANTWRITE, ERROR_REGISTRY_IO_FAILED})
        if (status == static_cast<LSTATUS>(refusal)) return true;
    return false;
}

class RefusalScope {
public:
    RefusalScope() : before_(TakeHiveRefusal()), writes_(t_writes) {}
    RefusalScope(const RefusalScope&) = delete;
    RefusalScope& operator=(const RefusalScope&) = delete;
    LSTATUS Told(LSTATUS status)
    {
        if (!Refused(status) && t_writes == writes_) SetHiveRefusal(std::move(before_));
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
    const std::shared_ptr<const HiveVersion> version = LoadVersion(path_);
    if (const auto& failure = version->unreadable)
        return {path_ + ": cannot be read (" + failure->why + "); it reads as an empty hive and is never written over" +
                (failure->remedy.empty() ? "" : ": " + failure->remedy) + "."};
    return DamageMessages(path_, version->damage, version->damagedLines);
}

std::string HiveFile::ReadProblem() const
{
    const std::shared_ptr<const HiveVersion> version = LoadVersion(path_);
    return version->unreadable ? version->unreadable->why : std::string();
}

std::string HiveFile::ReadRemedy() const
{
    const std::shared_ptr<const HiveVersion> version = LoadVersion(path_);
    return version->unreadable ? version->unreadable->remedy : std::string();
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
        const std::string folder = DirectoryOf(path_);
        if (!MakeDirectories(folder, shared_)) {
            const int error = errno;
            if (error == EACCES || error == EPERM || error == EROFS) ExplainAccessDenied(path_, error, shared_);
            else SetHiveRefusal(LeftAsItWas("The folder " + folder + " could not be made", path_, error));
            return StatusFromErrno(error, ERROR_CANTWRITE);
        }
        std::string refusal;
        if (int error = Locate(path_, target, identity, &refusal)) {
            if (refusal.empty())
                refusal = LeftAsItWas(path_ + " could not be followed to its file", path_, error, "",
                                      error == ELOOP ? "mend or remove the symbolic links it leads through" : "");
            SetHiveRefusal(std::move(refusal));
            return StatusFromErrno(error, ERROR_CANTWRITE);
        }
    }
    if (t_batch.depth > 0) {
        if (!pending) {
            std::unique_ptr<HiveChange> taken;
            LSTATUS status = TakeForChange(path_, target, identity, shared_, t_batch.LockModeFor(identity), taken);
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
    LSTATUS status = TakeForChange(path_, target, identity, shared_, LOCK_EX, taken);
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
    return HiveFile(dir + "/machine.hive", true);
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
