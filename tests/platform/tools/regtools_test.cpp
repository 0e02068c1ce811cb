// The two tools, run as programs against a temporary registry: a server library registered per
// machine and per user and unregistered again, and registry values written, read and deleted.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/atl/comptr.h"
#include "platform/com/classtable.h"
#include "platform/tools/regcommand.h"
#include "platform/tools/regsvrcommand.h"
#include "platform/win32/registry.h"
#include "tests/platform/atl/testinterfaces.h"
#include "tests/platform/damagedhives.h"
#include "tests/platform/registrydump.h"
#include "tests/platform/registrytestdir.h"
#include "tests/runcommand.h"

namespace {

using Outcome = CommandRun;

// Runs a tool with the test's registry (the environment is inherited); its output holds stdout and
// stderr together.
Outcome RunTool(const std::string& tool, const std::string& args) { return RunCommand("'" + tool + "' " + args + " 2>&1"); }

// Put between single quotes in the command lines below, so the path itself must not contain one.
const std::string kServer = TDC_GADGET_SERVER;
// Relative to a hive's root, so the same path serves for the machine's hive and the user's. The
// GUID in it must stay the same as kGadget's.
const std::string kGadgetKey = "SOFTWARE\\Classes\\CLSID\\{8E0A1B2D-3D4E-4F50-9162-738495A6B7C8}";
const CLSID kGadget = GuidFromString("{8E0A1B2D-3D4E-4F50-9162-738495A6B7C8}");

TEST(RegSvrTool, RegistersAServerPerMachineSoThatAnyProcessCreatesIt)
{
    TempRegistryDir registry;
    Outcome run = RunTool(TDC_REGSVR_TOOL, "'" + kServer + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "DllRegisterServer in " + kServer + " succeeded.\n");
    // The key's default value must be the server's path as a string; the path is what lets another
    // process load the library later.
    EXPECT_NE(testregistry::Dump(tdc::registry::MachineHive(), kGadgetKey).find("InprocServer32\n  @ = s:" + kServer),
              std::string::npos);

    // This process has not loaded the server: creation goes through CurVer, the CLSID and dlopen.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Test.Gadget", &clsid), S_OK);
    EXPECT_EQ(clsid, kGadget);
    CComPtr<IBar> bar;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IBar), reinterpret_cast<void**>(&bar)), S_OK);
    EXPECT_EQ(bar->Bar(), 17);

    // /s keeps the success message back, hence the empty output below; the exit status still tells
    // whether it worked.
    run = RunTool(TDC_REGSVR_TOOL, "/u /s '" + kServer + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    // An empty dump means that the key itself is gone, not just its values.
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), kGadgetKey), "");
}

TEST(RegSvrTool, InstallsForTheCurrentUserAlone)
{
    TempRegistryDir registry;
    // With /n the tool leaves DllRegisterServer out and calls only DllInstall, passing on the text
    // after /i:. The single success line shows that nothing else was called.
    Outcome run = RunTool(TDC_REGSVR_TOOL, "/n /i:user '" + kServer + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "DllInstall in " + kServer + " succeeded.\n");
    EXPECT_NE(testregistry::Dump(tdc::registry::UserHive(), kGadgetKey), "");
    // The per-user install must leave the machine's hive alone, which an ordinary user may not be
    // able to write.
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), kGadgetKey), "");
    // The same flags with dashes and in capitals: both spellings have to be understood, and the
    // argument USER has to work like user.
    run = RunTool(TDC_REGSVR_TOOL, "-U -N -I:USER '" + kServer + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(testregistry::Dump(tdc::registry::UserHive(), kGadgetKey), "");
}

