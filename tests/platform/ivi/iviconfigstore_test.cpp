/*
 * Exercises the IVI configuration store end to end: real XML files go into a temporary directory,
 * are loaded through Deserialize, and are read back through the COM-style getters. The fixture
 * supplies the directory, a fresh store object and a temporary registry, and a derived fixture
 * also keeps the process-default environment variable out of the way. The first tests settle which
 * file is opened; later ones cover missing or unreadable files, malformed content, deep nesting,
 * object lifetime and argument checks. A document that is unusable as a whole must leave the
 * earlier content in place, while a single bad entry is dropped and reported without failing the
 * load.
 */
#include <sys/stat.h>

#include "platform/com/errorinfo.h"
#include "platform/win32/registry.h"

#include "tests/platform/ivi/storefiles.h"

namespace {

// The store as the driver opens it: the process default location, else the master location.
HRESULT OpenAsTheDriverDoes(IviConfigStore* store)
{
    // A null BSTR counts as an empty string: SysStringLen gives 0 for it and SysFreeString ignores
    // it, so the single free at the end covers each path through the function.
    BSTR location = nullptr;
    HRESULT hr = store->get_ProcessDefaultLocation(&location);
    if (SUCCEEDED(hr) && SysStringLen(location) == 0) {
        // The first string has to be freed before the same variable is passed as an out parameter
        // again, otherwise its allocation would be lost.
        SysFreeString(location);
        location = nullptr;
        hr = store->get_MasterLocation(&location);
    }
    // An empty master location is passed on as it is; Deserialize turns it into the file-not-found
    // result the tests look for.
    if (SUCCEEDED(hr)) hr = store->Deserialize(location);
    SysFreeString(location);
    return hr;
}

const char kOneSession[] = R"(<DriverSessions><IviDriverSession id="d"><Name>S</Name>
  <Simulate>true</Simulate></IviDriverSession></DriverSessions>)";

// The environment belongs to the whole process, so the variable is removed before the base fixture
// creates its store and again after the test. Without the first removal a value from the calling
// shell could redirect a test; without the second, a value set here would reach the tests that run
// later.
struct Locations : StoreFiles {
    void SetUp() override
    {
        unsetenv(kIviProcessDefaultStoreVariable);
        StoreFiles::SetUp();
    }
    void TearDown() override
    {
        unsetenv(kIviProcessDefaultStoreVariable);
        StoreFiles::TearDown();
    }
};

TEST_F(Locations, MasterStoreUnderTheIviRoot)
{
    std::unique_ptr<IviConfigStore> store;
    // The store is created before the registry value exists, yet the master location is expected
    // to appear once the value is written. An implementation that fixed the root at creation time
    // would fail below.
    ASSERT_EQ(IviConfigStore::CreateInstance(&store), S_OK);
    // No root known: no master store, and that is only a failed Deserialize.
    EXPECT_EQ(Text(store.get(), &IviConfigStore::get_MasterLocation), "");
    EXPECT_EQ(OpenAsTheDriverDoes(store.get()), IVICONFIG_E_FILE_NOT_FOUND);

    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", m_dir.string()), ERROR_SUCCESS);
    std::string master = Write("Data/IviConfigurationStore.xml", Store(kOneSession));
    EXPECT_EQ(Text(store.get(), &IviConfigStore::get_MasterLocation), master);
    ASSERT_EQ(OpenAsTheDriverDoes(store.get()), S_OK) << store->LastErrorDescription();
    EXPECT_EQ(Text(store.get(), &IviConfigStore::get_ActualLocation), master);
    // A root with a trailing slash must give the same path as one without, with no doubled
    // separator, because the result is compared as text with the path of the written file.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", m_dir.string() + "/"),
              ERROR_SUCCESS);
    EXPECT_EQ(Text(store.get(), &IviConfigStore::get_MasterLocation), master);
}

