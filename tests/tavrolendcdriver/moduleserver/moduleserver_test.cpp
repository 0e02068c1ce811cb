// The driver library as a COM server, seen from a program that links only the platform runtime:
// its registration (a golden dump of what it writes), its install step, its entry points, and the
// root created by ProgID through the registry and, where the process has loaded the library,
// through the class table alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/classtable.h"
#include "platform/com/errorinfo.h"
#include "platform/com/typelib.h"
#include "platform/ivi/ividriver.h"
#include "tavrolendc/itavrolendc.h"
#include "tests/platform/filesizelimit.h"
#include "tests/platform/registrydump.h"
#include "tests/platform/registrytestdir.h"

namespace {

// Root of the subtree that the fixture's dumps cover and that the expected texts below are built
// on.
const std::string kClasses = "SOFTWARE\\Classes";
const CLSID kRoot = GuidFromString("{AEB0AA6D-833D-412E-89DD-6526C269DB12}");
const CLSID kChannel = GuidFromString("{ED79895E-752C-432B-8A66-36D58D23A411}");

using RegisterFunc = HRESULT (*)();
using InstallFunc = HRESULT (*)(BOOL, LPCOLESTR);
using CanUnloadFunc = HRESULT (*)();

// Where registration says the library is: its soname link, in its folder with links resolved.
std::string SonameLinkPath(const char* path)
{
    // Given a null buffer, realpath allocates the result, which is why it is freed here. If the
    // path cannot be resolved it returns null and the path is used as given.
    char* real = realpath(path, nullptr);
    std::string out = real ? real : path;
    std::free(real);
    // Only the folder of the resolved path is kept: "/a/b/x.so" becomes "/a/b/libtavrolendc.so.2".
    return out.substr(0, out.rfind('/')) + "/libtavrolendc.so.2";
}

// Every key and value the three scripts and the type library write.
std::string Registered(const std::string& module)
{
    // The result is compared with a dump as one string, so the order of keys, the two-space indent
    // of values and the line ends all count. A change to what registration writes has to be
    // repeated here in the place where the dump lists it.
    const std::string appid = "{D3C0A6F9-F2CC-4A54-A9C5-BC3C3ADDD523}";
    const std::string libid = "{0FA5F7B8-D90F-4A7F-BD61-7FC6A810030A}";
    const std::string c = kClasses + "\\";
    // Builds the block of one class under CLSID: the key's own values first, then its subkeys in
    // alphabetical order. ProgID carries the versioned name ending in ".1",
    // VersionIndependentProgID the same name without it.
    auto coclass = [&](const std::string& name, const std::string& clsid) {
        const std::string key = c + "CLSID\\" + clsid;
        return key + "\n  @ = s:" + name + " Class\n  AppID = s:" + appid + "\n" + key + "\\InprocServer32\n  @ = s:" +
               module + "\n  ThreadingModel = s:Both\n" + key + "\\ProgID\n  @ = s:TavrolenDC." + name + ".1\n" + key +
               "\\TypeLib\n  @ = s:" + libid + "\n" + key + "\\VersionIndependentProgID\n  @ = s:TavrolenDC." + name + "\n";
    };
    // Builds the two ProgID keys of one class. The unversioned key points to the versioned one
    // through CurVer, and both carry the CLSID, so "TavrolenDC.TavrolenDC" and
    // "TavrolenDC.TavrolenDC.1" name the same class.
    auto progIds = [&](const std::string& name, const std::string& clsid) {
        const std::string vi = c + "TavrolenDC." + name;
        return vi + "\n  @ = s:" + name + " Class\n" + vi + "\\CLSID\n  @ = s:" + clsid + "\n" + vi +
               "\\CurVer\n  @ = s:TavrolenDC." + name + ".1\n" + vi + ".1\n  @ = s:" + name + " Class\n" + vi +
               ".1\\CLSID\n  @ = s:" + clsid + "\n";
    };
    // The type library block comes last and uses the module path twice: whole under win64, and cut
    // at its last slash for HELPDIR, so "/a/b/libtavrolendc.so.2" gives "/a/b".
    const std::string lib = c + "TypeLib\\" + libid;
    return kClasses + "\n" + c + "AppID\n" + c + "AppID\\libtavrolendc.so\n  AppID = s:" + appid + "\n" + c + "AppID\\" +
           appid + "\n  @ = s:TavrolenDCLib\n" + c + "CLSID\n" +
           coclass("TavrolenDC", "{AEB0AA6D-833D-412E-89DD-6526C269DB12}") +
           coclass("TavrolenDCOutputChannel", "{ED79895E-752C-432B-8A66-36D58D23A411}") +
           progIds("TavrolenDC", "{AEB0AA6D-833D-412E-89DD-6526C269DB12}") +
           progIds("TavrolenDCOutputChannel", "{ED79895E-752C-432B-8A66-36D58D23A411}") + c + "TypeLib\n" + lib + "\n" +
           lib + "\\2.1\n  @ = s:IVI TavrolenDC 2.1 Type Library\n" + lib + "\\2.1\\0\n" + lib + "\\2.1\\0\\win64\n  @ = s:" +
           module + "\n" + lib + "\\2.1\\FLAGS\n  @ = s:0\n" + lib + "\\2.1\\HELPDIR\n  @ = s:" +
           module.substr(0, module.rfind('/')) + "\n";
}
// The shared keys that stay when the server goes.
const std::string kLeftBehind =
    kClasses + "\n" + kClasses + "\\AppID\n" + kClasses + "\\CLSID\n" + kClasses + "\\TypeLib\n";

// Loads the installed driver for each test and gives the test a registry folder of its own. The
// registry starts afresh with every test, but the module does not: dlopen returns the copy already
// in the process, so objects, locks or a per-user switch left by one test would be seen by the
// next.
class DriverServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = dlopen(TDC_INSTALLED_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
    }
    // Looks up an exported function by name. The compiler cannot check F against the real
    // signature, so the aliases above must match the exports. The check is an EXPECT because a
    // gtest ASSERT cannot be used in a function that returns a value.
    template <class F>
    F Entry(const char* name)
    {
        auto entry = reinterpret_cast<F>(dlsym(module_, name));
        EXPECT_NE(entry, nullptr) << name;
        return entry;
    }
    std::string Dump(const tdc::registry::HiveFile& hive) { return testregistry::Dump(hive, kClasses); }

