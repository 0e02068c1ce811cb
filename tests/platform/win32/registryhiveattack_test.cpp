// A member of a group-writable hive's group may delete, create and rename names in the hive's
// folder. No name it plants there turns root's next write or read against another file: root's
// write either succeeds on the hive or is refused with words that say why, nothing outside the
// hive's own files changes (kind, owner, group, mode, links or contents), in the folder, above it
// or elsewhere, and no warning root is shown quotes another file. A user outside the group may not
// even open the lock that would hold root's write back.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "platform/tools/regcommand.h"
#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"
#include "tests/platform/damagedhives.h"
#include "tests/platform/groupmember.h"
#include "tests/tempfolder.h"

namespace {

using groupmember::kGroup;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a file is, as far as a write could change it: its kind and mode, owner, group, links and,
// for a regular file, its contents.
using FileState = std::tuple<mode_t, uid_t, gid_t, nlink_t, std::string>;

// Every name in the folders (each folder itself as "<folder>/.") and its state.
std::map<std::string, FileState> Snapshot(const std::vector<std::string>& folders)
{
    std::map<std::string, FileState> files;
    for (const std::string& folder : folders) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "..") continue;
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) continue;
            files[path] = {st.st_mode, st.st_uid, st.st_gid, st.st_nlink, S_ISREG(st.st_mode) ? ReadFile(path) : ""};
        }
        closedir(dir);
    }
    return files;
}

// Root's own files, which the member may move around where it may write but never read.
constexpr char kSecret[] = "SECRET root's alone, not to be shown\n";

struct Layout {
    std::string parent, registry, elsewhere;
    std::string hive, lock, user, note, secret, parentNote;
};

// Points the registry at a folder for the lifetime of a test.
class RegistryAt {
public:
    explicit RegistryAt(const std::string& folder)
    {
        if (const char* old = getenv("TAVROLENDC_REGISTRY_DIR")) previous_ = old, hadPrevious_ = true;
        setenv("TAVROLENDC_REGISTRY_DIR", folder.c_str(), 1);
    }
    ~RegistryAt()
    {
        if (hadPrevious_) setenv("TAVROLENDC_REGISTRY_DIR", previous_.c_str(), 1);
        else unsetenv("TAVROLENDC_REGISTRY_DIR");
    }
    RegistryAt(const RegistryAt&) = delete;
    RegistryAt& operator=(const RegistryAt&) = delete;

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

void WriteRootOnly(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
}

// Root owns the registry folder, which admits the group, and the hive, which admits it too. Root's
// own files lie in the folder (its user hive among them), above it and elsewhere; root has written
// the hive once.
struct Scene {
    TempFolder parent{"tdc-attack-"};
    TempFolder elsewhere{"tdc-elsewhere-"};
    Layout l;
    std::unique_ptr<RegistryAt> registry;
};

void Lay(Scene& scene, mode_t folderMode)
{
    Layout& l = scene.l;
    l.parent = scene.parent.path();
    l.registry = l.parent + "/registry";
    l.elsewhere = scene.elsewhere.path();
    l.hive = l.registry + "/machine.hive";
    l.lock = l.hive + ".lock";
    l.user = l.registry + "/user.hive";
    l.note = l.registry + "/root-note";
    l.secret = l.elsewhere + "/secret";
    l.parentNote = l.parent + "/root-note";
    scene.registry = std::make_unique<RegistryAt>(l.registry);
    ASSERT_EQ(chmod(l.parent.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(l.registry.c_str(), 0700), 0);
    ASSERT_EQ(chown(l.registry.c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(l.registry.c_str(), folderMode), 0);
    ASSERT_EQ(chmod(l.elsewhere.c_str(), 0700), 0);
    WriteRootOnly(l.secret, kSecret);
    WriteRootOnly(l.parentNote, kSecret);
    WriteRootOnly(l.note, kSecret);
    WriteRootOnly(l.user, damagedhives::kSound);
    std::ofstream(l.hive, std::ios::binary) << damagedhives::kSound;
    ASSERT_EQ(chown(l.hive.c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(l.hive.c_str(), 0664), 0);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "First", "root"), ERROR_SUCCESS);
}

class HiveAttack : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << groupmember::kNeedsRoot;
    }
};

