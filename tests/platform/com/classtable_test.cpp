/*
 * Tests how a class is found and created, by CLSID, ProgID or category, from the class table of
 * the process and from the registry. Factories registered in the table answer first, and the
 * registry's keys in a temporary folder supply the rest. Failures are judged by their HRESULT and
 * by the error description, which names the hive files and tells the user what to do. Tests that
 * register a factory release their own reference afterwards, since the table holds one until the
 * registration is revoked.
 */
#include "platform/com/classtable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "comtestobjects.h"
#include "errortext.h"
#include "platform/win32/registry.h"
#include "platform/win32/registryhive.h"
#include "tests/platform/groupmember.h"
#include "tests/platform/registrytestdir.h"

namespace {

const CLSID kThingClsid = GuidFromString("{0C5A1B7E-2F4D-4E6A-9B8C-1D2E3F405162}");
const CLSID kOtherClsid = GuidFromString("{7D8E9FA0-B1C2-4D3E-8F40-5162738495A6}");
const CATID kListeners = GuidFromString("{91742AEB-2D3E-4B56-8009-BF3F44AA5918}");
const CATID kOtherCategory = GuidFromString("{11111111-2222-3333-4444-555555555555}");
const CATID kRequiredCategory = GuidFromString("{99999999-8888-7777-6666-555555555555}");

// Gives each test a registry folder of its own and fails a test that leaves g_liveTestObjects
// above zero, so an object left unreleased by a test is noticed there.
class ClassTableTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(g_liveTestObjects.load(), 0); }

    static std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

    // The end of every description of a class or ProgID that nothing serves: what to do, and the
    // hive files, read or absent (by default the machine's hive, which the test wrote, and no user's).
    std::string WhatToDo(const std::string& hives = "read: <machine>; absent: <user>") const
    {
        // Puts the real paths in place of both marks. The result of find is used unchecked, so a
        // text passed in must contain <machine> and <user>; without one of them replace would
        // throw std::out_of_range.
        std::string named = hives;
        for (const auto& [mark, file] : {std::pair{"<machine>", "/machine.hive"}, std::pair{"<user>", "/user.hive"}})
            named.replace(named.find(mark), std::string_view(mark).size(), dir_.path() + file);
        return ". Register the library that serves it with tdc_regsvr, or point TAVROLENDC_REGISTRY_DIR at the folder "
               "of the registry it was registered in (" +
               named + ").";
    }

    // Holds the two hive files, machine.hive and user.hive, whose paths the descriptions must
    // quote.
    TempRegistryDir dir_;
};

// Creates the class, reads its value and releases it, so no object outlives the call. A failed
// creation gives -1, which the factories here must therefore not use as a value; the HRESULT goes
// to result when the caller asks for it.
int CreateAndRead(REFCLSID clsid, HRESULT* result = nullptr)
{
    ITestThing* thing = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_OF(ITestThing), reinterpret_cast<void**>(&thing));
    if (result) *result = hr;
    if (FAILED(hr)) return -1;
    int value = thing->Value();
    thing->Release();
    return value;
}

