/*
 * Drives CRegObject with registrar scripts and compares what ends up in a temporary registry with
 * an exact text dump. A script goes in through StringRegister or StringUnregister, its %NAME%
 * marks are filled from the replacements set beforehand, and Dump then reads the machine's or the
 * user's hive back. The cases cover which keys unregistering may take, where HKCR lands, and which
 * scripts are refused. Refusal is checked together with an empty registry, because a script must
 * be accepted whole before a single key is written.
 */
#include "platform/atl/registrar.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/registrydump.h"
#include "tests/platform/registrytestdir.h"

namespace {

using testregistry::Dump;
using tdc::registry::MachineHive;
using tdc::registry::UserHive;

// HKCR resolves to this path inside a hive: the machine's by default, the user's after
// SetClassesRoot(User). The same string therefore serves for both dumps.
const std::string kClasses = "SOFTWARE\\Classes";

// A coclass-style script with every construct the servers' scripts use.
constexpr char kScript[] = R"(
HKCR
{
    Thing.1 = s 'Thing Class'
    {
        CLSID = s '%CLSID%'
    }
    NoRemove CLSID
    {
        ForceRemove '%CLSID%' = s 'Thing Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            val AppID = s '%APPID%'
            'Odd ''Name''' = d '0x1F'
            Data = b '00ff10'
            Path = e '%%SystemRoot%%'
        }
    }
}
)";

// Gives each test a registrar that already knows the three replacements kScript uses. A script
// naming a mark that was not added is refused, so a new %NAME% in kScript needs its AddReplacement
// here.
class Registrar : public ::testing::Test {
protected:
    void SetUp() override
    {
        registrar_.AddReplacement(u"CLSID", u"{11111111-2222-3333-4444-555555555555}");
        // The name is added in lower case while the script says %MODULE%, so names must match
        // without regard to case. The value holds a quote and braces, which would end the string
        // or open a block if replaced text were parsed as script again.
        registrar_.AddReplacement(u"module", u"/opt/it's {odd}/libthing.so");
        registrar_.AddReplacement(u"APPID", u"{AAAAAAAA-2222-3333-4444-555555555555}");
    }

    // Declared before registrar_, so the temporary registry is set up first and is destroyed last.
    TempRegistryDir registry_;
    CRegObject registrar_;
};

TEST_F(Registrar, RegisteringWritesTheScriptsKeysWithReplacementsTakenLiterally)
{
    ASSERT_EQ(registrar_.StringRegister(std::string_view(kScript)), S_OK);
    const std::string clsid = kClasses + "\\CLSID";
    // The expected dump spells out each conversion: '0x1F' is the number 31, '00ff10' is the three
    // bytes 00 FF 10, a doubled quote gives one quote, and %%SystemRoot%% gives %SystemRoot%. An e
    // value keeps that text unexpanded.
    EXPECT_EQ(Dump(MachineHive(), kClasses),
              kClasses + "\n" + clsid + "\n" + clsid + "\\{11111111-2222-3333-4444-555555555555}\n" +
                  "  @ = s:Thing Class\n  AppID = s:{AAAAAAAA-2222-3333-4444-555555555555}\n" + clsid +
                  "\\{11111111-2222-3333-4444-555555555555}\\Data\n  @ = x3:00FF10\n" + clsid +
                  "\\{11111111-2222-3333-4444-555555555555}\\InprocServer32\n  @ = s:/opt/it's {odd}/libthing.so\n" +
                  "  ThreadingModel = s:Both\n" + clsid + "\\{11111111-2222-3333-4444-555555555555}\\Odd 'Name'\n" +
                  "  @ = d:31\n" + clsid + "\\{11111111-2222-3333-4444-555555555555}\\Path\n  @ = e:%SystemRoot%\n" +
                  kClasses + "\\Thing.1\n  @ = s:Thing Class\n" + kClasses + "\\Thing.1\\CLSID\n" +
                  "  @ = s:{11111111-2222-3333-4444-555555555555}\n");
    EXPECT_EQ(Dump(UserHive(), ""), "") << "the machine's classes by default";
}