TEST(RegSvrTool, ReportsWhatWentWrong)
{
    TempRegistryDir registry;
    const struct {
        std::vector<std::string> args;
        // 1 stands for a command line that makes no sense, 3 for a library that could not be
        // loaded.
        int status;
        const char* says;
    } cases[] = {
        {{}, 1, "Usage"},
        {{"-x", kServer}, 1, "Unrecognized flag: -x"},
        {{"/n", kServer}, 1, "/n needs /i"},
        {{registry.path() + "/none.so"}, 3, "failed to load"},
        {{"/s", "/i:user", "/n", TDC_REG_TOOL}, 3, "failed to load"},  // a program, not a library
    };
    for (const auto& c : cases) {
        // Run inside this process, so that the two streams can be checked apart: errors belong on
        // the error stream and nothing on the other.
        std::ostringstream out, err;
        EXPECT_EQ(RunRegSvrCommand(c.args, out, err), c.status);
        // This holds for the row with /s as well: the flag silences success, not errors.
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

// A failing registration prints its HRESULT and what it means, for the hive it was writing.
TEST(RegSvrTool, SaysWhyARegistrationFailed)
{
    TempRegistryDir registry;
    // An ordinary file where a parent folder is needed makes creating "file/below" fail with "Not
    // a directory". That stops root too, so the test does not depend on who runs it.
    const std::string file = registry.path() + "/file";
    std::fclose(std::fopen(file.c_str(), "w"));
    // What refuses a user who is not root is told by the refusal tests, run as such users.
    const struct {
        const char* label;
        std::string folder;  // the registry's
        std::string args;
        // The code in the row is an HRESULT made from a Win32 error: the low part, 0x3F5, is 1013,
        // ERROR_CANTWRITE.
        std::string says;  // the output's last line
    } cases[] = {
        {"the registry's folder cannot be made", file + "/below", "'" + kServer + "'",
         "The call to DllRegisterServer in " + kServer + " failed. Return code was: 0x800703F5. The folder " + file +
             "/below could not be made (Not a directory), so the hive was left as it was: a file stands where a "
             "folder must be: move it away, or set TAVROLENDC_REGISTRY_DIR to another folder.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.folder.empty()) {
            ADD_FAILURE() << "no folder refuses this process new files";
            continue;
        }
        setenv("TAVROLENDC_REGISTRY_DIR", c.folder.c_str(), 1);  // registry's end puts its own back
        const Outcome run = RunTool(TDC_REGSVR_TOOL, c.args);
        EXPECT_EQ(run.status, 5);
        // Guards the unsigned subtraction below against output that is shorter than the expected
        // line.
        ASSERT_GE(run.output.size(), c.says.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - c.says.size()), c.says) << run.output;
        // The first "The call" must open the last line, so the failure is reported once and
        // whatever precedes it is no second report.
        EXPECT_EQ(run.output.find("The call"), run.output.size() - c.says.size()) << run.output;
    }
}

TEST(Tools, PrintTheirUsageWhenAskedForHelpAndDoNothingElse)
{
    TempRegistryDir registry;
    // Help must win wherever it stands, even after a server's path or a complete key to add. '/?'
    // is quoted because the shell would otherwise treat the question mark as a file name pattern.
    const struct {
        const char* tool;
        std::string args;
        const char* usage;
    } cases[] = {
        {TDC_REGSVR_TOOL, "--help", "Usage: tdc_regsvr [/u]"},
        {TDC_REGSVR_TOOL, "-h", "Usage: tdc_regsvr [/u]"},
        {TDC_REGSVR_TOOL, "'/?'", "Usage: tdc_regsvr [/u]"},
        {TDC_REGSVR_TOOL, "'" + kServer + "' -h", "Usage: tdc_regsvr [/u]"},
        {TDC_REGSVR_TOOL, "/u /s '/?' '" + kServer + "'", "Usage: tdc_regsvr [/u]"},
        {TDC_REG_TOOL, "--help", "Usage:\n  tdc_reg query"},
        {TDC_REG_TOOL, "-h", "Usage:\n  tdc_reg query"},
        {TDC_REG_TOOL, "'/?'", "Usage:\n  tdc_reg query"},
        {TDC_REG_TOOL, "query --help", "Usage:\n  tdc_reg query"},
        {TDC_REG_TOOL, "add 'HKLM\\A' -h", "Usage:\n  tdc_reg query"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        Outcome run = RunTool(c.tool, c.args);
        EXPECT_EQ(run.status, 0);
        // Usage has to be the first thing printed: rfind at position 0 matches only at the start.
        EXPECT_EQ(run.output.rfind(c.usage, 0), 0u) << run.output;
        EXPECT_NE(run.output.find("--help | -h | /?"), std::string::npos) << run.output;
    }
    // An empty key path dumps the whole hive. The rows that name the server or HKLM\A would have
    // left something here if the tool had acted before it noticed the request for help.
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), ""), "") << "nothing was registered or written";
}