TEST_F(ClassTableTest, RegisteredClassIsCreatedUntilRevoked)
{
    auto* factory = new ThingFactory(42);
    {
        ClassRegistration registration({kThingClsid, u"Maker.Thing.1", u"Maker.Thing", {}}, factory);
        ASSERT_EQ(registration.hr(), S_OK);
        EXPECT_NE(registration.cookie(), 0u);
        // One reference is the test's, from new, and the other is the registration's. The count
        // falls back to 1 when the registration goes out of scope.
        EXPECT_EQ(factory->refs(), 2u);
        EXPECT_EQ(CreateAndRead(kThingClsid), 42);

        // A later registration shadows the first one while it lasts.
        auto* newer = new ThingFactory(7);
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(kThingClsid, newer, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
        // The table keeps its own reference, so the newer factory stays alive until its cookie is
        // revoked.
        newer->Release();
        EXPECT_EQ(CreateAndRead(kThingClsid), 7);
        EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        // A cookie is good for one revocation. The second try must fail without disturbing the
        // older registration, which answers again on the next line.
        EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
        EXPECT_EQ(CreateAndRead(kThingClsid), 42);

        // Any non-null outer object asks for aggregation, and the factory serves as one here. The
        // refusal has to leave the result null.
        IUnknown* aggregate = nullptr;
        EXPECT_EQ(
            CoCreateInstance(kThingClsid, factory, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&aggregate)),
            CLASS_E_NOAGGREGATION);
        EXPECT_EQ(aggregate, nullptr);
        // Registered for in-process use only: a local server is not what it offers.
        IUnknown* local = nullptr;
        EXPECT_EQ(
            CoCreateInstance(kThingClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&local)),
            REGDB_E_CLASSNOTREG);
    }
    // Leaving the scope revoked the registration and gave its reference back. From here on neither
    // the table nor the registry knows the class.
    EXPECT_EQ(factory->refs(), 1u);
    HRESULT hr = S_OK;
    CreateAndRead(kThingClsid, &hr);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    EXPECT_NE(TakeErrorDescription().find("the class is not registered"), std::string::npos);
    factory->Release();
}