TEST_F(Registrar, UnregisteringRemovesWhatTheScriptOwnsAndKeepsSharedKeys)
{
    const std::string clsid = kClasses + "\\CLSID\\{11111111-2222-3333-4444-555555555555}";
    // Another server's class under the shared CLSID key, and a foreign subkey below Thing.1.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kClasses + "\\CLSID\\{Other}", "", "other"), 0);
    ASSERT_EQ(registrar_.StringRegister(std::string_view(kScript)), S_OK);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kClasses + "\\Thing.1\\Shell", "", "foreign"), 0);
    // Written after registering on purpose: ForceRemove empties the class key while registering,
    // so an earlier Extra would already be gone and would say nothing about unregistering.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, clsid + "\\Extra", "", "goes too"), 0);

    ASSERT_EQ(registrar_.StringUnregister(std::string_view(kScript)), S_OK);
    // Thing.1 loses its own CLSID subkey but keeps its default value, since the foreign Shell
    // below it holds the key. The class key goes with Extra inside it, and {Other} survives under
    // the shared CLSID key.
    EXPECT_EQ(Dump(MachineHive(), kClasses),
              kClasses + "\n" + kClasses + "\\CLSID\n" + kClasses + "\\CLSID\\{Other}\n  @ = s:other\n" + kClasses +
                  "\\Thing.1\n  @ = s:Thing Class\n" + kClasses + "\\Thing.1\\Shell\n  @ = s:foreign\n")
        << "ForceRemove takes the class key whole; a plain key with foreign subkeys stays; NoRemove stays";
    EXPECT_EQ(registrar_.StringUnregister(std::string_view(kScript)), S_OK) << "a second time finds nothing to do";
}

TEST_F(Registrar, ForceRemoveReplacesAndDeleteDeletes)
{
    const std::string clsid = kClasses + "\\CLSID\\{11111111-2222-3333-4444-555555555555}";
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, clsid + "\\Stale", "", "old"), 0);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kClasses + "\\Obsolete\\Sub", "", "x"), 0);
    ASSERT_EQ(registrar_.StringRegister(std::string_view(kScript)), S_OK);
    // Stale stood under the class key before the script ran. ForceRemove deletes the key with its
    // subkeys and makes it anew, so nothing of an older registration is mixed into the new one.
    EXPECT_EQ(Dump(MachineHive(), clsid + "\\Stale"), "");
    // Delete takes a key with subkeys too: Obsolete still holds Sub at this point.
    ASSERT_EQ(registrar_.StringRegister(std::string_view("HKCR { Delete Obsolete }")), S_OK);
    EXPECT_EQ(Dump(MachineHive(), kClasses + "\\Obsolete"), "");
}

TEST_F(Registrar, NoRemoveKeysLoseOnlyTheirNamedValues)
{
    // Both levels are NoRemove, so unregistering may take the value Mine but neither key.
    // IviStandardRootDir, which the script does not name, has to outlive it.
    constexpr char script[] = "HKLM { NoRemove SOFTWARE { NoRemove IVI { val Mine = s 'x' } } }";
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", "/opt/ivi"), 0);
    ASSERT_EQ(registrar_.StringRegister(std::string_view(script)), S_OK);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, std::string_view("SOFTWARE\\IVI"), std::string_view("Mine")), "x");
    ASSERT_EQ(registrar_.StringUnregister(std::string_view(script)), S_OK);
    EXPECT_EQ(Dump(MachineHive(), "SOFTWARE"), "SOFTWARE\nSOFTWARE\\IVI\n  IviStandardRootDir = s:/opt/ivi\n");
}

TEST_F(Registrar, PerUserClassesRootTakesTheClassesKeys)
{
    registrar_.SetClassesRoot(CRegObject::ClassesRoot::User);
    ASSERT_EQ(registrar_.StringRegister(std::string_view(kScript)), S_OK);
    EXPECT_EQ(Dump(MachineHive(), ""), "");
    EXPECT_NE(Dump(UserHive(), kClasses + "\\Thing.1"), "");
    ASSERT_EQ(registrar_.StringUnregister(std::string_view(kScript)), S_OK);
    // Without a foreign subkey Thing.1 goes completely this time. Only the classes root and the
    // NoRemove key CLSID are left, now empty.
    EXPECT_EQ(Dump(UserHive(), kClasses), kClasses + "\n" + kClasses + "\\CLSID\n");
}