// A missing file gives empty text, so a backup that was not made shows up as a difference from the
// expected text.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each case goes through three stages: queries on the damaged hive, a first write that backs it up
// and rewrites it, and a second round of damage that must not touch the first backup.
TEST(RegTool, TellsOfDamageByFileAndLineAndLosesNothingReadable)
{
    for (const damagedhives::Case& c : damagedhives::Cases()) {
        SCOPED_TRACE(c.label);
        TempRegistryDir registry;
        const std::string hive = registry.path() + "/machine.hive";
        // Written straight to the file, past the registry code, so that the damage reaches the
        // reader byte for byte.
        std::ofstream(hive, std::ios::binary | std::ios::trunc) << c.text;
        std::string warnings;
        // One line for each message, in the case's order. A case with no messages leaves this
        // empty, and the prefix check below then holds for any output.
        for (const std::string& m : c.messages) warnings += "WARNING: " + hive + ", " + m + "\n";

        for (const auto& v : c.kept) {
            // The warnings are expected again at each query, because reading only reports damage
            // and leaves the file as it is; repair waits for the first write.
            Outcome run = RunTool(TDC_REG_TOOL, "query 'HKLM\\" + std::string(v.key) + "' /v " + v.name);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output.rfind(warnings, 0), 0u) << run.output;
            EXPECT_NE(run.output.find(std::string(v.name) + "    "), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(v.text), std::string::npos) << run.output;
        }
        Outcome run = RunTool(TDC_REG_TOOL, "add 'HKLM\\SOFTWARE\\New' /v Added /d yes");
        EXPECT_EQ(run.status, 0);
        // The table may hold sound hives too, for which no warning and no backup are expected.
        const bool damaged = !c.messages.empty();
        if (damaged) {
            EXPECT_EQ(run.output, warnings + "WARNING: " + hive + " is damaged (" + std::to_string(c.messages.size()) +
                                      (c.messages.size() == 1 ? " line" : " lines") + "): its text is kept in " +
                                      hive + ".damaged.1 and the hive is written again from what could be read.\n"
                                      "The operation completed successfully.\n");
            // The backup must equal the original text exactly, including the lines that could not
            // be read, since the rewritten hive no longer has them.
            EXPECT_EQ(FileText(hive + ".damaged.1"), c.text);
        } else {
            EXPECT_EQ(run.output, "The operation completed successfully.\n");
        }
        // Compares the complete set of values: all that was readable, plus the one just added, and
        // nothing more.
        EXPECT_EQ(testregistry::ValuePlaces(tdc::registry::MachineHive()),
                  damagedhives::Places(c.kept, {"SOFTWARE\\New: Added"}));

        // Damaged once more: the second text goes to a backup of its own.
        std::ofstream(hive, std::ios::binary | std::ios::app) << damagedhives::kSecondStrayLine;
        // Read back from the file because the layout of the rewritten hive is not known to the
        // test; the appending stream above is already closed, so the stray line is included.
        const std::string second = FileText(hive);
        // A case that began damaged has used .damaged.1, so its next backup is number 2; a sound
        // one makes its first backup only now.
        const std::string secondBackup = hive + ".damaged." + (damaged ? "2" : "1");
        run = RunTool(TDC_REG_TOOL, "add 'HKLM\\SOFTWARE\\New' /v Again /d yes");
        EXPECT_EQ(run.status, 0);
        // The space after the name keeps .damaged.1 from matching a longer number such as
        // .damaged.10.
        EXPECT_NE(run.output.find("its text is kept in " + secondBackup + " "), std::string::npos) << run.output;
        if (damaged) {
            EXPECT_EQ(FileText(hive + ".damaged.1"), c.text);
        }
        EXPECT_EQ(FileText(secondBackup), second);
        for (const auto& v : c.kept) {
            run = RunTool(TDC_REG_TOOL, "query 'HKLM\\" + std::string(v.key) + "' /v " + v.name);
            // Among the kept values, the one named Count is expected as a REG_DWORD and the others
            // as strings.
            const std::string type = std::string(v.name) == "Count" ? "REG_DWORD" : "REG_SZ";
            // Compared in full this time: after the rewrite the hive is sound again, so no warning
            // may come before the value.
            EXPECT_EQ(run.output, "\nHKEY_LOCAL_MACHINE\\" + std::string(v.key) + "\n    " + v.name + "    " + type +
                                      "    " + v.text + "\n\n");
        }
    }
}

// The registry tool in this process (its output is easier to hold against a table) and once as a
// program.
Outcome Reg(std::vector<std::string> args)
{
    // Standard output comes first and errors after it in the joined text, whatever order they were
    // written in; RunTool's output keeps the order of writing.
    std::ostringstream out, err;
    int status = RunRegCommand(args, out, err);
    return {status, out.str() + err.str()};
}