TEST_F(ClassTableTest, UnregisteredOrBrokenServersFailCleanly)
{
    struct Case {
        const char* label;
        const char* inprocServer;  // null: no InprocServer32 key
        HRESULT expected;
        // Only the start is compared, because the loader's own wording for a file that is no
        // library is left open in the expected text.
        std::string says;  // the start of the error description
    };
    const std::string notRegistered = "No library in this process serves the class "
                                      "{7D8E9FA0-B1C2-4D3E-8F40-5162738495A6}, and the registry names no server for "
                                      "it: the class is not registered" +
                                      WhatToDo();
    // The first two rows differ in the registry, with no InprocServer32 key in one and an empty
    // path in the other, but both count as not registered. A server that is named and fails to
    // load gets the module error, and one that loads without the entry point gets CO_E_ERRORINDLL.
    // A real library, libm, serves for that last row.
    const Case cases[] = {
        {"class key without server", nullptr, REGDB_E_CLASSNOTREG, notRegistered},
        {"empty server path", "", REGDB_E_CLASSNOTREG, notRegistered},
        {"missing library", "/nonexistent/libnothing.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
         "The server /nonexistent/libnothing.so registered for the class {7D8E9FA0-B1C2-4D3E-8F40-5162738495A6} "
         "could not be loaded: /nonexistent/libnothing.so: cannot open shared object file: No such file or directory."},
        {"a file that is no library", "/proc/self/status", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
         "The server /proc/self/status registered for the class {7D8E9FA0-B1C2-4D3E-8F40-5162738495A6} could not "
         "be loaded: /proc/self/status: "},
        {"library without DllGetClassObject", "libm.so.6", CO_E_ERRORINDLL,
         "The server libm.so.6 registered for the class {7D8E9FA0-B1C2-4D3E-8F40-5162738495A6} has no "
         "DllGetClassObject entry point, so it serves no class" +
             WhatToDo()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the row before wrote; otherwise its InprocServer32 would still stand in a
        // row that wants none. The result is not checked, as the first row finds nothing to
        // delete.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey(kOtherClsid).c_str());
        ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ClassKey(kOtherClsid), "", "Other Class"), ERROR_SUCCESS);
        if (c.inprocServer) {
            ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ClassKey(kOtherClsid) + "\\InprocServer32", "", c.inprocServer),
                      ERROR_SUCCESS);
        }
        // Starts as a non-null junk pointer so that the check below proves the failing call
        // cleared it.
        IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(CoCreateInstance(kOtherClsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  c.expected);
        EXPECT_EQ(object, nullptr);
        // rfind with position 0 looks only at the start of the text, so this asks whether the
        // description begins with c.says.
        EXPECT_EQ(TakeErrorDescription().rfind(c.says, 0), 0u) << c.says;
    }
    // This class has no key in the registry at all, and the answer is the same as for a key
    // without a server. Here the whole description is compared.
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kThingClsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(TakeErrorDescription(), "No library in this process serves the class "
                                      "{0C5A1B7E-2F4D-4E6A-9B8C-1D2E3F405162}, and the registry names no server for "
                                      "it: the class is not registered" +
                                          WhatToDo());
    EXPECT_EQ(CoCreateInstance(kThingClsid, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

// Sets up both hive files in each row and compares the complete description of a failed ProgID
// lookup. It shows how the files are sorted into read, unreadable and absent, and that an
// unreadable one changes both the order and the ending of the message.
TEST_F(ClassTableTest, TheDescriptionSaysWhichHiveFilesWereReadWhichCannotBeAndWhichAreAbsent)
{
    enum Hive { Absent, File, Folder, Fifo };  // what stands at the hive file's name
    const std::string unknown =
        "No library in this process announces the ProgID 'No.Such.Thing', and the registry has no class for it";
    const struct {
        Hive machine, user;
        const char* hives;
        const char* unreadable;  // the hive that cannot be read, why and what to do; said first
    } cases[] = {
        {Absent, Absent, "absent: <machine>, <user>", nullptr},
        {File, Absent, "read: <machine>; absent: <user>", nullptr},
        {Absent, File, "read: <user>; absent: <machine>", nullptr},
        {File, File, "read: <machine>, <user>", nullptr},
        // A file that exists but reads as an empty hive is not said to have been read.
        {Folder, Absent, "cannot be read: <machine> (Is a directory); absent: <user>",
         "<machine> cannot be read: Is a directory (move the folder away; the next write makes the hive anew)"},
        {File, Fifo, "read: <machine>; cannot be read: <user> (it is a FIFO, not a hive file)",
         "<user> cannot be read: it is a FIFO, not a hive file (move it away; the next write makes the hive anew)"},
    };
    // Unlike WhatToDo, this accepts a text with only one of the marks, which the unreadable column
    // needs. It replaces the first occurrence of each mark.
    auto named = [this](std::string text) {
        for (const auto& [mark, file] : {std::pair{"<machine>", "/machine.hive"}, std::pair{"<user>", "/user.hive"}})
            if (size_t at = text.find(mark); at != std::string::npos)
                text.replace(at, std::string_view(mark).size(), dir_.path() + file);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hives);
        for (const auto& [hive, file] : {std::pair{c.machine, "/machine.hive"}, std::pair{c.user, "/user.hive"}}) {
            const std::string path = dir_.path() + file;
            // Takes away what the previous row left, whether a file, an empty folder or a FIFO;
            // when there is nothing, remove simply reports false.
            std::filesystem::remove(path);
            // This first line alone makes a valid hive without keys, so the file counts as read
            // although it registers nothing.
            if (hive == File) std::ofstream(path) << "TavrolenDC registry hive 1\n";
            if (hive == Folder) {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            }
            // Opening a FIFO for reading normally waits for a writer. The lookup has to recognise
            // it and return, or the test would hang here.
            if (hive == Fifo) {
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            }
        }
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"No.Such.Thing", &clsid), CO_E_CLASSSTRING);
        // A hive file that cannot be read may hold the registration: that comes first.
        EXPECT_EQ(TakeErrorDescription(),
                  c.unreadable ? "The registry file " + named(c.unreadable) + ", and what it registers is unseen. " +
                                     unknown + " (" + named(c.hives) + ")."
                               : unknown + ": the ProgID is not registered" + WhatToDo(c.hives));
    }
}

