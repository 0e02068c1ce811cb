// What the registry tools say when the registry refuses a change: the reason in words a user can act
// on, then the registry's status number. One row per refusal, each met for real.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/tools/regcommand.h"
#include "platform/tools/regsvrcommand.h"
#include "platform/win32/registry.h"
#include "tests/platform/damagedhives.h"
#include "tests/platform/filesizelimit.h"
#include "tests/platform/groupmember.h"
#include "tests/platform/registrytestdir.h"

namespace {

// A file that cannot be opened reads as empty text, just as an empty file does, so a caller cannot
// tell the two apart.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How the registry folder is spoilt before the command runs.
enum class Spoil {
    Nothing,
    DamagedHiveOnAFullDisk,  // no backup of the damaged machine hive can be written
    HiveIsAFolder,           // the machine hive exists but cannot be read
};

TEST(RegToolRefusals, SayWhyInWordsAndThenTheStatus)
{
    // One character more than the 255 that a key name may have, so the row sits right at the
    // limit.
    const std::string longName(256, 'k');
    // Likewise one more than the 16383 characters allowed to a value name.
    const std::string longValueName(16384, 'v');
    // The quotation is left open: a row adds the rest of its path and nameRule closes it. For the
    // empty name, the backslash that ends this text and the one that starts "\Tavrolen" give the
    // doubled backslash of the key as typed. The message spells HKLM out in full.
    const std::string badName = "Invalid key name \"HKEY_LOCAL_MACHINE\\SOFTWARE\\";
    const std::string nameRule = "\": each name between backslashes has 1 to 255 characters, and a key lies at most "
                                 "512 levels deep (error 87).\n";
    const struct {
        const char* label;
        Spoil spoil;
        std::vector<std::string> args;
        std::string says;  // the output's last line; <hive> and <folder> stand for themselves
    } cases[] = {
        {"an empty name between backslashes", Spoil::Nothing, {"add", "HKLM\\SOFTWARE\\\\Tavrolen"},
         "ERROR: " + badName + "\\Tavrolen" + nameRule},
        {"a name of 256 characters", Spoil::Nothing, {"add", "HKLM\\SOFTWARE\\" + longName},
         "ERROR: " + badName + longName + nameRule},
        {"a value name of 16384 characters", Spoil::Nothing, {"add", "HKLM\\SOFTWARE", "/v", longValueName, "/d", "x"},
         "ERROR: Invalid value name: a value name has at most 16383 characters (error 87).\n"},
        {"no backup of a damaged hive", Spoil::DamagedHiveOnAFullDisk, {"add", "HKLM\\SOFTWARE", "/v", "N", "/d", "x"},
         "ERROR: <hive> is damaged, and no backup of its text could be made beside it (File too large), so the hive "
         "was left as it was: free some space in <folder>, or raise the file size limit (ulimit -f) (error 1016).\n"},
        {"a hive that cannot be read", Spoil::HiveIsAFolder, {"add", "HKLM\\SOFTWARE", "/v", "N", "/d", "x"},
         "ERROR: The hive file <hive> exists but cannot be read (Is a directory), so it was not written over: move the "
         "folder away; the next write makes the hive anew (error 1012).\n"},
    };
    // Each row has a registry folder of its own, so a hive spoilt for one row cannot reach the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempRegistryDir registry;
        const std::string hive = registry.path() + "/machine.hive";
        std::ostringstream out, err;
        int status = 0;
        if (c.spoil == Spoil::DamagedHiveOnAFullDisk) {
            // The temporary stream is closed at the end of this statement, so the damaged hive is
            // complete on disk before the size limit below is set up. Set up earlier, the limit
            // could cut this text short as well.
            std::ofstream(hive, std::ios::binary) << damagedhives::kSound << "stray\n";
            FileSizeLimit full(16);
            status = RunRegCommand(c.args, out, err);
        } else {
            if (c.spoil == Spoil::HiveIsAFolder) {
                // A folder in the hive's place cannot be read as a file even by root, whereas a
                // file without read permission would still open for root. The row therefore holds
                // whoever runs the test.
                ASSERT_EQ(mkdir(hive.c_str(), 0755), 0);
            }
            status = RunRegCommand(c.args, out, err);
        }
        std::string says = c.says;
        // Only the first occurrence of each mark is replaced, which is enough here because no
        // row's text uses a mark twice.
        for (const auto& [mark, text] : {std::pair{"<hive>", hive}, std::pair{"<folder>", registry.path()}})
            if (size_t at = says.find(mark); at != std::string::npos) says.replace(at, std::strlen(mark), text);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out.str(), "");
        const std::string said = err.str();
        // Must come before the subtraction below: the sizes are unsigned, so output shorter than
        // the expected text would wrap round to a huge offset and make substr throw.
        ASSERT_GE(said.size(), says.size()) << said;
        EXPECT_EQ(said.substr(said.size() - says.size()), says) << said;
        // The first "ERROR:" must be the one that opens the expected last line. Other text, such
        // as a warning of damage, may come before it, but not a second error.
        EXPECT_EQ(said.find("ERROR:"), said.size() - says.size()) << "one error, on the last line: " << said;
    }
}