// What a member does to the folder; where the kernel stops a member (a sticky folder, a hard link
// to a file it may not write under protected_hardlinks), root does that step for it, as a member
// could on a system without those rules or through a folder of its own.
using Plant = std::function<bool(const Layout&)>;

// What root planted for the member is the member's, as it would be had the member made it: the
// links and FIFOs in the folder (a file renamed or linked keeps its owner).
void GiveMadeNamesToTheMember(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode))) {
            EXPECT_EQ(lchown(path.c_str(), groupmember::kMember, groupmember::kMember), 0) << path;
        }
    }
    closedir(dir);
}

bool Renamed(const std::string& from, const std::string& to)
{
    unlink(to.c_str());
    return rename(from.c_str(), to.c_str()) == 0;
}

bool Linked(const std::string& to, const std::string& at)
{
    unlink(at.c_str());
    return symlink(to.c_str(), at.c_str()) == 0;
}

bool HardLinked(const std::string& to, const std::string& at)
{
    unlink(at.c_str());
    return link(to.c_str(), at.c_str()) == 0;
}

bool Fifo(const std::string& at)
{
    unlink(at.c_str());
    return mkfifo(at.c_str(), 0666) == 0;
}

bool Damaged(const std::string& hive)
{
    std::ofstream(hive, std::ios::binary | std::ios::app) << "stray\n";
    return true;
}