// Root registers with a strict umask, so the hive is made for every user to read; one that a user
// may not read all the same is named first, with what to do, when that user's creation fails.
TEST_F(ClassTableTest, AUserToldTheClassIsUnknownIsToldFirstOfAHiveItCannotRead)
{
    // Needs root, because it switches to another user and relies on the files belonging to user 0.
    if (geteuid() != 0) GTEST_SKIP() << groupmember::kNeedsRoot;
    const std::string hive = dir_.path() + "/machine.hive";
    // Lets the other user enter the folder, so that only the mode of the hive file decides whether
    // the hive can be read.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    // Under this umask a file created in the ordinary way would be closed to everyone but its
    // owner. The first outsider run succeeds only if the hive was made readable in spite of it.
    // The old umask is put back right after the write.
    const mode_t umaskWas = umask(077);
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ClassKey(kOtherClsid) + "\\InprocServer32", "", "libm.so.6"),
              ERROR_SUCCESS);
    umask(umaskWas);
    // Creates the class as the outsider and reports the outcome as a status: 0 means the
    // registration was read, since libm was loaded and found to have no entry point; 1 means the
    // class was unknown; 2 is any other result. The description comes back through said.
    auto outsiderCreates = [this] {
        return groupmember::RunAs(groupmember::kOutsider, false, [](std::string& said) {
            IUnknown* object = nullptr;
            const HRESULT hr = CoCreateInstance(kOtherClsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                reinterpret_cast<void**>(&object));
            said = TakeErrorDescription();
            return hr == CO_E_ERRORINDLL ? 0 : hr == REGDB_E_CLASSNOTREG ? 1 : 2;
        });
    };
    groupmember::Outcome outsider = outsiderCreates();
    EXPECT_EQ(outsider.status, 0) << "the registration is read: " << outsider.said;

    // The owner and the group may still read, but the outsider is neither, so the same creation
    // now ends as class not registered, with status 1.
    ASSERT_EQ(chmod(hive.c_str(), 0640), 0);
    outsider = outsiderCreates();
    EXPECT_EQ(outsider.status, 1);
    EXPECT_EQ(outsider.said.rfind("The registry file " + hive + " cannot be read: Permission denied (" + hive +
                                      " refuses this user (it belongs to user 0 and group 0, mode 0640): let this "
                                      "user read it (chmod a+r " + hive + "), or read as a user who may), and what "
                                      "it registers is unseen. No library in this process serves ",
                                  0),
              0u)
        << outsider.said;
}

