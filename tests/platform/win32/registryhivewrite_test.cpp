// A write replaces a hive file's text and nothing else about it: its mode, its owner where the
// writer may give it, and a symbolic link in its place, which the write goes through. Whoever the
// hive's mode admits may write it, its lock included.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"
#include "tests/platform/damagedhives.h"
#include "tests/platform/groupmember.h"
#include "tests/platform/registrytestdir.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

bool IsLink(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A damaged hive, so that a write makes a backup as well as the new file.
const std::string kDamaged = damagedhives::kSound + "stray\n";

LSTATUS WriteOther() { return RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other", "x"); }

void ExpectWritten()
{
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other"), "x");
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir"), "/opt/ivi");
}

class HiveWrite : public ::testing::Test {
protected:
    TempRegistryDir dir_;
    const std::string hive_ = dir_.path() + "/machine.hive";
};

TEST_F(HiveWrite, KeepsTheHivesMode)
{
    for (mode_t mode : {0600, 0640, 0604, 0660, 0400}) {
        SCOPED_TRACE(mode);
        WriteFile(hive_, kDamaged);
        ASSERT_EQ(chmod(hive_.c_str(), mode), 0);
        ASSERT_EQ(WriteOther(), ERROR_SUCCESS);
        EXPECT_EQ(StatOf(hive_).st_mode & 07777, mode);
        EXPECT_EQ(StatOf(hive_ + ".damaged.1").st_mode & 07777, mode) << "the backup is no more open than the hive";
        ExpectWritten();
        std::remove((hive_ + ".damaged.1").c_str());
    }
}

TEST_F(HiveWrite, KeepsTheHivesOwnerWherePermitted)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    constexpr uid_t kOwner = 4321, kWriter = 4323;
    constexpr gid_t kGroup = 4322;
    WriteFile(hive_, damagedhives::kSound);
    ASSERT_EQ(chown(hive_.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(chmod(hive_.c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);

    // A writer who may not give the file away owns what it writes, with the hive's mode.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(kWriter) == 0 && setuid(kWriter) == 0;
        _exit(dropped && WriteOther() == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st = StatOf(hive_);
    EXPECT_EQ(st.st_uid, kWriter);
    EXPECT_EQ(st.st_gid, kWriter);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ExpectWritten();

    // One who may keeps the owner and group, of the hive and of a damaged hive's backup.
    WriteFile(hive_, kDamaged);
    ASSERT_EQ(chown(hive_.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(chmod(hive_.c_str(), 0640), 0);
    ASSERT_EQ(WriteOther(), ERROR_SUCCESS);
    for (const std::string& file : {hive_, hive_ + ".damaged.1"}) {
        SCOPED_TRACE(file);
        st = StatOf(file);
        EXPECT_EQ(st.st_uid, kOwner);
        EXPECT_EQ(st.st_gid, kGroup);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    ExpectWritten();
}

TEST_F(HiveWrite, AGroupMemberWritesAGroupWritableHive)
{
    if (geteuid() != 0) GTEST_SKIP() << groupmember::kNeedsRoot;
    using groupmember::kGroup;
    // Root owns the folder and the hive; both admit the group.
    ASSERT_EQ(chown(dir_.path().c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0775), 0);
    const std::string lock = hive_ + ".lock";
    auto memberWrites = [](const char* name) {
        return groupmember::RunAsMember([name](std::string& said) {
            const LSTATUS status = RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", name, "member");
            said = tdc::registry::HiveRefusal();
            return static_cast<int>(status);
        });
    };
    auto expectGroupWritable = [](const std::string& file, mode_t mode) {
        const struct stat st = StatOf(file);
        EXPECT_EQ(st.st_gid, kGroup) << file;
        EXPECT_EQ(st.st_mode & 07777, mode) << file;
    };
    WriteFile(hive_, damagedhives::kSound);
    ASSERT_EQ(chown(hive_.c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(hive_.c_str(), 0664), 0);

    // Root's write makes the lock with the hive's group, open to the hive's writers alone, whatever
    // its umask.
    const mode_t umaskWas = umask(022);
    ASSERT_EQ(WriteOther(), ERROR_SUCCESS);
    umask(umaskWas);
    expectGroupWritable(lock, 0660);
    EXPECT_EQ(StatOf(lock).st_uid, 0u);
    groupmember::Outcome member = memberWrites("First");
    EXPECT_EQ(member.status, static_cast<int>(ERROR_SUCCESS)) << member.said;
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "First"), "member");
    ExpectWritten();
    expectGroupWritable(hive_, 0664);

    // A lock made by an older writer with a mode of its own refuses the member, which is told so and
    // what to do; no write changes it, root's neither.
    ASSERT_EQ(chown(lock.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    member = memberWrites("Second");
    EXPECT_EQ(member.status, static_cast<int>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(member.said, "Access is denied by the hive's lock file: " + lock +
                               " refuses this user (Permission denied; it belongs to user 0 and group 0, mode 0644), "
                               "and no write changes a lock file that it did not make: remove it (rm " + lock +
                               "), or have its owner or root do so; the next write makes it anew, open to those who "
                               "may write " + hive_);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Second"), std::nullopt);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "ByRoot", "root"), ERROR_SUCCESS);
    EXPECT_EQ(StatOf(lock).st_gid, 0u);
    EXPECT_EQ(StatOf(lock).st_mode & 07777, 0644u);
    // Removed as the words say, it is made anew by the member's next write.
    member = groupmember::RunAsMember([&](std::string& said) {
        if (unlink(lock.c_str()) != 0) return 1;
        const LSTATUS status = RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Second", "member");
        said = tdc::registry::HiveRefusal();
        return static_cast<int>(status);
    });
    EXPECT_EQ(member.status, static_cast<int>(ERROR_SUCCESS)) << member.said;
    EXPECT_EQ(member.said, "") << "a lock that admits the member tells nothing";
    expectGroupWritable(lock, 0660);
    for (const char* name : {"First", "Second"})
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", name), "member");
    ExpectWritten();
}

// The machine's hive is read by every user's processes: the folders a write makes for it and a new
// hive file get their modes whatever the umask, so that a root with a strict umask registers a
// library that every user can create; a hive's own mode stays as it is.
TEST_F(HiveWrite, TheMachineHiveAndItsFoldersGetTheirModesWhateverTheUmask)
{
    for (mode_t mask : {027, 077}) {
        SCOPED_TRACE(mask);
        const std::string base = dir_.path() + "/mask" + std::to_string(mask);
        const std::string folder = base + "/registry";
        setenv("TAVROLENDC_REGISTRY_DIR", folder.c_str(), 1);  // dir_'s end puts the old one back
        const mode_t umaskWas = umask(mask);
        const LSTATUS status = WriteOther();
        umask(umaskWas);
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(StatOf(base).st_mode & 07777, 0755u);
        EXPECT_EQ(StatOf(folder).st_mode & 07777, 0755u);
        EXPECT_EQ(StatOf(folder + "/machine.hive").st_mode & 07777, 0644u);
        EXPECT_EQ(StatOf(folder + "/machine.hive.lock").st_mode & 07777, 0600u) << "only its writer may take it";
        ASSERT_EQ(chmod((folder + "/machine.hive").c_str(), 0640), 0);
        ASSERT_EQ(WriteOther(), ERROR_SUCCESS);
        EXPECT_EQ(StatOf(folder + "/machine.hive").st_mode & 07777, 0640u) << "a hive keeps a mode of its own";
    }
}

TEST_F(HiveWrite, GoesThroughASymbolicLinkToItsTarget)
{
    const std::string elsewhere = dir_.path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    const std::string target = elsewhere + "/real.hive";
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> links;  // each link and what it holds, the hive's last
        bool targetExists;
    } cases[] = {
        {"a relative link", {{hive_, "elsewhere/real.hive"}}, true},
        {"an absolute link", {{hive_, target}}, true},
        {"a link to a link", {{elsewhere + "/middle.hive", "real.hive"}, {hive_, "elsewhere/middle.hive"}}, true},
        {"a link to no file yet", {{hive_, "elsewhere/real.hive"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.targetExists) {
            WriteFile(target, kDamaged);
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        }
        for (const auto& [link, to] : c.links) ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);

        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other", "x"), ERROR_SUCCESS);
        for (const auto& link : c.links) EXPECT_TRUE(IsLink(link.first)) << link.first;
        EXPECT_EQ(access((hive_ + ".lock").c_str(), F_OK), -1) << "the lock is the target's";
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "Other"), "x");
        EXPECT_NE(ReadFile(target).find("Other="), std::string::npos);
        if (c.targetExists) {
            ExpectWritten();
            EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
            EXPECT_EQ(ReadFile(target + ".damaged.1"), kDamaged) << "the backup is beside the file it keeps";
        }
        // A writer that names the target takes the same lock and sees the same file.
        tdc::registry::HiveFile direct(target);
        ASSERT_EQ(direct.Update([](tdc::registry::RegNode& root, bool& changed) {
            bool created = false;
            tdc::registry::CreateKey(root, {u"SOFTWARE", u"Direct"}, created);
            changed = true;
            return static_cast<LSTATUS>(ERROR_SUCCESS);
        }),
                  ERROR_SUCCESS);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Direct", 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);

        for (const std::string& file : {target, target + ".damaged.1", target + ".lock", elsewhere + "/middle.hive",
                                        elsewhere + "/middle.hive.lock", hive_, hive_ + ".lock"})
            std::remove(file.c_str());
    }
}

TEST_F(HiveWrite, ACircleOfLinksIsRefusedAndLeftAsItWas)
{
    const std::string other = dir_.path() + "/other.hive";
    ASSERT_EQ(symlink("other.hive", hive_.c_str()), 0);
    ASSERT_EQ(symlink("machine.hive", other.c_str()), 0);
    EXPECT_EQ(WriteOther(), ERROR_CANTWRITE);
    EXPECT_TRUE(IsLink(hive_));
    EXPECT_TRUE(IsLink(other));
}

TEST_F(HiveWrite, TwoHivesLinkedToOneFileShareItsLockInABatch)
{
    const std::string folder = dir_.path().substr(dir_.path().rfind('/') + 1);
    const struct {
        const char* label;
        std::string link;  // what user.hive holds
        bool userFirst;
        bool hiveExists;
    } cases[] = {
        {"the same spelling, user first", "machine.hive", true, true},
        {"the same spelling, machine first", "machine.hive", false, true},
        {"through './', user first", "./machine.hive", true, true},
        {"through './', machine first", "./machine.hive", false, true},
        {"through '..', user first", "../" + folder + "/machine.hive", true, true},
        {"through '..', machine first", "../" + folder + "/machine.hive", false, true},
        {"an absolute link, user first, no file yet", hive_, true, false},
        {"an absolute link, machine first, no file yet", hive_, false, false},
    };
    const std::string user = dir_.path() + "/user.hive";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.hiveExists) WriteFile(hive_, damagedhives::kSound);
        ASSERT_EQ(symlink(c.link.c_str(), user.c_str()), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A writer that waited for a lock it holds itself would wait for ever: the alarm ends it.
            alarm(120);
            tdc::registry::HiveBatch batch;
            auto write = [](HKEY root, const char* name) {
                return RegWriteString(root, "SOFTWARE\\Linked", name, name) == ERROR_SUCCESS;
            };
            const bool written = c.userFirst ? write(HKEY_CURRENT_USER, "User") && write(HKEY_LOCAL_MACHINE, "Machine")
                                             : write(HKEY_LOCAL_MACHINE, "Machine") && write(HKEY_CURRENT_USER, "User");
            // Either name reads the batch's one tree before it is written.
            const bool seen = RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Linked", "User") == "User" &&
                              RegReadString(HKEY_CURRENT_USER, "SOFTWARE\\Linked", "Machine") == "Machine";
            _exit(!written ? 1 : !seen ? 2 : batch.Commit() != ERROR_SUCCESS ? 3 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            EXPECT_EQ(RegReadString(root, "SOFTWARE\\Linked", "User"), "User");
            EXPECT_EQ(RegReadString(root, "SOFTWARE\\Linked", "Machine"), "Machine");
        }
        if (c.hiveExists) {
            EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "SOFTWARE\\IVI", "IviStandardRootDir"), "/opt/ivi");
        }
        EXPECT_TRUE(IsLink(user));
        EXPECT_EQ(access((user + ".lock").c_str(), F_OK), -1) << "the lock is the target's";
        for (const std::string& file : {hive_, hive_ + ".lock", user}) std::remove(file.c_str());
    }
}

}  // namespace