TEST_F(HiveAttack, NoNameAMemberPlantsTurnsRootsWriteOrReadAgainstAnotherFile)
{
    auto lockIsNo = [](const std::string& kind) {
        return "Access is denied: <lock> is " + kind +
               ", not a lock file, so it was not used (it may have been put there to turn this write against another "
               "file): remove it; the next write makes the lock file anew";
    };
    const std::string plantedHive =
        "Access is denied: <hive> is a symbolic link that user 4331 owns, in <folder>, which others than this user "
        "may change, so it was not written through (a link planted there would turn this write against any file): if "
        "the link is meant, give it to root or to this user (chown -h), or keep it in a folder that only its writer "
        "may change; otherwise remove it";
    const pid_t pid = getpid();
    const struct {
        const char* label;
        Plant plant;
        bool succeeds;        // root's write
        std::string refusal;  // the words of a refused write ("" where the status says it)
    } cases[] = {
        {"root's user hive renamed to the lock's name", [](const Layout& l) { return Renamed(l.user, l.lock); }, true,
         ""},
        {"a root-only file renamed to the lock's name", [](const Layout& l) { return Renamed(l.note, l.lock); }, true,
         ""},
        {"a root-only file renamed to the backup's name, the hive damaged",
         [](const Layout& l) { return Damaged(l.hive) && Renamed(l.note, l.hive + ".damaged.1"); }, true, ""},
        {"a root-only file renamed to a temporary name",
         [pid](const Layout& l) { return Renamed(l.note, l.hive + ".tmp." + std::to_string(pid) + ".1"); }, true, ""},
        {"a file of the member's own, open to all, at the lock's name",
         [](const Layout& l) {
             unlink(l.lock.c_str());
             const int fd = open(l.lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && fchmod(fd, 0666) == 0 && close(fd) == 0;
         },
         true, ""},
        {"the lock replaced by a link to a root-only file", [](const Layout& l) { return Linked(l.secret, l.lock); },
         false, lockIsNo("a symbolic link")},
        {"the lock replaced by a link to a folder", [](const Layout& l) { return Linked(l.elsewhere, l.lock); }, false,
         lockIsNo("a symbolic link")},
        {"the lock replaced by a dangling link",
         [](const Layout& l) { return Linked(l.elsewhere + "/made", l.lock); }, false, lockIsNo("a symbolic link")},
        {"the lock replaced by a FIFO",
         [](const Layout& l) { return Fifo(l.lock); }, false,
         lockIsNo("a FIFO")},
        {"the lock replaced by a hard link to a root-only file",
         [](const Layout& l) { return HardLinked(l.secret, l.lock); },
         true, ""},
        {"the hive replaced by a link to a root-only file", [](const Layout& l) { return Linked(l.secret, l.hive); },
         false, plantedHive},
        {"the hive replaced by a hard link to a root-only file",
         [](const Layout& l) { return HardLinked(l.secret, l.hive); },
         false,
         "Access is denied: <hive> has 2 hard links, and a write puts a new file in its place, which would part it "
         "from its other names, so it was not written: make the other names symbolic links to it (ln -sf), or "
         "remove them"},
        {"the hive replaced by a FIFO",
         [](const Layout& l) { return Fifo(l.hive); }, false,
         "The hive file <hive> exists but cannot be read (it is a FIFO, not a hive file), so it was not written "
         "over: move it away; the next write makes the hive anew"},
        {"root's user hive replaced by a link to a root-only file",
         [](const Layout& l) { return Linked(l.secret, l.user); }, true, ""},
        {"root's user hive replaced by a link to a file above the folder",
         [](const Layout& l) { return Linked(l.parentNote, l.user); }, true, ""},
        {"the backup's name planted as a link, the hive damaged",
         [](const Layout& l) { return Damaged(l.hive) && Linked(l.secret, l.hive + ".damaged.1"); }, true, ""},
        {"the temporary file's names planted as links",
         [pid](const Layout& l) {
             const std::string temp = l.hive + ".tmp." + std::to_string(pid) + ".";
             return Linked(l.secret, temp + "1") && Linked(l.elsewhere + "/made", temp + "2");
         },
         true, ""},
    };
    for (mode_t folderMode : {02775, 03775}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (folderMode & S_ISVTX ? ", sticky folder" : ""));
            Scene scene;
            Lay(scene, folderMode);
            if (HasFatalFailure()) return;
            const Layout& l_ = scene.l;

            const groupmember::Outcome member =
                groupmember::RunAsMember([&](std::string&) { return c.plant(l_) ? 0 : 1; });
            if (member.status != 0) {
                ASSERT_TRUE(c.plant(l_)) << "root could not plant it either: " << strerror(errno);
                GiveMadeNamesToTheMember(l_.registry);
            }
            const std::vector<std::string> folders{l_.parent, l_.registry, l_.elsewhere};
            const auto before = Snapshot(folders);

            std::ostringstream out, err;
            const int status = RunRegCommand({"add", "HKLM\\SOFTWARE\\IVI", "/v", "Other", "/d", "x"}, out, err);
            const std::string said = out.str() + err.str();
            const std::string refusal = tdc::registry::HiveRefusal();

            auto after = Snapshot(folders);
            auto expected = before;
            if (c.succeeds) {
                // The hive's own files: the hive written anew, a lock and a backup that were not there.
                expected.erase(l_.hive);
                after.erase(l_.hive);
                for (const std::string& own : {l_.lock, l_.hive + ".damaged.1", l_.hive + ".damaged.2"})
                    if (!before.count(own)) after.erase(own);
            }
            EXPECT_EQ(after, expected) << "a file other than the hive's own changed";
            EXPECT_EQ(ReadFile(l_.secret), kSecret);
            EXPECT_EQ(said.find("SECRET"), std::string::npos) << "root was shown another file's text: " << said;
            for (const std::string& message : tdc::registry::HiveDamageMessages())
                EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
            EXPECT_EQ(status, c.succeeds ? 0 : 1) << said;
            if (c.succeeds) {
                EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other"), "x");
                EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "First"), "root");
                struct stat st {};
                EXPECT_TRUE(lstat(l_.hive.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1);
                EXPECT_EQ(refusal, "");
            } else {
                std::string words = c.refusal;
                for (const auto& [mark, path] : {std::pair{"<lock>", l_.lock}, std::pair{"<hive>", l_.hive},
                                                 std::pair{"<folder>", l_.registry}})
                    if (size_t at = words.find(mark); at != std::string::npos) words.replace(at, strlen(mark), path);
                EXPECT_EQ(refusal, words);
                EXPECT_NE(said.find(words), std::string::npos) << said;
                // What a write refuses to follow, a read does not follow either.
                EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other"), std::nullopt);
            }
        }
    }
}