    TempRegistryDir registry_;
    void* module_ = nullptr;  // stays loaded, as the process keeps loaded servers
    const std::string path_ = SonameLinkPath(TDC_INSTALLED_MODULE);
};

TEST_F(DriverServer, RegistersExactlyTheScriptsAndTheTypeLibraryAndUnregistersThem)
{
    ASSERT_EQ(Entry<RegisterFunc>("DllRegisterServer")(), S_OK);
    EXPECT_EQ(Dump(tdc::registry::MachineHive()), Registered(path_));
    EXPECT_EQ(Dump(tdc::registry::UserHive()), "");

    // IProvideClassInfo2 answers the root's coclass from the registered type library.
    CComPtr<IProvideClassInfo2> info;
    // Asks for the class information interface at creation, so the root is used here without being
    // initialized.
    ASSERT_EQ(CoCreateInstance(kRoot, nullptr, CLSCTX_INPROC_SERVER, IID_IProvideClassInfo2,
                               reinterpret_cast<void**>(&info)),
              S_OK);
    ITypeInfo* type = nullptr;
    ASSERT_EQ(info->GetClassInfo(&type), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kRoot);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // The attributes belong to the type info, so they have to be handed back before it is
    // released. The library attributes below follow the same rule.
    type->ReleaseTypeAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(type->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(NarrowFromBstr(name), "TavrolenDC");
    EXPECT_EQ(NarrowFromBstr(doc), "TavrolenDC Class");
    SysFreeString(name);
    SysFreeString(doc);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(type->GetContainingTypeLib(&lib, nullptr), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->wMajorVerNum, 2);
    EXPECT_EQ(libAttr->wMinorVerNum, 1);
    lib->ReleaseTLibAttr(libAttr);
    lib->Release();
    type->Release();
    GUID source{};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), E_FAIL) << "no source interface";
    // Lets go of the root before the server is unregistered. The smart pointer is null afterwards,
    // so its destructor does not release a second time.
    info.Release();

    ASSERT_EQ(Entry<RegisterFunc>("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(Dump(tdc::registry::MachineHive()), kLeftBehind);
}

TEST_F(DriverServer, EachRegistrationAndUnregistrationWritesTheHiveOnce)
{
    auto install = Entry<InstallFunc>("DllInstall");
    // The steps run in this order against one registry, each starting from what the step before
    // left. Registering twice shows that a repeat succeeds and still costs one write, and the
    // single unregistration after it must be enough to remove everything.
    const struct {
        const char* label;
        std::function<HRESULT()> call;
    } steps[] = {
        {"register", [&] { return Entry<RegisterFunc>("DllRegisterServer")(); }},
        {"register again", [&] { return Entry<RegisterFunc>("DllRegisterServer")(); }},
        {"unregister", [&] { return Entry<RegisterFunc>("DllUnregisterServer")(); }},
        {"install", [&] { return install(TRUE, nullptr); }},
        {"uninstall", [&] { return install(FALSE, nullptr); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        // The difference is taken around the call because the counter also includes the writes of
        // earlier steps.
        const unsigned long long before = tdc::registry::HiveWriteCount();
        ASSERT_EQ(step.call(), S_OK);
        EXPECT_EQ(tdc::registry::HiveWriteCount() - before, 1u);
    }
    EXPECT_EQ(Dump(tdc::registry::MachineHive()), kLeftBehind);
}

TEST_F(DriverServer, InstallRegistersPerUserOnlyForUserInAnyCase)
{
    auto install = Entry<InstallFunc>("DllInstall");
    // "users" begins with "user" but must not count as it, so a prefix match would fail here. The
    // upper-case case shows that letter case is ignored.
    const struct {
        const char16_t* cmdLine;
        bool user;
    } cases[] = {{nullptr, false}, {u"users", false}, {u"USER", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmdLine ? NarrowFromOle(c.cmdLine) : "null");
        // Once "user" has switched the loaded module, it stays per-user for the rest of the process:
        // each case runs in a child process, so the tests after this one still register machine-wide.
        // The child ends without its destructors, so its registry folder is made, and removed, here.
        TempRegistryDir fresh;
        // Runs in the child process. It checks that the whole registration lands in the chosen
        // hive and that the other hive stays empty, then that uninstalling with the same argument
        // cleans up that same hive.
        auto installAndUninstall = [&] {
            EXPECT_EQ(install(TRUE, c.cmdLine), S_OK);
            EXPECT_EQ(Dump(c.user ? tdc::registry::UserHive() : tdc::registry::MachineHive()), Registered(path_));
            EXPECT_EQ(Dump(c.user ? tdc::registry::MachineHive() : tdc::registry::UserHive()), "");
            EXPECT_EQ(install(FALSE, c.cmdLine), S_OK);
            EXPECT_EQ(Dump(c.user ? tdc::registry::UserHive() : tdc::registry::MachineHive()), kLeftBehind);
            // _Exit does not flush the C streams, so failure messages still in a buffer would be
            // lost without this.
            std::fflush(nullptr);
            // Failures recorded in the child do not reach the parent's results. The exit code
            // carries them: 1 if an expectation failed, otherwise 0.
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        };
        EXPECT_EXIT(installAndUninstall(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(DriverServer, AFailingHiveUndoesTheRegistrationAndFails)
{
    auto install = Entry<InstallFunc>("DllInstall");
    {
        // The limit lives only in this block, so it is gone before the hive is dumped and before
        // the second half of the test.
        FileSizeLimit limit(1200);
        HRESULT hr = install(TRUE, nullptr);
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    }
    // Any part of the shared keys may remain, even none, so each line is looked up instead of
    // comparing the whole dump. The added line end keeps a mere beginning of a key, such as
    // "SOFTWARE\Classes\App", from passing.
    std::istringstream left(Dump(tdc::registry::MachineHive()));
    for (std::string line; std::getline(left, line);)
        EXPECT_NE(kLeftBehind.find(line + "\n"), std::string::npos) << "left behind: " << line;

    // A registry folder that cannot be made: nothing is written and the failure is returned.
    const std::string file = registry_.path() + "/file";
    // Creates an empty regular file. No folder can be made beneath it, so the registry path set
    // next cannot come into being.
    std::fclose(std::fopen(file.c_str(), "w"));
    setenv("TAVROLENDC_REGISTRY_DIR", (file + "/below").c_str(), 1);
    EXPECT_TRUE(FAILED(install(TRUE, nullptr)));
    EXPECT_TRUE(FAILED(Entry<RegisterFunc>("DllRegisterServer")()));
}

TEST_F(DriverServer, EntryPointsServeOnlyTheRootAndCountItsObjectsAndLocks)
{
    using GetClassObjectFunc = HRESULT (*)(REFCLSID, REFIID, void**);
    auto getClassObject = Entry<GetClassObjectFunc>("DllGetClassObject");
    auto canUnload = Entry<CanUnloadFunc>("DllCanUnloadNow");
    // Registers first, so that the refusal to create the channel further down cannot be put down
    // to a missing registry entry.
    ASSERT_EQ(Entry<RegisterFunc>("DllRegisterServer")(), S_OK);

    // Starts as a non-null value to show that a refused request sets the output to null and does
    // not merely leave it alone.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(kChannel, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getClassObject(GUID_NULL, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CoCreateInstance(kChannel, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE)
        << "registered, yet not creatable";

    // The starting point for the counts below. It holds only if earlier tests in this process
    // released every object and lock, since they share the loaded module.
    EXPECT_EQ(canUnload(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(kRoot, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE) << "a client holds the class object";
    IUnknown* outer = factory;  // any unknown will do as the would-be outer object
    EXPECT_EQ(factory->CreateInstance(outer, IID_OF(ITavrolenDC), &out), CLASS_E_NOAGGREGATION);
    ITavrolenDC* root = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_OF(ITavrolenDC), reinterpret_cast<void**>(&root)), S_OK);
    // From here on three things keep the module in use: the class object, the root and the lock.
    // They are given up one at a time, and the answer must stay S_FALSE until the last is gone.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE);
    root->Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "the server lock remains";
    ASSERT_EQ(getClassObject(kRoot, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The lock was taken through a class object pointer that has since been released. Undoing it
    // through a newly fetched one shows that locks are counted for the server and not for each
    // pointer.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    IUnknown* aggregated = nullptr;
    ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&aggregated)), S_OK)
        << "aggregation asks for IUnknown";
    aggregated->Release();
    factory->Release();
    EXPECT_EQ(canUnload(), S_OK);
}

// Initializes the root in simulation, reads its description and lets a call fail: the error object
// names the root's ProgID as its source.
void UseRoot(ITavrolenDC* root)
{
    BSTR resource = SysAllocString(u"");
    BSTR options = SysAllocString(u"Simulate=true");
    // An ASSERT here leaves only this helper, and the calling test goes on. The helper has to
    // return void for the macro to compile.
    ASSERT_EQ(root->Initialize(resource, VARIANT_FALSE, VARIANT_FALSE, options), S_OK);
    CComPtr<IIviComponentIdentity> identity;
    ASSERT_EQ(root->QueryInterface(IID_OF(IIviComponentIdentity), reinterpret_cast<void**>(&identity)), S_OK);
    BSTR description = nullptr;
    ASSERT_EQ(identity->get_Description(&description), S_OK);
    EXPECT_EQ(NarrowFromBstr(description), "Tavrolen DC IVI-COM Driver");
    SysFreeString(description);

    // The same strings are passed again, so both are freed only at the end. The failure must also
    // leave an error object on this thread, which is read next.
    EXPECT_EQ(root->Initialize(resource, VARIANT_FALSE, VARIANT_FALSE, options), H_(0x80047061)) << "already initialized";
    IErrorInfo* error = nullptr;
    // GetErrorInfo hands the object over to the caller, so it is released below once both texts
    // are read.
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
    BSTR source = nullptr, text = nullptr;
    error->GetSource(&source);
    error->GetDescription(&text);
    EXPECT_EQ(NarrowFromBstr(source), "TavrolenDC.TavrolenDC.1");
    EXPECT_EQ(NarrowFromBstr(text), "TavrolenDC: The driver is already initialized.");
    SysFreeString(source);
    SysFreeString(text);
    error->Release();
    EXPECT_EQ(root->Close(), S_OK);
    SysFreeString(resource);
    SysFreeString(options);
}

TEST(DriverByProgId, ARegisteredDriverIsCreatedThroughTheRegistryByAProcessThatHasNotLoadedIt)
{
    // With RTLD_NOLOAD, dlopen only reports whether the library is already in the process. The
    // fixture's tests leave it loaded, so after any of them in the same process this test is
    // skipped.
    if (dlopen(TDC_INSTALLED_MODULE, RTLD_NOW | RTLD_NOLOAD))
        GTEST_SKIP() << "the driver is loaded already; run this test in a process of its own";
    TempRegistryDir registry;
    // Registered by the tool, in a process of its own.
    const std::string command = std::string("'") + TDC_REGSVR_TOOL + "' /s '" + TDC_INSTALLED_MODULE + "'";
    // The quotes in the command keep paths with spaces whole. A status of 0 means that the tool
    // ran and reported success.
    ASSERT_EQ(std::system(command.c_str()), 0);

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"TavrolenDC.TavrolenDC", &clsid), S_OK) << "through CurVer to the CLSID";
    EXPECT_EQ(clsid, kRoot);
    // Resolving the ProgID reads the registry only and must not load the driver. The load is
    // expected from the creation call that follows.
    EXPECT_EQ(dlopen(TDC_INSTALLED_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
    CComPtr<ITavrolenDC> root;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ITavrolenDC), reinterpret_cast<void**>(&root)),
              S_OK);
    EXPECT_NE(dlopen(TDC_INSTALLED_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded from InprocServer32";
    UseRoot(root);
}

TEST(DriverByProgId, AProcessThatLoadedTheDriverCreatesItWithoutAnyRegistry)
{
    TempRegistryDir emptyRegistry;
    // Loading alone must make the class known to the process, because nothing registers it in this
    // test.
    ASSERT_NE(dlopen(TDC_INSTALLED_MODULE, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"TavrolenDC.TavrolenDC", &clsid), S_OK);
    EXPECT_EQ(clsid, kRoot);
    CComPtr<ITavrolenDC> root;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ITavrolenDC), reinterpret_cast<void**>(&root)),
              S_OK);
    UseRoot(root);
    // Checked after the root has been created, initialized and closed, so it also shows that none
    // of these steps wrote to the machine hive.
    EXPECT_EQ(testregistry::Dump(tdc::registry::MachineHive(), ""), "") << "no registry at all";
}

}  // namespace
