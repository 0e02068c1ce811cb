// A server module with a test coclass: registration through its scripts and type library, the
// install switch, undo of a failed registration, and its classes in the process class table.
#include "platform/atl/dllmodule.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/win32/module.h"
#include "tests/platform/atl/gadgetserver.h"
#include "tests/platform/com/errortext.h"
#include "tests/platform/filesizelimit.h"
#include "tests/platform/registrydump.h"
#include "tests/platform/registrytestdir.h"

namespace {

using namespace gadget;

// HKCR in the registry scripts stands for this key, in the machine hive or, for a per-user
// registration, in the user hive.
const std::string kClasses = "SOFTWARE\\Classes";

// Builds the dump of a complete registration by the three scripts and the type library. Each key
// has a line of its own, followed by its values indented by two spaces, where @ is the default
// value and s: marks a string. The text is compared as a whole, so the order counts too:
// libgadget.so stands before the braced AppID because l sorts before {.
std::string Expected(const std::string& module)
{
    const std::string appid = kClasses + "\\AppID";
    const std::string clsid = kClasses + "\\CLSID";
    const std::string gadget = clsid + "\\{8E0A1B2D-3D4E-4F50-9162-738495A6B7C8}";
    const std::string lib = kClasses + "\\TypeLib\\{8E0A1B2C-3D4E-4F50-9162-738495A6B7C8}";
    // HELPDIR is the module's folder, without the last slash: a module /tmp/t/server gives /tmp/t.
    const std::string folder = module.substr(0, module.rfind('/'));
    return kClasses + "\n" + appid + "\n" + appid + "\\libgadget.so\n  AppID = s:{8E0A1B2F-3D4E-4F50-9162-738495A6B7C8}\n" +
           appid + "\\{8E0A1B2F-3D4E-4F50-9162-738495A6B7C8}\n  @ = s:GadgetLib\n" + clsid + "\n" + gadget +
           "\n  @ = s:Gadget Class\n  AppID = s:{8E0A1B2F-3D4E-4F50-9162-738495A6B7C8}\n" + gadget +
           "\\InprocServer32\n  @ = s:" + module + "\n  ThreadingModel = s:Both\n" + gadget +
           "\\ProgID\n  @ = s:Test.Gadget.1\n" + gadget + "\\TypeLib\n  @ = s:{8E0A1B2C-3D4E-4F50-9162-738495A6B7C8}\n" +
           clsid + "\\{8E0A1B2E-3D4E-4F50-9162-738495A6B7C8}\n  @ = s:GadgetPart Class\n" + kClasses +
           "\\Test.Gadget\n  @ = s:Gadget Class\n" + kClasses +
           "\\Test.Gadget\\CLSID\n  @ = s:{8E0A1B2D-3D4E-4F50-9162-738495A6B7C8}\n" + kClasses +
           "\\Test.Gadget\\CurVer\n  @ = s:Test.Gadget.1\n" + kClasses + "\\Test.Gadget.1\n  @ = s:Gadget Class\n" +
           kClasses + "\\Test.Gadget.1\\CLSID\n  @ = s:{8E0A1B2D-3D4E-4F50-9162-738495A6B7C8}\n" + kClasses +
           "\\TypeLib\n" + lib + "\n" + lib + "\\3.1\n  @ = s:Gadget 3.1 Type Library\n" + lib + "\\3.1\\0\n" + lib +
           "\\3.1\\0\\win64\n  @ = s:" + module + "\n" + lib + "\\3.1\\FLAGS\n  @ = s:0\n" + lib + "\\3.1\\HELPDIR\n  @ = s:" +
           folder + "\n";
}
// What unregistration leaves: the keys other servers share.
const std::string kLeftBehind = kClasses + "\n" + kClasses + "\\AppID\n" + kClasses + "\\CLSID\n" + kClasses + "\\TypeLib\n";

class DllModule : public ::testing::Test {
protected:
    // The per-user switch is not a member of the module, so it would outlast this test and could
    // send a later test's keys to the user hive.
    void TearDown() override { AtlSetPerUserRegistration(false); }

    // Members are constructed in order and destroyed in reverse, so the temporary registry is in
    // place before the module is built and stays until the module is gone.
    TempRegistryDir registry_;
    CGadgetModule module_;
    // The server under test is the test program itself, so its own path is what the scripts write
    // for %MODULE%.
    const std::string path_ = ModulePath(ThisModule());
};

TEST_F(DllModule, RegisterWritesEveryScriptAndTheTypeLibraryAndUnregisterTakesThemBack)
{
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), kClasses), Expected(path_));
    ASSERT_EQ(module_.DllUnregisterServer(), S_OK);
    // Unregistering does not return to an empty hive: the NoRemove keys AppID and CLSID stay, and
    // so does the TypeLib parent.
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), kClasses), kLeftBehind);
}