TEST_F(Locations, ProcessDefaultStoreFromTheEnvironment)
{
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\IVI", "IviStandardRootDir", m_dir.string()), ERROR_SUCCESS);
    // The master store exists but has no sessions. Finding "S" therefore proves that own.xml was
    // opened, and not finding it later proves that the master was.
    Write("Data/IviConfigurationStore.xml", Store(""));
    std::string own = Write("own.xml", Store(kOneSession));
    // Set before CreateInstance, so the test holds whether the variable is read at creation or at
    // the call.
    setenv(kIviProcessDefaultStoreVariable, own.c_str(), 1);
    std::unique_ptr<IviConfigStore> store;
    ASSERT_EQ(IviConfigStore::CreateInstance(&store), S_OK);
    EXPECT_EQ(Text(store.get(), &IviConfigStore::get_ProcessDefaultLocation), own);
    ASSERT_EQ(OpenAsTheDriverDoes(store.get()), S_OK);
    IviDriverSession* session = nullptr;
    EXPECT_EQ(store->GetDriverSession(u"S", &session), S_OK);

    // An explicitly empty location outranks the environment variable, which is still set here. The
    // next open falls through to the master store, and its load replaces the sessions read from
    // own.xml.
    ASSERT_EQ(store->put_ProcessDefaultLocation(u""), S_OK);
    ASSERT_EQ(OpenAsTheDriverDoes(store.get()), S_OK);
    EXPECT_EQ(store->GetDriverSession(u"S", &session), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(StoreFiles, StoreProperties)
{
    // These elements stand directly under the root, so they describe the store itself and not an
    // entry in one of its collections.
    ASSERT_EQ(LoadStore(R"(<Name>IVI Configuration Server</Name><Description>Bench</Description>
      <Vendor>Lab</Vendor><Revision>1.6</Revision>
      <SpecificationMajorVersion>1</SpecificationMajorVersion><SpecificationMinorVersion>6</SpecificationMinorVersion>)"),
              S_OK);
    EXPECT_EQ(Text(m_store.get(), &IviConfigStore::get_Name), "IVI Configuration Server");
    EXPECT_EQ(Text(m_store.get(), &IviConfigStore::get_Description), "Bench");
    EXPECT_EQ(Text(m_store.get(), &IviConfigStore::get_Vendor), "Lab");
    EXPECT_EQ(Text(m_store.get(), &IviConfigStore::get_Revision), "1.6");
    EXPECT_EQ(Get(m_store.get(), &IviConfigStore::get_SpecificationMajorVersion), 1);
    EXPECT_EQ(Get(m_store.get(), &IviConfigStore::get_SpecificationMinorVersion), 6);
}

TEST_F(StoreFiles, NoStoreFile)
{
    const std::string fifo = (m_dir / "fifo.xml").string();
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The store has to turn it down without waiting, or the test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::path big = m_dir / "big.xml";
    // The temporary stream is closed at the end of the statement, so the file exists with one byte
    // before it is resized.
    std::ofstream(big).put('<');
    // One byte over the limit is the smallest size that must be refused.
    std::filesystem::resize_file(big, kIviMaxStoreFileBytes + 1);  // sparse: nothing is written

    const std::pair<std::string, HRESULT> cases[] = {
        {"", IVICONFIG_E_FILE_NOT_FOUND},
        {(m_dir / "absent.xml").string(), IVICONFIG_E_FILE_NOT_FOUND},
        {(m_dir / "absent/dir/store.xml").string(), IVICONFIG_E_FILE_NOT_FOUND},
        {m_dir.string(), IVICONFIG_E_CANTREAD},
        {fifo, IVICONFIG_E_CANTREAD},
        {big.string(), IVICONFIG_E_CANTREAD},
    };
    // Paths that lead to no file give "not found", while something that exists but is not a
    // readable regular file of acceptable size gives "can't read". The description must name the
    // path, except for the empty one, where there is nothing to name.
    for (const auto& [path, hr] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Load(path), hr);
        EXPECT_FALSE(m_store->LastErrorDescription().empty());
        if (!path.empty()) {
            EXPECT_NE(m_store->LastErrorDescription().find(path), std::string::npos);
        }
    }
    EXPECT_EQ(m_store->Deserialize(nullptr), IVICONFIG_E_FILE_NOT_FOUND);
    // A store that has never loaded anything still hands out a collection, an empty one, so
    // callers can iterate without a special case.
    IviDriverSessionCollection* sessions = Get(m_store.get(), &IviConfigStore::get_DriverSessions);
    EXPECT_EQ(Get(sessions, &IviDriverSessionCollection::get_Count), 0);
}

// One malformed document and the report expected for it. Entry cases must give a nonzero line,
// since the loop over them checks the line unconditionally; only whole-store cases may use 0.
struct BrokenCase {
    const char* what;
    std::string text;
    const char* says;  // part of the description
    int line;          // the line the description names; 0: none
    bool wholeStore = false;  // the store is refused; otherwise only the entry is skipped
};

TEST_F(StoreFiles, ABrokenStoreIsRefusedAndABrokenEntrySkippedWithItsReason)
{
    const std::string deep = [] {
        std::string open, close;
        for (int i = 0; i < 40; ++i) {
            open += "<IviStructure><Name>n</Name><DataComponents>";
            close += "</DataComponents></IviStructure>";
        }
        return "<DriverSessions><IviDriverSession><Name>S</Name><DataComponents>" + open + close +
               "</DataComponents></IviDriverSession></DriverSessions>";
    }();
    const BrokenCase cases[] = {
        {"empty file", "", "not well-formed XML", 0, true},
        {"truncated", Store(kOneSession).substr(0, 120), "not well-formed XML", 4, true},
        {"binary", std::string("\x00\x01\xFF\xFE<<\x80", 7), "not well-formed XML", 1, true},
        {"other root", "<?xml version=\"1.0\"?>\n<Config/>", "root element is <Config>", 2, true},
        {"dangling idref",
         Store("<DriverSessions><IviDriverSession><Name>S</Name>\n<HardwareAsset><IviHardwareAsset idref=\"nope\"/>"
               "</HardwareAsset></IviDriverSession></DriverSessions>"),
         "'nope' names no entry", 4},
        {"reference without idref",
         Store("<DriverSessions><IviDriverSession><Name>S</Name><SoftwareModule><IviSoftwareModule/>"
               "</SoftwareModule></IviDriverSession></DriverSessions>"),
         "has no idref", 3},
        {"reference of the wrong class",
         Store("<HardwareAssets><IviHardwareAsset id=\"a\"/></HardwareAssets><DriverSessions><IviDriverSession>"
               "<SoftwareModule><IviSoftwareModule idref=\"a\"/></SoftwareModule></IviDriverSession></DriverSessions>"),
         "names an <IviHardwareAsset>", 3},
        {"reference to the wrong kind",
         Store("<HardwareAssets><IviHardwareAsset id=\"a\"/></HardwareAssets><DriverSessions><IviDriverSession>"
               "<SoftwareModule><IviHardwareAsset idref=\"a\"/></SoftwareModule></IviDriverSession></DriverSessions>"),
         "another kind", 3},
        {"duplicate id",
         Store("<HardwareAssets><IviHardwareAsset id=\"a\"/>\n<IviHardwareAsset id=\"a\"/></HardwareAssets>"),
         "'a' is defined twice", 4},
        {"flag that is no boolean",
         Store("<DriverSessions><IviDriverSession><Name>S</Name>\n<Simulate>yes</Simulate>"
               "</IviDriverSession></DriverSessions>"),
         "<Simulate> holds 'yes'", 4},
        {"integer past 32 bits",
         Store("<SpecificationMajorVersion>4294967296</SpecificationMajorVersion>"), "not a 32-bit integer", 3, true},
        {"range bound that is no integer",
         Store("<DriverSessions><IviDriverSession><VirtualNames><IviVirtualName><VirtualRanges><IviVirtualRange>"
               "<Min>1.5</Min></IviVirtualRange></VirtualRanges></IviVirtualName></VirtualNames></IviDriverSession>"
               "</DriverSessions>"),
         "<Min> holds '1.5'", 3},
        {"real that is no number",
         Store("<DriverSessions><IviDriverSession><DataComponents><IviReal><Value>5,0</Value></IviReal>"
               "</DataComponents></IviDriverSession></DriverSessions>"),
         "<Value> holds '5,0'", 3},
        {"structures nested too deep", Store(deep), "nest deeper than", 3},
    };
    // Gives the store a known session, which each refused load below must leave untouched.
    ASSERT_EQ(LoadStore(kOneSession), S_OK);
    for (const auto& c : cases) {
        // Refused documents run first, in a loop of their own: a successful load from the second
        // group would replace the session "S" they are checked against.
        if (!c.wholeStore) continue;
        SCOPED_TRACE(c.what);
        const std::string path = Write("broken.xml", c.text);
        EXPECT_EQ(Load(path), IVICONFIG_E_INVALID_DATA);
        const std::string& description = m_store->LastErrorDescription();
        EXPECT_NE(description.find(c.says), std::string::npos) << description;
        EXPECT_NE(description.find(path), std::string::npos) << description;
        // The empty file has no line to name, so its 0 skips this check.
        if (c.line) {
            EXPECT_NE(description.find(", line " + std::to_string(c.line) + ":"), std::string::npos) << description;
        }
        // The same text must also reach COM callers through the thread's error object.
        // GetErrorInfo hands over a reference, which is released below, and the description is a
        // BSTR the caller frees.
        IErrorInfo* info = nullptr;
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        BSTR text = nullptr;
        EXPECT_EQ(info->GetDescription(&text), S_OK);
        EXPECT_EQ(NarrowFromBstr(text), description);
        SysFreeString(text);
        info->Release();
        // The refused file changes nothing: the store still holds what it read before.
        EXPECT_NE(Session("S"), nullptr);
    }
    // A malformed entry is left out with its reason; the store itself loads.
    for (const auto& c : cases) {
        if (c.wholeStore) continue;
        SCOPED_TRACE(c.what);
        const std::string path = Write("broken.xml", c.text);
        ASSERT_EQ(Load(path), S_OK) << m_store->LastErrorDescription();
        // Exactly one entry is expected, so one fault must not be reported twice, and the reasons
        // from the previous load must not pile up.
        ASSERT_EQ(m_store->SkippedEntries().size(), 1u);
        const std::string& description = m_store->SkippedEntries()[0];
        EXPECT_NE(description.find(c.says), std::string::npos) << description;
        EXPECT_NE(description.find(path), std::string::npos) << description;
        EXPECT_NE(description.find(", line " + std::to_string(c.line) + ":"), std::string::npos) << description;
        EXPECT_NE(description.find("The entry is skipped."), std::string::npos) << description;
    }
    // A load without faults has to leave the list empty, although the load just before it skipped
    // an entry.
    ASSERT_EQ(LoadStore(kOneSession), S_OK);
    EXPECT_TRUE(m_store->SkippedEntries().empty());
}

TEST_F(StoreFiles, DeepNestingOutsideTheStructuresIsPassedOver)
{
    std::string deep;
    // At 200000 levels a reader that recursed once per element would be likely to exhaust the
    // stack. The depth limit for structures must not apply here either, since the elements lie in
    // an element the store does not use.
    for (int i = 0; i < 200000; ++i) deep += "<x>";
    for (int i = 0; i < 200000; ++i) deep += "</x>";
    ASSERT_EQ(LoadStore(std::string(kOneSession) + "<Extension>" + deep + "</Extension>"), S_OK)
        << m_store->LastErrorDescription();
    EXPECT_NE(Session("S"), nullptr);
}

TEST_F(StoreFiles, ObjectsOutliveALaterDeserialize)
{
    ASSERT_EQ(LoadStore(kOneSession), S_OK);
    // A plain pointer into the first load's objects. It must remain readable after the second
    // load, even though the store no longer finds the session by name.
    IviDriverSession* first = Session("S");
    ASSERT_EQ(LoadStore(""), S_OK);
    IviDriverSession* none = nullptr;
    EXPECT_EQ(m_store->GetDriverSession(u"S", &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(Get(first, &IviDriverSession::get_Simulate), VARIANT_TRUE);
    EXPECT_EQ(Text(first, &IviDriverSession::get_Name), "S");
}

TEST_F(StoreFiles, MembersCheckTheirArguments)
{
    ASSERT_EQ(LoadStore(kOneSession), S_OK);
    IviDriverSession* session = Session("S");
    EXPECT_EQ(session->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(session->get_Simulate(nullptr), E_POINTER);
    EXPECT_EQ(session->get_HardwareAsset(nullptr), E_POINTER);
    EXPECT_EQ(m_store->GetDriverSession(u"S", nullptr), E_POINTER);
    EXPECT_EQ(IviQuery<IviStructure>(nullptr, nullptr), E_POINTER);
    std::vector<IviVirtualNameMapping> mappings;
    EXPECT_EQ(IviExpandVirtualNames(nullptr, &mappings), E_POINTER);
    EXPECT_EQ(IviExpandVirtualNames(session, nullptr), E_POINTER);

    IviDriverSessionCollection* sessions = Get(m_store.get(), &IviConfigStore::get_DriverSessions);
    // Starts as a valid pointer, so the null check after index 0 shows that a failed lookup clears
    // the out parameter and does not leave the old value behind.
    IviDriverSession* item = session;
    // Indexes start at 1. With one session loaded, 0 and 2 are the nearest misses on either side.
    for (LONG index : {0, 2, -1, INT32_MAX}) {
        EXPECT_EQ(sessions->get_Item(index, &item), DISP_E_BADINDEX) << index;
        EXPECT_EQ(item, nullptr);
    }
    // Lookup by index and lookup by name must return the same object, not two copies.
    EXPECT_EQ(At(sessions, 1), session);
    EXPECT_EQ(sessions->get_Item(1, nullptr), E_POINTER);
}

}  // namespace