// Users who are not root, one of the hive's group and one outside it, change a registry that root
// laid out: each refusal names what refuses that user (the file, its owner and mode), the cause and
// the fix, with the path, alike from both tools.
TEST(RegToolRefusals, SayWhatRefusesAUserWhoIsNotRootAndWhatToDo)
{
    // Giving files to other owners and then acting as another user both take root's rights.
    if (geteuid() != 0) GTEST_SKIP() << groupmember::kNeedsRoot;
    using groupmember::kGroup;
    using groupmember::kMember;
    using groupmember::kOtherMember;
    using groupmember::kOutsider;
    // How root lays the registry folder out, and how the user then spoils it.
    struct Files {
        // Paths only: a row's lay creates just those files that it needs, and the ones left out,
        // often the lock file, do not exist when the command starts.
        std::string folder, hive, lock, user;
    };
    using Lay = std::function<bool(const Files&)>;
    // Sets the mode by chmod rather than leaving it to creation, where the umask would take bits
    // away. If the file could not be created, chown fails on the missing path and the result is
    // false.
    auto file = [](const std::string& path, uid_t owner, gid_t group, mode_t mode, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
        return chown(path.c_str(), owner, group) == 0 && chmod(path.c_str(), mode) == 0;
    };
    // The folder stays root's in every layout; only its group and mode decide whether a member may
    // make files in it.
    auto folder = [](const std::string& path, gid_t group, mode_t mode) {
        return chown(path.c_str(), 0, group) == 0 && chmod(path.c_str(), mode) == 0;
    };
    // Filled in two stages: <g> and <m> by the rows that use it, <folder> and <hive> only when the
    // command runs, because each run has a new temporary folder.
    const std::string needsRoot = "Access is denied: <folder> refuses this user (it belongs to user 0 and group "
                                  "<g>, mode <m>): the machine's hive <hive> (HKLM, and HKCR's classes) needs root: run "
                                  "the command as root (or with sudo), or set TAVROLENDC_REGISTRY_DIR to a folder of "
                                  "your own";
    // Replaces every occurrence, searching from the start each time, so the new text must not
    // contain the mark itself or the loop would not end.
    auto replaced = [](std::string text, const char* mark, const std::string& by) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, std::strlen(mark), by);
        return text;
    };
    // <owner> takes the whole phrase up to the mode, as in "0 and group 4332", not the user's
    // number alone.
    const std::string lockRefuses =
        "Access is denied by the hive's lock file: <lock> refuses this user (Permission denied; it belongs to user "
        "<owner>, mode <lockmode>), and no write changes a lock file that it did not make: remove it (rm <lock>), or "
        "have its owner or root do so; the next write makes it anew, open to those who may write <hive>";
    const struct {
        const char* label;
        // Runs as root before the change of user; a false result ends the test, since the refusal
        // would then have another cause than the one expected.
        Lay lay;
        uid_t user;
        bool userHive;  // the change is to the user's hive (HKCU; DllInstall "user")
        // The Win32 code behind the refusal. Both tools' expected endings are derived from it:
        // tdc_reg prints it in decimal, tdc_regsvr as an HRESULT.
        DWORD status;
        std::string why;
        std::function<void(const Files&)> plant = nullptr;  // done by the user before the change
    } cases[] = {
        {"the machine's hive, by a user of no group",
         [&](const Files& f) { return folder(f.folder, 0, 0755) && file(f.hive, 0, 0, 0644, damagedhives::kSound); },
         kOutsider, false, ERROR_ACCESS_DENIED, replaced(replaced(needsRoot, "<g>", "0"), "<m>", "0755")},
        {"the machine's hive, by a member whom neither it nor its folder admits",
         [&](const Files& f) {
             // The group has read permission on both folder and hive but write permission on
             // neither, so the member can read the registry and yet needs root to change it.
             return folder(f.folder, kGroup, 0755) && file(f.hive, 0, kGroup, 0644, damagedhives::kSound);
         },
         kMember, false, ERROR_ACCESS_DENIED, replaced(replaced(needsRoot, "<g>", "4332"), "<m>", "0755")},
        {"a lock file that an older writer made, which refuses a member",
         [&](const Files& f) {
             // Folder and hive both let the group write. Only the lock file's mode 0644, which
             // gives the group no more than reading, stands in the way, so the message must name
             // that file.
             return folder(f.folder, kGroup, 0775) && file(f.hive, 0, kGroup, 0664, damagedhives::kSound) &&
                    file(f.lock, 0, kGroup, 0644, "");
         },
         kMember, false, ERROR_ACCESS_DENIED,
         replaced(replaced(lockRefuses, "<owner>", "0 and group 4332"), "<lockmode>", "0644")},
        {"a lock file of another member, in a sticky folder",
         [&](const Files& f) {
             // In 03775 the leading 3 is the set-group-ID bit and the sticky bit. The sticky bit
             // keeps a member from removing another member's file although the group may write the
             // folder, and mode 0600 keeps this member from opening it.
             return folder(f.folder, kGroup, 03775) && file(f.hive, 0, kGroup, 0664, damagedhives::kSound) &&
                    file(f.lock, kOtherMember, kOtherMember, 0600, "");
         },
         kMember, false, ERROR_ACCESS_DENIED,
         replaced(replaced(lockRefuses, "<owner>", "4333 and group 4333"), "<lockmode>", "0600")},
        {"the folder refuses a member whom the hive admits",
         [&](const Files& f) {
             // Hive and lock file both admit the group, but the folder belongs to group 0 with
             // mode 0755, so the member can create nothing in it. That separates this refusal from
             // the one that asks for root.
             return folder(f.folder, 0, 0755) && file(f.hive, 0, kGroup, 0664, damagedhives::kSound) &&
                    file(f.lock, 0, kGroup, 0660, "");
         },
         kMember, false, ERROR_ACCESS_DENIED,
         "Access is denied by the hive's folder: <folder> refuses this user (Permission denied): <hive> admits this "
         "user, but a write replaces it with a new file and keeps a lock file beside it, which its folder must allow: "
         "give the folder the hive's group and let that group write it (chgrp, chmod g+w), or write as root"},
        {"a hive that the member may not read",
         [&](const Files& f) {
             // Mode 0600 shuts the group out of reading while the folder would allow a write. The
             // read has to fail first, or a hive that could not be read would be replaced by a new
             // one.
             return folder(f.folder, kGroup, 0775) && file(f.hive, 0, kGroup, 0600, damagedhives::kSound);
         },
         kMember, false, ERROR_CANTREAD,
         "The hive file <hive> exists but cannot be read (Permission denied), so it was not written over: <hive> "
         "refuses this user (it belongs to user 0 and group 4332, mode 0600): let this user read it (chmod a+r "
         "<hive>), or read as a user who may"},
        {"the user's own hive, in a folder that root made for it",
         [&](const Files& f) { return folder(f.folder, 0, 0755) && file(f.user, 0, 0, 0644, damagedhives::kSound); },
         kOutsider, true, ERROR_ACCESS_DENIED,
         "Access is denied: <folder> refuses this user (it belongs to user 0 and group 0, mode 0755), so <user> "
         "cannot be written: have root give it to this user (chown <uid> <folder>), or set TAVROLENDC_REGISTRY_DIR "
         "to a folder of your own"},
        {"the user's own hive, in a folder that root made for it, by a member",
         [&](const Files& f) { return folder(f.folder, 0, 0755) && file(f.user, 0, 0, 0644, damagedhives::kSound); },
         kMember, true, ERROR_ACCESS_DENIED,
         "Access is denied: <folder> refuses this user (it belongs to user 0 and group 0, mode 0755), so <user> "
         "cannot be written: have root give it to this user (chown <uid> <folder>), or set TAVROLENDC_REGISTRY_DIR "
         "to a folder of your own"},
        {"every temporary name taken",
         [&](const Files& f) {
             // Folder and hive admit the member and there is no lock file to refuse him, so the
             // names planted below are the only obstacle.
             return folder(f.folder, kGroup, 0775) && file(f.hive, 0, kGroup, 0664, damagedhives::kSound);
         },
         kMember, false, ERROR_CANTWRITE,
         "The new text of <hive> could not be written (every name this writer may give its folder, <hive>.tmp.<pid>.1 "
         "to <hive>.tmp.<pid>.100, is taken by a file that it did not make), so the hive was left as it was: remove "
         "them (rm -r <hive>.tmp.<pid>.*), and try again",
         [](const Files& f) {
             // The names hold the process id, so they have to be made by the process that runs the
             // command; made while root lays out the folder, they could carry another id. Numbers
             // 1 to 100 are the whole range that the message gives.
             for (int n = 1; n <= 100; ++n)
                 std::ofstream(f.hive + ".tmp." + std::to_string(getpid()) + "." + std::to_string(n)).flush();
         }},
        {"every backup name taken, the hive damaged",
         [&](const Files& f) {
             // The stray line is put after the sound text, so the file still begins with kSound
             // and the check at the end of the loop holds for this row too.
             return folder(f.folder, kGroup, 0775) &&
                    file(f.hive, 0, kGroup, 0664, damagedhives::kSound + "stray\n");
         },
         kMember, false, ERROR_REGISTRY_IO_FAILED,
         "<hive> is damaged, and no backup of its text could be made beside it (every name from .damaged.1 to "
         ".damaged.10000 is taken), so the hive was left as it was: move old backups away",
         [](const Files& f) {
             // Takes each name from .damaged.1 to .damaged.10000. With one number left free, a
             // backup could be made and the hive would be written again.
             for (int n = 1; n <= 10000; ++n) std::ofstream(f.hive + ".damaged." + std::to_string(n)).flush();
         }},
    };
    using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
    // Every row runs through both tools, since the cause and the advice must read alike in each;
    // only the wording around them and the exit status differ, 1 for tdc_reg and 5 for tdc_regsvr.
    const struct {
        const char* tool;
        Command run;
        std::vector<std::string> machineArgs, userArgs;
        int status;
    } tools[] = {
        {"tdc_reg", RunRegCommand, {"add", "HKLM\\SOFTWARE\\IVI", "/v", "N", "/d", "x"},
         {"add", "HKCU\\Software\\IVI", "/v", "N", "/d", "x"}, 1},
        {"tdc_regsvr", RunRegSvrCommand, {TDC_GADGET_SERVER}, {"/n", "/i:user", TDC_GADGET_SERVER}, 5},
    };
    for (const auto& c : cases) {
        for (const auto& t : tools) {
            SCOPED_TRACE(std::string(c.label) + ", " + t.tool);
            TempRegistryDir registry;
            const Files f{registry.path(), registry.path() + "/machine.hive", registry.path() + "/machine.hive.lock",
                          registry.path() + "/user.hive"};
            ASSERT_TRUE(c.lay(f));
            // The callback reports through its return value and through said, which the outcome
            // brings back, and makes no gtest checks itself. An empty said means that the message
            // matched.
            const groupmember::Outcome run = groupmember::RunAs(c.user, c.user != kOutsider, [&](std::string& said) {
                if (c.plant) c.plant(f);
                std::ostringstream out, err;
                const int status = t.run(c.userHive ? t.userArgs : t.machineArgs, out, err);
                std::string why = c.why;
                // Done here and not in the table because <uid> and <pid> must be those of the user
                // and process that run the command.
                for (const auto& [mark, text] :
                     {std::pair{"<lock>", f.lock}, std::pair{"<hive>", f.hive}, std::pair{"<folder>", f.folder},
                      std::pair{"<user>", f.user}, std::pair{"<uid>", std::to_string(getuid())},
                      std::pair{"<pid>", std::to_string(getpid())}})
                    why = replaced(why, mark, text);
                char hex[16];
                // For example ERROR_ACCESS_DENIED, which is 5, becomes 0x80070005. The text takes
                // ten characters and the closing zero, so it fits the buffer.
                std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(HRESULT_FROM_WIN32(c.status)));
                const std::string says = std::string(t.tool) == "tdc_reg"
                                             ? "ERROR: " + why + " (error " + std::to_string(c.status) + ").\n"
                                             : "Return code was: " + std::string(hex) + ". " + why + ".\n";
                said = err.str();
                // The length is tested first so that the unsigned subtraction cannot wrap. On a
                // mismatch both texts are passed back, to be shown by the check on run.said.
                if (said.size() < says.size() || said.substr(said.size() - says.size()) != says)
                    said = "said:\n" + said + "\nnot:\n" + says;
                else said.clear();
                return status;
            });
            EXPECT_EQ(run.status, t.status);
            EXPECT_EQ(run.said, "");
            // rfind with position 0 tests for a prefix. Equality would be wrong for the damaged
            // hive, which has a stray line after the sound text.
            EXPECT_EQ(ReadFile(c.userHive ? f.user : f.hive).rfind(damagedhives::kSound, 0), 0u)
                << "the hive is left as it was";
        }
    }
}

