// What the registry tools say when the registry refuses a change: the reason in words a user can act
// on, then the registry's status number. One row per refusal, each met for real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tools/regcommand.h"
#include "platform/tools/regsvrcommand.h"
#include "tests/platform/damagedhives.h"
#include "tests/platform/filesizelimit.h"
#include "tests/platform/groupmember.h"
#include "tests/platform/registrytestdir.h"
#include "tests/platform/unwritablefolder.h"

namespace {

// How the registry folder is spoilt before the command runs.
enum class Spoil {
    Nothing,
    DamagedHiveOnAFullDisk,  // no backup of the damaged machine hive can be written
    HiveIsAFolder,           // the machine hive exists but cannot be read
    FolderNotWritable,       // as for a user who is not root: the hives' folder refuses new files
};

TEST(RegToolRefusals, SayWhyInWordsAndThenTheStatus)
{
    const std::string longName(256, 'k');
    const std::string longValueName(16384, 'v');
    const std::string badName = "Invalid key name \"HKEY_LOCAL_MACHINE\\SOFTWARE\\";
    const std::string nameRule = "\": each name between backslashes has 1 to 255 characters, and a key lies at most "
                                 "512 levels deep (error 87).\n";
    const std::string machineNeedsRoot = "ERROR: Access is denied: the machine's hive (HKLM, and HKCR's classes) needs "
                                         "root: run tdc_reg as root (or with sudo), or set TAVROLENDC_REGISTRY_DIR to a "
                                         "folder of your own (error 5).\n";
    const struct {
        const char* label;
        Spoil spoil;
        std::vector<std::string> args;
        std::string says;  // the output's last line
    } cases[] = {
        {"an empty name between backslashes", Spoil::Nothing, {"add", "HKLM\\SOFTWARE\\\\Tavrolen"},
         "ERROR: " + badName + "\\Tavrolen" + nameRule},
        {"a name of 256 characters", Spoil::Nothing, {"add", "HKLM\\SOFTWARE\\" + longName},
         "ERROR: " + badName + longName + nameRule},
        {"a value name of 16384 characters", Spoil::Nothing, {"add", "HKLM\\SOFTWARE", "/v", longValueName, "/d", "x"},
         "ERROR: Invalid value name: a value name has at most 16383 characters (error 87).\n"},
        {"no backup of a damaged hive", Spoil::DamagedHiveOnAFullDisk, {"add", "HKLM\\SOFTWARE", "/v", "N", "/d", "x"},
         "ERROR: The hive is damaged (the warnings above name its lines) and no backup of its text could be made "
         "beside it, so it was left as it was: free some space, or allow writing, in the hive's folder (error "
         "1016).\n"},
        {"a hive that cannot be read", Spoil::HiveIsAFolder, {"add", "HKLM\\SOFTWARE", "/v", "N", "/d", "x"},
         "ERROR: The hive file exists but cannot be read, so it was not written over: check what it is and its "
         "permissions (error 1012).\n"},
        {"the machine's hive, written", Spoil::FolderNotWritable, {"add", "HKLM\\SOFTWARE", "/v", "N", "/d", "x"},
         machineNeedsRoot},
        {"the machine's hive, deleted from", Spoil::FolderNotWritable, {"delete", "HKLM\\SOFTWARE\\Tavrolen"},
         machineNeedsRoot},
        {"the classes", Spoil::FolderNotWritable, {"add", "HKCR\\Tavrolen.Thing"}, machineNeedsRoot},
        {"the user's hive", Spoil::FolderNotWritable, {"add", "HKCU\\Software\\Tavrolen"},
         "ERROR: Access is denied: this user may not write the user's hive file or its folder (error 5).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempRegistryDir registry;
        const std::string hive = registry.path() + "/machine.hive";
        std::ostringstream out, err;
        int status = 0;
        if (c.spoil == Spoil::DamagedHiveOnAFullDisk) {
            std::ofstream(hive, std::ios::binary) << damagedhives::kSound << "stray\n";
            FileSizeLimit full(16);
            status = RunRegCommand(c.args, out, err);
        } else {
            if (c.spoil == Spoil::HiveIsAFolder) {
                ASSERT_EQ(mkdir(hive.c_str(), 0755), 0);
            }
            if (c.spoil == Spoil::FolderNotWritable) {
                const std::string folder = UnwritableFolder(registry.path());
                if (folder.empty()) {
                    GTEST_SKIP() << "no folder refuses this process new files";
                }
                setenv("TAVROLENDC_REGISTRY_DIR", folder.c_str(), 1);  // registry's end puts the old one back
            }
            status = RunRegCommand(c.args, out, err);
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out.str(), "");
        const std::string said = err.str();
        ASSERT_GE(said.size(), c.says.size()) << said;
        EXPECT_EQ(said.substr(said.size() - c.says.size()), c.says) << said;
        EXPECT_EQ(said.find("ERROR:"), said.size() - c.says.size()) << "one error, on the last line: " << said;
    }
}

// A user who is not root writes the machine hive of a registry folder that root owns: the words
// name what refuses this user, the one thing to change.
TEST(RegToolRefusals, SayWhatRefusesAUserWhoIsNotRoot)
{
    if (geteuid() != 0) GTEST_SKIP() << groupmember::kNeedsRoot;
    using groupmember::kGroup;
    const struct {
        const char* label;
        gid_t folderGroup;
        mode_t folderMode;
        gid_t hiveGroup;  // the lock file's too
        mode_t hiveMode;
        mode_t lockMode;  // 0: no lock file yet
        std::string why;  // <lock>, <hive>, <folder> and <tool> stand for themselves
    } cases[] = {
        {"the lock file refuses a member whom the hive and its folder admit", kGroup, 0775, kGroup, 0664, 0644,
         "Access is denied by the hive's lock file: <lock> refuses this user (Permission denied): a writer of "
         "<hive> must open its lock file for writing, so give the lock file that hive's mode, owner and group (the "
         "next write by root or by the hive's owner does so)"},
        {"a user whom neither the hive nor its folder admits", 0, 0755, 0, 0644, 0644,
         "Access is denied: the machine's hive (HKLM, and HKCR's classes) needs root: run <tool> as root (or with "
         "sudo), or set TAVROLENDC_REGISTRY_DIR to a folder of your own"},
        {"the folder refuses a member whom the hive admits", 0, 0755, kGroup, 0664, 0664,
         "Access is denied by the hive's folder: <folder> refuses this user (Permission denied): <hive> admits this "
         "user, but a write replaces it with a new file and keeps a lock file beside it, which its folder must "
         "allow: give the folder the hive's group and let that group write it (chgrp, chmod g+w), or write as root"},
        {"the folder refuses a member whom the hive admits, before any lock file", 0, 0755, kGroup, 0664, 0,
         "Access is denied by the hive's folder: <folder> refuses this user (Permission denied): <hive> admits this "
         "user, but a write replaces it with a new file and keeps a lock file beside it, which its folder must "
         "allow: give the folder the hive's group and let that group write it (chgrp, chmod g+w), or write as root"},
    };
    using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
    const struct {
        const char* tool;
        Command run;
        std::vector<std::string> args;
        int status;
        std::string before, after;  // around the words
    } tools[] = {
        {"tdc_reg", RunRegCommand, {"add", "HKLM\\SOFTWARE\\IVI", "/v", "N", "/d", "x"}, 1, "ERROR: ",
         " (error 5).\n"},
        {"tdc_regsvr", RunRegSvrCommand, {TDC_GADGET_SERVER}, 5, "Return code was: 0x80070005. ", ".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempRegistryDir registry;
        const std::string hive = registry.path() + "/machine.hive";
        const std::string lock = hive + ".lock";
        std::ofstream(hive, std::ios::binary) << damagedhives::kSound;
        ASSERT_EQ(chown(hive.c_str(), 0, c.hiveGroup), 0);
        ASSERT_EQ(chmod(hive.c_str(), c.hiveMode), 0);
        if (c.lockMode != 0) {
            std::ofstream(lock, std::ios::binary).flush();
            ASSERT_EQ(chown(lock.c_str(), 0, c.hiveGroup), 0);
            ASSERT_EQ(chmod(lock.c_str(), c.lockMode), 0);
        }
        ASSERT_EQ(chown(registry.path().c_str(), 0, c.folderGroup), 0);
        ASSERT_EQ(chmod(registry.path().c_str(), c.folderMode), 0);
        for (const auto& t : tools) {
            SCOPED_TRACE(t.tool);
            std::string why = c.why;
            for (const auto& [mark, text] : {std::pair{"<lock>", lock}, std::pair{"<hive>", hive},
                                             std::pair{"<folder>", registry.path()},
                                             std::pair{"<tool>", std::string(t.tool)}})
                if (size_t at = why.find(mark); at != std::string::npos) why.replace(at, std::strlen(mark), text);
            const std::string says = t.before + why + t.after;
            const groupmember::Outcome member = groupmember::RunAsMember([&t](std::string& said) {
                std::ostringstream out, err;
                const int status = t.run(t.args, out, err);
                said = out.str() + err.str();
                return status;
            });
            EXPECT_EQ(member.status, t.status) << member.said;
            ASSERT_GE(member.said.size(), says.size()) << member.said;
            EXPECT_EQ(member.said.substr(member.said.size() - says.size()), says) << member.said;
        }
        std::ifstream in(hive, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  damagedhives::kSound);
    }
}

}  // namespace