TEST_F(Registrar, ScriptsThatDoNotParseWriteNothing)
{
    // Each script breaks one rule, among them an unknown replacement, an unclosed mark, an unknown
    // value type, a bad number or hex digit, a value without a name, an unknown root and a
    // backslash in a key name. The one with Good before Bad shows that a sound first part is not
    // written when a later part fails.
    const char* const scripts[] = {
        "HKCR { Key = s 'unterminated }",
        "HKCR { Key = s '%NOSUCH%' }",
        "HKCR { Key = s '%CLSID }",
        "HKCR { Key = q 'x' }",
        "HKCR { Key = d 'twelve' }",
        "HKCR { Key = b '0g' }",
        "HKCR { Key { val = s 'x' } }",
        "HKCR { Key ",
        "HKXX { Key }",
        "HKCR { 'a\\b' }",
        "HKCR { Good } HKCR { Bad = }",
        "HKCR { val Top = s 'values need a key' }",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        EXPECT_EQ(registrar_.StringRegister(std::string_view(script)), DISP_E_EXCEPTION);
        EXPECT_EQ(registrar_.StringUnregister(std::string_view(script)), DISP_E_EXCEPTION);
    }
    // Checked once after the loop, so a key left by any of the scripts, Good included, would show
    // here.
    EXPECT_EQ(Dump(MachineHive(), ""), "");
}

// `levels` keys, each inside the one before, below `root`; unclosed braces when `closed` is false.
std::string NestedScript(const std::string& root, size_t levels, bool closed = true)
{
    std::string script = root + " { ";
    for (size_t i = 0; i < levels; ++i) script += "k { ";
    // One brace more than there are levels, for the root's own block: two levels below HKLM give
    // "HKLM { k { k { }}}".
    if (closed) script.append(levels + 1, '}');
    return script;
}

// The registry holds keys 512 levels deep below a hive's root, and HKCR lies two levels down, at
// SOFTWARE\Classes of the machine or the user: a script nested that deep is read (unregistering it
// from an empty registry reads it whole and finds nothing to remove), one nested deeper is refused
// with the script error and writes nothing, however deep it goes (also unclosed).
TEST_F(Registrar, ScriptsNestedDeeperThanTheRegistryAreRefused)
{
    // The limit counts from the hive's root, so HKCR loses two levels to SOFTWARE\Classes: 510 + 2
    // = 512 is read, 511 + 2 = 513 is refused. The 200000 levels without closing braces must end
    // in the same ordinary error.
    const struct {
        const char* root;
        CRegObject::ClassesRoot classes;
        size_t levels;
        bool closed;
        HRESULT result;
    } cases[] = {
        {"HKLM", CRegObject::ClassesRoot::Machine, 513, true, DISP_E_EXCEPTION},
        {"HKLM", CRegObject::ClassesRoot::Machine, 10000, true, DISP_E_EXCEPTION},
        {"HKLM", CRegObject::ClassesRoot::Machine, 200000, false, DISP_E_EXCEPTION},
        {"HKLM", CRegObject::ClassesRoot::Machine, 512, true, S_OK},
        {"HKCR", CRegObject::ClassesRoot::Machine, 511, true, DISP_E_EXCEPTION},
        {"HKCR", CRegObject::ClassesRoot::Machine, 512, true, DISP_E_EXCEPTION},
        {"HKCR", CRegObject::ClassesRoot::User, 511, true, DISP_E_EXCEPTION},
        {"HKCR", CRegObject::ClassesRoot::Machine, 510, true, S_OK},
        {"HKCR", CRegObject::ClassesRoot::User, 510, true, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.root << " " << c.levels);
        registrar_.SetClassesRoot(c.classes);
        const std::string script = NestedScript(c.root, c.levels, c.closed);
        // Registering is tried only where refusal is expected. An accepted script would write its
        // keys, and the dumps below must stay empty in every row.
        if (c.result != S_OK) {
            EXPECT_EQ(registrar_.StringRegister(std::string_view(script)), c.result);
        }
        EXPECT_EQ(registrar_.StringUnregister(std::string_view(script)), c.result);
        EXPECT_EQ(Dump(MachineHive(), ""), "");
        EXPECT_EQ(Dump(UserHive(), ""), "");
    }
}

TEST(RegistrarRegistry, AFailingHiveFailsTheScript)
{
    TempRegistryDir registry;
    // The hive's folder is a file: nothing can be written below it.
    const std::string blocked = registry.path() + "/file";
    FILE* f = std::fopen(blocked.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A path below a regular file cannot become a folder, not even for root, so the failure does
    // not depend on who runs the test. Set after TempRegistryDir is made and before the registrar
    // is used.
    setenv("TAVROLENDC_REGISTRY_DIR", (blocked + "/sub").c_str(), 1);
    CRegObject registrar;
    HRESULT hr = registrar.StringRegister(std::string_view("HKCR { Thing = s 'x' }"));
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

}  // namespace