TEST_F(ClassTableTest, ProgIdsResolveThroughTheTableAndTheRegistry)
{
    // The registry side is written first: a redirected ProgID, a direct one, a loop and a broken
    // CLSID. Two table registrations follow, one without any ProgID and one with its own names, so
    // that each lookup shows which source answered.
    const std::string thing = GuidToString(kThingClsid), other = GuidToString(kOtherClsid);
    // The version-independent ProgID has no CLSID of its own and points at the current version.
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Maker.Thing\\CurVer", "", "Maker.Thing.2"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Maker.Thing.2\\CLSID", "", thing), ERROR_SUCCESS);
    // A ProgID with a CLSID of its own is not redirected.
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Maker.Direct\\CLSID", "", other), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Maker.Direct\\CurVer", "", "Maker.Thing.2"), ERROR_SUCCESS);
    // Versions that point at each other must not hang the lookup.
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Loop.A\\CurVer", "", "Loop.B"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Loop.B\\CurVer", "", "Loop.A"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Bad.Clsid\\CLSID", "", "not a guid"), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ClassKey(kOtherClsid) + "\\ProgID", "", "Maker.Direct"), ERROR_SUCCESS);

    auto* factory = new ThingFactory(5);
    // Registered without ProgIDs: Maker.Thing can only resolve through the registry, while the
    // class itself is created from the table.
    ClassRegistration registration({kThingClsid, {}, {}, {}}, factory);
    factory->Release();
    auto* tableFactory = new ThingFactory(6);
    ClassRegistration tableOnly({kOtherClsid, u"Table.Other.3", u"Table.Other", {}}, tableFactory);
    tableFactory->Release();

    struct Case {
        std::u16string progId;
        HRESULT hr;
        CLSID clsid;
    };
    const Case cases[] = {
        {u"Maker.Thing", S_OK, kThingClsid},
        {u"MAKER.THING.2", S_OK, kThingClsid},
        {u"Maker.Direct", S_OK, kOtherClsid},
        {u"table.other", S_OK, kOtherClsid},
        {u"Table.Other.3", S_OK, kOtherClsid},
        {u"Loop.A", CO_E_CLASSSTRING, GUID_NULL},
        {u"Bad.Clsid", CO_E_CLASSSTRING, GUID_NULL},
        {u"No.Such.Thing", CO_E_CLASSSTRING, GUID_NULL},
        {u"", CO_E_CLASSSTRING, GUID_NULL},
        {u"CLSID\\" + GuidToOleString(kOtherClsid), CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const Case& c : cases) {
        const std::string name = NarrowFromOle(c.progId);
        SCOPED_TRACE(name);
        // Preset to an unrelated GUID, so that a failed lookup has to overwrite it with GUID_NULL
        // to pass.
        CLSID clsid = kListeners;
        EXPECT_EQ(CLSIDFromProgID(c.progId.c_str(), &clsid), c.hr);
        EXPECT_EQ(clsid, c.clsid);
        // An unknown ProgID names itself; the one it was redirected to would only puzzle its caller.
        EXPECT_EQ(TakeErrorDescription(), c.hr == S_OK ? std::string()
                                                        : "No library in this process announces the ProgID '" + name +
                                                              "', and the registry has no class for it: the ProgID "
                                                              "is not registered" +
                                                              WhatToDo());
    }

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Maker.Thing", &clsid), S_OK);
    // The two sources work together here: the registry turned Maker.Thing into the CLSID by way of
    // Maker.Thing.2, and the table's factory made the object with value 5.
    EXPECT_EQ(CreateAndRead(clsid), 5);

    LPOLESTR progId = nullptr;
    // The registry gives this class the ProgID Maker.Direct, but the table's answer wins, and it
    // is the versioned name. The caller owns the returned string and frees it with CoTaskMemFree.
    ASSERT_EQ(ProgIDFromCLSID(kOtherClsid, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Table.Other.3");
    CoTaskMemFree(progId);
    // This class has no ProgID in either source. progId still holds the address just freed, so the
    // failing call must reset it to null.
    EXPECT_EQ(ProgIDFromCLSID(kThingClsid, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

// Nothing is registered in the table here, so the ProgID subkey of the class supplies the answer.
TEST_F(ClassTableTest, ProgIdFromTheRegistry)
{
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ClassKey(kOtherClsid) + "\\ProgID", "", "Maker.Other.1"),
              ERROR_SUCCESS);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kOtherClsid, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Maker.Other.1");
    CoTaskMemFree(progId);
}

TEST_F(ClassTableTest, CategoryEnumerationJoinsTableAndRegistry)
{
    const CLSID regListener = GuidFromString("{AAAAAAAA-0000-0000-0000-000000000001}");
    const CLSID regOther = GuidFromString("{AAAAAAAA-0000-0000-0000-000000000002}");
    const CLSID regDemanding = GuidFromString("{AAAAAAAA-0000-0000-0000-000000000003}");
    // A category is a subkey named by its GUID; the key's existence is what counts, and its
    // default value stays empty. A failed ASSERT inside the lambda ends only the lambda, not the
    // test.
    auto implement = [&](REFCLSID clsid, const char* kind, REFGUID category) {
        ASSERT_EQ(
            RegWriteString(HKEY_CLASSES_ROOT, ClassKey(clsid) + "\\" + kind + "\\" + GuidToString(category), "", ""),
            ERROR_SUCCESS);
    };
    implement(regListener, "Implemented Categories", kListeners);
    implement(regOther, "Implemented Categories", kOtherCategory);
    implement(regDemanding, "Implemented Categories", kListeners);
    // Makes this class a listener that also demands something of its caller. The three queries
    // below differ only in how they treat such a class.
    implement(regDemanding, "Required Categories", kRequiredCategory);
    auto* factory = new ThingFactory(1);
    ClassRegistration registration({kThingClsid, {}, {}, {kListeners}}, factory);
    factory->Release();

    ICatInformation* categories = nullptr;
    // The category manager is created although the test registered no class for it, neither in the
    // table nor in the registry.
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                               reinterpret_cast<void**>(&categories)),
              S_OK);
    // Returns the listeners for one setting of the required categories. Order is not the subject
    // here, so the result is sorted and the expected lists are sorted the same way.
    auto classesOf = [&](ULONG cRequired, const CATID* required) {
        IEnumCLSID* classes = nullptr;
        EXPECT_EQ(categories->EnumClassesOfCategories(1, &kListeners, cRequired, required, &classes), S_OK);
        std::vector<CLSID> found;
        CLSID batch[64];
        ULONG fetched = 0;
        HRESULT hr = S_OK;
        // S_OK means a full batch of 64 and S_FALSE the last, shorter one. What was fetched is
        // therefore added before hr is looked at again, or the final classes would be lost.
        while (hr == S_OK) {
            hr = classes->Next(64, batch, &fetched);
            found.insert(found.end(), batch, batch + fetched);
        }
        EXPECT_EQ(hr, S_FALSE);
        classes->Release();
        std::sort(found.begin(), found.end());
        return found;
    };
    std::vector<CLSID> plain{kThingClsid, regListener};
    std::sort(plain.begin(), plain.end());
    // With a count of 0 the caller offers no categories, so regDemanding is left out. A count of
    // -1 ignores requirements, and offering kRequiredCategory meets the demand, so both of those
    // give all three classes.
    EXPECT_EQ(classesOf(0, nullptr), plain);
    std::vector<CLSID> all{kThingClsid, regListener, regDemanding};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(classesOf(static_cast<ULONG>(-1), nullptr), all);
    EXPECT_EQ(classesOf(1, &kRequiredCategory), all);

    // S_FALSE is the plain answer no, not an error: regOther implements only the other category.
    EXPECT_EQ(categories->IsClassOfCategories(regOther, 1, &kListeners, 0, nullptr), S_FALSE);
    EXPECT_EQ(categories->IsClassOfCategories(regOther, 1, &kOtherCategory, 0, nullptr), S_OK);
    IEnumCLSID* bad = nullptr;
    // A count of 2 without an array is an invalid argument.
    EXPECT_EQ(categories->EnumClassesOfCategories(2, nullptr, 0, nullptr, &bad), E_INVALIDARG);
    categories->Release();
}

// The same question asked again and again gets the answer the registry and the class table give
// at that moment: every change in between, by this process, by another or in the class table,
// shows in the very next answer, in the same order a first answer would have.
TEST_F(ClassTableTest, CategoryAnswersFollowEveryChangeAtOnce)
{
    const CLSID first = GuidFromString("{BBBBBBBB-0000-0000-0000-000000000001}");
    const CLSID second = GuidFromString("{BBBBBBBB-0000-0000-0000-000000000002}");
    const CLSID third = GuidFromString("{BBBBBBBB-0000-0000-0000-000000000003}");
    const auto implementedKey = [&](REFCLSID clsid) {
        return ClassKey(clsid) + "\\Implemented Categories\\" + GuidToString(kListeners);
    };
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, implementedKey(first), "", ""), ERROR_SUCCESS);
    ICatInformation* categories = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                               reinterpret_cast<void**>(&categories)),
              S_OK);
    // Keeps the order of the enumeration, because here the order is part of what is checked.
    // Classes are fetched one at a time, the only case in which COM allows a null pointer for the
    // fetched count.
    auto listeners = [&] {
        IEnumCLSID* classes = nullptr;
        EXPECT_EQ(categories->EnumClassesOfCategories(1, &kListeners, 0, nullptr, &classes), S_OK);
        std::vector<CLSID> found;
        CLSID one{};
        while (classes && classes->Next(1, &one, nullptr) == S_OK) found.push_back(one);
        if (classes) classes->Release();
        return found;
    };
    using List = std::vector<CLSID>;
    EXPECT_EQ(listeners(), List{first});
    // Asked again with nothing changed in between, so that an answer kept from the first time is
    // also put to the test before the changes start.
    EXPECT_EQ(listeners(), List{first});

    // This process adds a class and then takes one away.
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, implementedKey(second), "", ""), ERROR_SUCCESS);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(listeners(), (List{first, second}));
    // Deletes the whole class key, and the category subkey disappears with it.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey(first).c_str()), ERROR_SUCCESS);
    EXPECT_EQ(listeners(), List{second});

    // Another process adds one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves with _exit, so it runs neither the destructors nor the exit handlers it
    // inherited from the test process. Its status tells whether the write succeeded.
    if (child == 0) _exit(RegWriteString(HKEY_CLASSES_ROOT, implementedKey(third), "", "") == ERROR_SUCCESS ? 0 : 1);
    int exitStatus = -1;
    // Waiting for the child puts its write before the next question, so the new class has to be in
    // that answer.
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
    EXPECT_EQ(listeners(), (List{second, third}));

    // The class table: a registration comes first while it lasts.
    {
        auto* factory = new ThingFactory(1);
        ClassRegistration registration({kThingClsid, {}, {}, {kListeners}}, factory);
        factory->Release();
        EXPECT_EQ(listeners(), (List{kThingClsid, second, third}));
    }
    EXPECT_EQ(listeners(), (List{second, third}));

    // The thread's own changes in an open batch are seen before they are written, and are gone
    // with a batch that ends without writing them.
    {
        // The deletion is made inside a batch that nothing writes out. The thread sees second gone
        // while the batch is open, and has it back once the batch is destroyed at the end of the
        // block.
        tdc::registry::HiveBatch batch;
        ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey(second).c_str()), ERROR_SUCCESS);
        EXPECT_EQ(listeners(), List{third});
    }
    EXPECT_EQ(listeners(), (List{second, third}));
    categories->Release();
}

