// A member of a group-writable hive's group may delete and create names in the hive's folder. No
// name it plants there turns root's next write against another file: root's write either succeeds
// on the hive or is refused with words that say why, and nothing outside the hive's own files
// changes (owner, group, mode, links or contents).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"
#include "tests/platform/damagedhives.h"
#include "tests/platform/groupmember.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tempfolder.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a file is, as far as a write could change it: its kind, owner, group, mode, links and, for a
// regular file, a hash of its contents.
using FileState = std::tuple<mode_t, uid_t, gid_t, nlink_t, size_t>;

// Every name in a folder (the folder itself as ".") and its state.
std::map<std::string, FileState> Snapshot(const std::string& folder)
{
    std::map<std::string, FileState> files;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        const size_t hash = S_ISREG(st.st_mode) ? std::hash<std::string>{}(ReadFile(path)) : 0;
        files[name] = {st.st_mode, st.st_uid, st.st_gid, st.st_nlink, hash};
    }
    closedir(dir);
    return files;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class HiveAttack : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << groupmember::kNeedsRoot;
    }
};

TEST_F(HiveAttack, NoNameAGroupMemberPlantsTurnsRootsWriteAgainstAnotherFile)
{
    using groupmember::kGroup;
    struct Paths {
        std::string hive, lock, outside, secret;
    };
    // What a member does; where the kernel would stop a member (a hard link to a file it may not
    // write, under protected_hardlinks), root does that step for it, as on a system without it.
    using Step = std::function<bool(const Paths&)>;
    const Step nothing;
    auto lockIsNo = [](const std::string& kind) {
        return "Access is denied: <lock> is " + kind +
               ", not a lock file, so it was not used (it may have been put there to turn this write against another "
               "file): remove it; the next write makes the lock file anew";
    };
    const struct {
        const char* label;
        Step member;
        Step root;
        LSTATUS status;      // of root's write
        std::string refusal;  // empty where the write succeeds or the status says it
    } cases[] = {
        {"the lock replaced by a link to a root-only file",
         [](const Paths& p) { return unlink(p.lock.c_str()) == 0 && symlink(p.secret.c_str(), p.lock.c_str()) == 0; },
         nothing, ERROR_ACCESS_DENIED, lockIsNo("a symbolic link")},
        {"the lock replaced by a link to a folder",
         [](const Paths& p) { return unlink(p.lock.c_str()) == 0 && symlink(p.outside.c_str(), p.lock.c_str()) == 0; },
         nothing, ERROR_ACCESS_DENIED, lockIsNo("a symbolic link")},
        {"the lock replaced by a dangling link",
         [](const Paths& p) {
             return unlink(p.lock.c_str()) == 0 && symlink((p.outside + "/made").c_str(), p.lock.c_str()) == 0;
         },
         nothing, ERROR_ACCESS_DENIED, lockIsNo("a symbolic link")},
        {"the lock replaced by a FIFO",
         [](const Paths& p) { return unlink(p.lock.c_str()) == 0 && mkfifo(p.lock.c_str(), 0666) == 0; }, nothing,
         ERROR_ACCESS_DENIED, lockIsNo("a FIFO")},
        {"the lock replaced by a hard link to a root-only file",
         [](const Paths& p) { return unlink(p.lock.c_str()) == 0; },
         [](const Paths& p) { return link(p.secret.c_str(), p.lock.c_str()) == 0; }, ERROR_SUCCESS, ""},
        {"the hive replaced by a link to a file outside the folder",
         [](const Paths& p) { return unlink(p.hive.c_str()) == 0 && symlink(p.secret.c_str(), p.hive.c_str()) == 0; },
         nothing, ERROR_ACCESS_DENIED,
         "Access is denied: <hive> is a symbolic link that user 4331 owns, in <folder>, which others than this "
         "user may change, so it was not written through (a link planted there would turn this write against any "
         "file): if the link is meant, give it to root or to this user (chown -h), or keep it in a folder that only "
         "its writer may change; otherwise remove it"},
        {"the hive replaced by a hard link to a root-only file",
         [](const Paths& p) { return unlink(p.hive.c_str()) == 0; },
         [](const Paths& p) { return link(p.secret.c_str(), p.hive.c_str()) == 0; }, ERROR_ACCESS_DENIED,
         "Access is denied: <hive> has 2 hard links, and a write puts a new file in its place, which would part it "
         "from its other names, so it was not written: make the other names symbolic links to it (ln -sf), or "
         "remove them"},
        {"the hive replaced by a FIFO",
         [](const Paths& p) { return unlink(p.hive.c_str()) == 0 && mkfifo(p.hive.c_str(), 0666) == 0; }, nothing,
         ERROR_CANTREAD, ""},
        {"the backup's name planted as a link, the hive damaged",
         [](const Paths& p) {
             std::ofstream(p.hive, std::ios::binary | std::ios::app) << "stray\n";
             return symlink(p.secret.c_str(), (p.hive + ".damaged.1").c_str()) == 0;
         },
         nothing, ERROR_SUCCESS, ""},
        {"the temporary file's names planted as links",
         [pid = getpid()](const Paths& p) {
             const std::string temp = p.hive + ".tmp." + std::to_string(pid) + ".";
             return symlink(p.secret.c_str(), (temp + "1").c_str()) == 0 &&
                    symlink((p.outside + "/made").c_str(), (temp + "2").c_str()) == 0;
         },
         nothing, ERROR_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Root owns the folder and the hive; both admit the group. A file of root's alone lies outside.
        TempRegistryDir dir;
        TempFolder outside("tdc-outside-");
        const Paths paths{dir.path() + "/machine.hive", dir.path() + "/machine.hive.lock", outside.path(),
                          outside.path() + "/secret"};
        std::ofstream(paths.secret, std::ios::binary) << "root's alone\n";
        ASSERT_EQ(chmod(paths.secret.c_str(), 0600), 0);
        std::ofstream(paths.hive, std::ios::binary) << damagedhives::kSound;
        ASSERT_EQ(chown(dir.path().c_str(), 0, kGroup), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0775), 0);
        ASSERT_EQ(chown(paths.hive.c_str(), 0, kGroup), 0);
        ASSERT_EQ(chmod(paths.hive.c_str(), 0664), 0);
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "First", "root"), ERROR_SUCCESS);

        const groupmember::Outcome member = groupmember::RunAsMember([&](std::string& said) {
            said = "the attack could not be made";
            return c.member(paths) ? 0 : 1;
        });
        ASSERT_EQ(member.status, 0) << member.said;
        if (c.root) {
            ASSERT_TRUE(c.root(paths));
        }
        const auto before = Snapshot(outside.path());

        const LSTATUS status = RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other", "x");
        const std::string refusal = tdc::registry::HiveRefusal();
        EXPECT_EQ(Snapshot(outside.path()), before) << "a file outside the hive's own changed";
        EXPECT_EQ(ReadFile(paths.secret), "root's alone\n");
        EXPECT_EQ(status, c.status);
        if (c.status == ERROR_SUCCESS) {
            EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other"), "x");
            EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "First"), "root");
            EXPECT_TRUE(IsRegularFile(paths.hive));
            EXPECT_EQ(refusal, "");
        } else {
            std::string expected = c.refusal;
            for (const auto& [mark, path] : {std::pair{"<lock>", paths.lock}, std::pair{"<hive>", paths.hive},
                                             std::pair{"<folder>", dir.path()}})
                if (size_t at = expected.find(mark); at != std::string::npos) expected.replace(at, strlen(mark), path);
            EXPECT_EQ(refusal, expected);
            EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other"), std::nullopt);
        }
    }
}

}  // namespace