TEST(RegTool, SetsReadsAndDeletesValues)
{
    TempRegistryDir registry;
    Outcome run = RunTool(TDC_REG_TOOL, "add 'HKLM\\SOFTWARE\\IVI' /v IviStandardRootDir /d /opt/ivi /f");
    ASSERT_EQ(run.status, 0) << run.output;
    // Read through the registry functions in this process, which shows that a value written by
    // another process is seen here.
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, std::string_view("SOFTWARE\\IVI"), std::string_view("IviStandardRootDir")),
              "/opt/ivi");
    run = RunTool(TDC_REG_TOOL, "query 'HKLM\\SOFTWARE\\IVI' /v IviStandardRootDir");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\IVI\n    IviStandardRootDir    REG_SZ    /opt/ivi\n\n");

    // The root's name is accepted in small letters, and /ve sets the key's default value, which
    // the query shows as (Default).
    ASSERT_EQ(Reg({"add", "hkcu\\Software\\T", "/ve", "/d", "top"}).status, 0);
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\T", "/v", "Count", "/t", "REG_DWORD", "/d", "0x1F"}).status, 0);
    // For add, /s names the separator, so "a;b" becomes two strings, shown later as a\0b. For
    // query the same flag means to go into subkeys.
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\T", "/v", "List", "/t", "reg_multi_sz", "/d", "a;b", "/s", ";"}).status, 0);
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\T", "/v", "Raw", "/t", "REG_BINARY", "/d", "00ff"}).status, 0);
    // Without a value or data, add makes just the key. As it stays empty, the two queries below
    // print the same text with and without /s.
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\T\\Sub"}).status, 0);
    EXPECT_EQ(Reg({"query", "HKEY_CURRENT_USER\\Software\\T", "/s"}).output,
              "\nHKEY_CURRENT_USER\\Software\\T\n    (Default)    REG_SZ    top\n    Count    REG_DWORD    0x1f\n"
              "    List    REG_MULTI_SZ    a\\0b\n    Raw    REG_BINARY    00FF\n\nHKEY_CURRENT_USER\\Software\\T\\Sub\n\n");
    EXPECT_EQ(Reg({"query", "HKCU\\Software\\T"}).output,
              "\nHKEY_CURRENT_USER\\Software\\T\n    (Default)    REG_SZ    top\n    Count    REG_DWORD    0x1f\n"
              "    List    REG_MULTI_SZ    a\\0b\n    Raw    REG_BINARY    00FF\n\nHKEY_CURRENT_USER\\Software\\T\\Sub\n\n")
        << "without /s the subkeys are named only";

    ASSERT_EQ(Reg({"delete", "HKCU\\Software\\T", "/v", "Count", "/f"}).status, 0);
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\T", "Count"), std::nullopt);
    // /va removes all values but keeps the key and its subkeys, as the dump below shows; deleting
    // the key itself takes the whole subtree.
    ASSERT_EQ(Reg({"delete", "HKCU\\Software\\T", "/va"}).status, 0);
    EXPECT_EQ(testregistry::Dump(tdc::registry::UserHive(), "Software\\T"), "Software\\T\nSoftware\\T\\Sub\n");
    ASSERT_EQ(Reg({"delete", "HKCU\\Software\\T", "/f"}).status, 0);
    EXPECT_EQ(testregistry::Dump(tdc::registry::UserHive(), "Software\\T"), "");
}

TEST(RegTool, RefusesWhatItCannotDo)
{
    TempRegistryDir registry;
    // One wording serves for a missing key and for a missing value.
    const char* const notFound = "ERROR: The system was unable to find the specified registry key or value.\n";
    // Two rows try the edges of a REG_DWORD: "12x" has a character left over after the number, and
    // 0x100000000 is one more than the largest 32-bit value, 0xFFFFFFFF.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "Usage"},
        {{"copy", "HKLM\\A"}, "Usage"},
        {{"query", "HKXX\\A"}, "Invalid key name"},
        {{"query", "HKLM\\Missing"}, notFound},
        {{"query", "HKLM", "/v", "Missing"}, notFound},
        {{"delete", "HKLM\\Missing"}, notFound},
        {{"delete", "HKLM"}, "A root key cannot be deleted"},
        {{"add", "HKLM\\A", "/v", "N", "/t", "REG_DWORD", "/d", "12x"}, "Invalid data"},
        {{"add", "HKLM\\A", "/v", "N", "/t", "REG_DWORD", "/d", "0x100000000"}, "Invalid data"},
        {{"add", "HKLM\\A", "/t", "REG_WHAT"}, "Invalid type"},
        {{"add", "HKLM\\A", "/v"}, "Invalid syntax"},
        {{"query", "HKLM\\A", "/d", "x"}, "Invalid syntax"},
    };
    for (const auto& c : cases) {
        Outcome run = Reg(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    // Several rows try to add to HKLM\A, so an empty hive shows that the arguments are checked
    // before the key is made.
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), ""), "") << "nothing was written";
}

}  // namespace