// Four threads register, create and revoke 200 times each, to show that the table stands up to
// concurrent changes. Failures are counted in an atomic and judged after the joins.
TEST_F(ClassTableTest, ConcurrentRegistrationAndCreation)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CLSID clsid = kThingClsid;
            // Gives each thread a CLSID of its own, so a thread should see its own factory's value
            // whatever the others do. CreateAndRead's -1 for a failure cannot be mistaken for one,
            // as t runs from 0 to 3.
            clsid.Data1 += static_cast<uint32_t>(t);
            for (int i = 0; i < 200; ++i) {
                auto* factory = new ThingFactory(t);
                DWORD cookie = 0;
                if (CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie) != S_OK)
                    ++failures;
                factory->Release();
                if (CreateAndRead(clsid) != t) ++failures;
                if (CoRevokeClassObject(cookie) != S_OK) ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(ComRuntime, InitializationCountsAndTaskMemory)
{
    // Runs on a fresh thread, whose count of initializations starts at zero whatever the test's
    // main thread did before.
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // The second call names another threading model and still only raises the count, which
        // S_FALSE reports. Two CoUninitialize calls balance it, so the CoInitialize after them is
        // a first one again and gives S_OK.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
        CoUninitialize();  // one too many is harmless
    }).join();
    void* block = CoTaskMemAlloc(16);
    ASSERT_NE(block, nullptr);
    block = CoTaskMemRealloc(block, 64);
    ASSERT_NE(block, nullptr);
    // Resizing to 0 frees the block and returns null, so there is nothing left to free afterwards.
    // The last line shows that freeing null is allowed.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);
    CoTaskMemFree(nullptr);
}

}  // namespace