TEST_F(DllModule, InstallChoosesTheHiveByItsCommandLine)
{
    // Only the whole word user, in either case, selects the user hive. No command line, or a
    // longer word such as users, means the machine hive.
    const struct {
        const char16_t* cmdLine;
        bool user;
    } cases[] = {{nullptr, false}, {u"users", false}, {u"user", true}, {u"uSeR", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmdLine ? NarrowFromOle(c.cmdLine) : "null");
        // Each case needs a registry of its own, because the shared keys left by the case before
        // would make the check for an untouched hive fail.
        TempRegistryDir fresh;
        // Resets what an earlier case chose, so that the user hive can only come from this case's
        // command line.
        AtlSetPerUserRegistration(false);
        ASSERT_EQ(module_.DllInstall(TRUE, c.cmdLine), S_OK);
        const auto& written = c.user ? tdc::registry::UserHive() : tdc::registry::MachineHive();
        const auto& untouched = c.user ? tdc::registry::MachineHive() : tdc::registry::UserHive();
        EXPECT_EQ(testregistry::Dump(written, kClasses), Expected(path_));
        EXPECT_EQ(testregistry::Dump(untouched, kClasses), "");
        ASSERT_EQ(module_.DllInstall(FALSE, c.cmdLine), S_OK);
        EXPECT_EQ(testregistry::Dump(written, kClasses), kLeftBehind);
    }
}

TEST_F(DllModule, InstallWithUserUnregistersFromTheUsersClassesOnly)
{
    ASSERT_EQ(module_.DllInstall(TRUE, nullptr), S_OK);
    ASSERT_EQ(module_.DllInstall(TRUE, u"user"), S_OK);
    // Both hives are filled at this point. Removal from the user hive must leave the machine's
    // registration complete.
    ASSERT_EQ(module_.DllInstall(FALSE, u"User"), S_OK);
    EXPECT_EQ(testregistry::Dump(tdc::registry::UserHive(), kClasses), kLeftBehind);
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), kClasses), Expected(path_));
}

TEST_F(DllModule, ARegistrationThatFailsPartWayIsUndoneAndFails)
{
    HRESULT hr;
    {
        // The limit holds only within this block, so registration runs into it while the dump
        // below is taken without it.
        FileSizeLimit limit(1500);
        hr = module_.DllInstall(TRUE, nullptr);
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        // The other entry point must report the same error, which also shows that the first
        // failure left nothing behind that changes the outcome.
        EXPECT_EQ(module_.DllRegisterServer(), hr);
    }
    // Only shared parent keys that registration reached before it failed remain.
    std::istringstream left(testregistry::Dump(tdc::registry::MachineHive(), kClasses));
    // A value line starts with spaces and would not be found, nor would a key of the server
    // itself. The added newline makes the end of the key count, so a shortened key name does not
    // pass. An empty dump passes as well.
    for (std::string line; std::getline(left, line);)
        EXPECT_NE(kLeftBehind.find(line + "\n"), std::string::npos) << line;
}

TEST_F(DllModule, AnUnwritableRegistryFailsRegistration)
{
    const std::string file = registry_.path() + "/file";
    std::fclose(std::fopen(file.c_str(), "w"));
    // The path runs through an ordinary file, so no directory can be created there. Unlike missing
    // write permission, this also stops a test run as root.
    setenv("TAVROLENDC_REGISTRY_DIR", (file + "/below").c_str(), 1);
    EXPECT_TRUE(FAILED(module_.DllInstall(TRUE, nullptr)));
    EXPECT_TRUE(FAILED(module_.DllInstall(TRUE, u"user")));
}