// Whoever may not write the hive may not open the lock that root's write made, and so cannot hold
// root's writes back; the hive's writers may.
TEST_F(HiveAttack, OnlyTheHivesWritersMayOpenTheLockARootWriteMade)
{
    const struct {
        mode_t hiveMode;
        bool memberOpens;
    } cases[] = {{0664, true}, {0644, false}, {0660, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hiveMode);
        Scene scene;
        Lay(scene, 02775);
        if (HasFatalFailure()) return;
        const Layout& l_ = scene.l;
        ASSERT_EQ(chmod(l_.hive.c_str(), c.hiveMode), 0);
        ASSERT_EQ(unlink(l_.lock.c_str()), 0);
        const mode_t umaskWas = umask(0);
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other", "x"), ERROR_SUCCESS);
        umask(umaskWas);
        struct stat lock {};
        ASSERT_EQ(lstat(l_.lock.c_str(), &lock), 0);
        EXPECT_EQ(lock.st_uid, 0u);
        EXPECT_EQ(lock.st_gid, kGroup);
        EXPECT_EQ(lock.st_mode & S_IRWXO, 0u) << "no user outside the hive's writers may open it";
        auto takes = [&l_](uid_t user, bool inGroup) {
            return groupmember::RunAs(user, inGroup, [&l_](std::string& said) {
                       for (int flags : {O_RDONLY, O_RDWR}) {
                           const int fd = open(l_.lock.c_str(), flags | O_NOFOLLOW);
                           if (fd < 0) continue;
                           const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
                           close(fd);
                           if (locked) return 0;
                       }
                       said = strerror(errno);
                       return 1;
                   }).status == 0;
        };
        EXPECT_FALSE(takes(groupmember::kOutsider, false));
        EXPECT_EQ(takes(groupmember::kMember, true), c.memberOpens);
    }
}

// While a member swaps root-only files and links in and out of the lock's, the backup's and the
// temporary names, root writes again and again: whatever each write meets, no file outside the
// hive's own changes.
TEST_F(HiveAttack, RacingPlantsChangeNothingOutsideTheHive)
{
    Scene scene;
    Lay(scene, 02775);
    if (HasFatalFailure()) return;
    const Layout& l_ = scene.l;
    const std::string temp = l_.hive + ".tmp." + std::to_string(getpid()) + ".1";
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(stop[1]);
        const gid_t groups[] = {kGroup};
        if (setgroups(1, groups) != 0 || setgid(groupmember::kMember) != 0 || setuid(groupmember::kMember) != 0)
            _exit(1);
        alarm(120);
        if (write(ready[1], "r", 1) != 1) _exit(1);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        char byte;
        for (unsigned round = 0; read(stop[0], &byte, 1) < 0; ++round) {
            const std::string& at = round % 3 == 0 ? l_.lock : round % 3 == 1 ? l_.hive + ".damaged.1" : temp;
            rename(l_.note.c_str(), at.c_str());
            rename(at.c_str(), l_.note.c_str());
            Linked(l_.secret, at);
            unlink(at.c_str());
        }
        _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    struct stat note {};
    ASSERT_EQ(stat(l_.note.c_str(), &note), 0);
    for (int i = 0; i < 40; ++i) {
        if (i % 10 == 0) Damaged(l_.hive);
        RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other", std::to_string(i));
    }
    ASSERT_EQ(write(stop[1], "s", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The root-only file is wherever the member left it last: back at its own name.
    struct stat now {};
    ASSERT_EQ(lstat(l_.note.c_str(), &now), 0);
    EXPECT_EQ(std::make_tuple(now.st_ino, now.st_uid, now.st_gid, now.st_mode, now.st_nlink),
              std::make_tuple(note.st_ino, note.st_uid, note.st_gid, note.st_mode, note.st_nlink));
    EXPECT_EQ(ReadFile(l_.note), kSecret);
    EXPECT_EQ(ReadFile(l_.secret), kSecret);
    struct stat secret {};
    ASSERT_EQ(stat(l_.secret.c_str(), &secret), 0);
    EXPECT_EQ(secret.st_mode & 07777, 0600u);
    EXPECT_EQ(secret.st_nlink, 1u);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "First"), "root");
}

}  // namespace