// Root on a read-only file system is told so, not to run as root.
TEST(RegToolRefusals, SayThatAFileSystemIsReadOnly)
{
    if (geteuid() != 0) GTEST_SKIP() << "a read-only mount of its own needs root";
    TempRegistryDir registry;
    // A mount of its own, seen by the child alone.
    auto ownMounts = [] {
        // A new mount namespace starts with copies of the parent's mounts, which may still pass
        // changes on to one another. Making them all private keeps the read-only mount below from
        // appearing outside the child.
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    };
    const groupmember::Outcome run = groupmember::RunInChild(ownMounts, [&](std::string& said) {
        // The empty tmpfs covers the registry folder and is read-only from the start. A read-only
        // file system refuses root too, whereas permission bits would not.
        if (mount("tdc-readonly", registry.path().c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
            // Whether the mount works is known only inside the callback, while the skip has to be
            // made in the test's own body, so this word carries the news there.
            said = "skip";
            return 0;
        }
        std::ostringstream out, err;
        const int status = RunRegCommand({"add", "HKLM\\SOFTWARE\\IVI", "/v", "N", "/d", "x"}, out, err);
        said = err.str();
        return status;
    });
    if (run.said == "skip") GTEST_SKIP() << "no read-only mount could be made";
    EXPECT_EQ(run.status, 1);
    // The whole error output is compared, so advice to run as root, or any warning before the
    // error, would fail the test.
    EXPECT_EQ(run.said, "ERROR: Access is denied: " + registry.path() + " is on a read-only file system, so " +
                            registry.path() + "/machine.hive cannot be written: mount it read-write, or set "
                            "TAVROLENDC_REGISTRY_DIR to a folder on a writable one (error 5).\n");
}

}  // namespace