TEST_F(DllModule, CreatableClassesAreInTheClassTableWhileTheModuleLives)
{
    // The unload checks below follow the lock count, so an object left over from an earlier test
    // would spoil them.
    ASSERT_EQ(CAtlModule::GetLockCount(), 0);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Test.Gadget", &clsid), S_OK) << "no registry involved";
    EXPECT_EQ(clsid, kGadgetClsid);
    EXPECT_EQ(CLSIDFromProgID(u"Test.GadgetPart", &clsid), CO_E_CLASSSTRING) << "not creatable, not announced";
    EXPECT_NE(TakeErrorDescription().find("the ProgID 'Test.GadgetPart'"), std::string::npos);
    EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_OK) << "the table's entry keeps nothing loaded";

    CComPtr<IBar> bar;
    ASSERT_EQ(CoCreateInstance(kGadgetClsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IBar), reinterpret_cast<void**>(&bar)),
              S_OK);
    EXPECT_EQ(bar->Bar(), 17);
    EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_FALSE);

    CComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(bar->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info)), S_OK);
    ITypeInfo* type = nullptr;
    ASSERT_EQ(info->GetClassInfo(&type), S_OK) << "unregistered: the module's own type library";
    BSTR name = nullptr;
    ASSERT_EQ(type->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(NarrowFromBstr(name), "Gadget");
    SysFreeString(name);
    // The attribute block belongs to the type info and has to go back through ReleaseTypeAttr
    // before the type info itself is released.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kGadgetClsid);
    type->ReleaseTypeAttr(attr);
    type->Release();
    // Starts with a value other than GUID_NULL, so that the check after the call shows the failing
    // GetGUID clearing it.
    GUID source{1, 2, 3, {}};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), E_FAIL);
    EXPECT_EQ(source, GUID_NULL);
    // Both references go before the factory checks, so that from here on the server lock alone
    // decides whether the module can unload.
    info.Release();
    bar.Release();

    IClassFactory* factory = nullptr;
    ASSERT_EQ(module_.DllGetClassObject(kGadgetClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The lock is counted apart from the factory's own references and stays after this Release.
    // That is why another factory pointer, fetched below, can take it back.
    factory->Release();
    EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_FALSE) << "a server lock keeps the module";
    ASSERT_EQ(module_.DllGetClassObject(kGadgetClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // Balances LockServer(TRUE). Without it the lock count would stay above 0 and the unload check
    // below would fail.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    IUnknown* aggregated = nullptr;
    // A non-null outer object is what asks for aggregation; the factory itself serves as one here.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_OF(IBar),
                                      reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    factory->Release();
    EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_OK);

    // GadgetPart is in the object map but has no class object to give. The pointer starts non-null
    // so that its clearing can be seen.
    void* part = reinterpret_cast<void*>(1);
    EXPECT_EQ(module_.DllGetClassObject(kGadgetPart, IID_IClassFactory, &part), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(part, nullptr);
}

// Does not use the fixture, whose own module would keep the class table entries alive for the
// whole test.
TEST(DllModuleLifetime, UnloadRevokesTheClassTableEntries)
{
    {
        CGadgetModule module;
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Test.Gadget.1", &clsid), S_OK);
    }
    // With the table entries revoked, the lookups turn to the registry. An empty one ensures that
    // no registration from elsewhere answers them.
    TempRegistryDir emptyRegistry;
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Test.Gadget.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_NE(TakeErrorDescription().find("the ProgID 'Test.Gadget.1'"), std::string::npos);
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kGadgetClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_NE(TakeErrorDescription().find("the class is not registered"), std::string::npos);
}

TEST_F(DllModule, ClassInfoComesFromTheRegisteredLibrary)
{
    // Registered under a file of its own, the library found through the registry is that file's.
    const std::string other = registry_.path() + "/gadget.tlb";
    FILE* f = std::fopen(other.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file differs from the module's built-in library only in the class's help text, so that
    // text shows which of the two was read. The 12 is the length of Gadget Class.
    std::fputs(std::string(tdc_test_typelib).replace(std::string(tdc_test_typelib).find("Gadget Class"), 12, "Other Text")
                   .c_str(),
               f);
    std::fclose(f);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(OleFromNarrow(other).c_str(), &lib), S_OK);
    ASSERT_EQ(RegisterTypeLib(lib, OleFromNarrow(other).c_str(), nullptr), S_OK);
    lib->Release();
    ITypeInfo* type = nullptr;
    // Library 3.1 can now be found in two places, and the registered one has to win over the
    // module's own.
    ASSERT_EQ(AtlGetClassTypeInfo(GadgetLibId(), 3, 1, kGadgetClsid, &type), S_OK);
    BSTR doc = nullptr;
    ASSERT_EQ(type->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(NarrowFromBstr(doc), "Other Text");
    SysFreeString(doc);
    type->Release();
    EXPECT_EQ(AtlGetClassTypeInfo(GadgetLibId(), 3, 2, kGadgetClsid, &type), TYPE_E_LIBNOTREGISTERED)
        << "neither the registry nor the module has 3.2";
}

}  // namespace
