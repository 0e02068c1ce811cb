/*
 * Tests the translation between a session's virtual names and the driver's physical names. The
 * fixture loads a small configuration store, then feeds the session's names and the module's names
 * into one CConfigNames. The tests check both directions of translation, the qualified form, and
 * which names a newly loaded session replaces.
 */
#include "dfw/core/dfwconfignames.h"
#include "tests/platform/ivi/storefiles.h"

namespace {

// Builds one virtual name entry; without ranges the name maps as a whole.
std::string VirtualName(const char* name, const char* mapTo, const std::string& ranges = "")
{
    return std::string("<IviVirtualName><Name>") + name + "</Name><MapTo>" + mapTo + "</MapTo><VirtualRanges>" +
           ranges + "</VirtualRanges></IviVirtualName>";
}

// Virtual indexes 1 to 3 start at physical index 5, so index n becomes 5 + (n - 1): Out1 is
// Channel5 and Out3 is Channel7.
const char kRange[] = "<IviVirtualRange><Min>1</Min><Max>3</Max><StartingPhysicalIndex>5</StartingPhysicalIndex>"
                      "</IviVirtualRange>";

struct ConfigNames : StoreFiles {
    CConfigNames names;
    void SetUp() override
    {
        StoreFiles::SetUp();
        // Channel1 is stored with its qualifier and Channel2 without, which the qualified-name
        // checks rely on.
        const std::string store =
            R"(<SoftwareModules><IviSoftwareModule id="m"><Name>TavrolenDC</Name><PhysicalNames>
                 <IviPhysicalName><Name>OutputChannel!!Channel1</Name><RCName>OutputChannel</RCName></IviPhysicalName>
                 <IviPhysicalName><Name>Channel2</Name><RCName>OutputChannel</RCName></IviPhysicalName>
               </PhysicalNames></IviSoftwareModule></SoftwareModules>
               <DriverSessions><IviDriverSession><Name>S</Name><VirtualNames>)" +
            VirtualName("Out", "Channel", kRange) + VirtualName("Main", "Channel1") +
            VirtualName("Qualified", "OutputChannel!!Channel2") + VirtualName("Twice", "A!!B!!C") +
            R"(</VirtualNames></IviDriverSession></DriverSessions>)";
        ASSERT_EQ(LoadStore(store), S_OK) << m_store->LastErrorDescription();
        ASSERT_EQ(names.LoadVirtualNames(Session("S")), S_OK);
        IviSoftwareModule* module = nullptr;
        IviSoftwareModuleCollection* modules = nullptr;
        ASSERT_EQ(m_store->get_SoftwareModules(&modules), S_OK);
        ASSERT_EQ(modules->get_Item(u"TavrolenDC", &module), S_OK);
        ASSERT_EQ(names.LoadPhysicalNames(module), S_OK);
    }
};

TEST_F(ConfigNames, TranslationsInAnyCase)
{
    // Out4 lies past the range's maximum of 3 and comes back unchanged. Only the first qualifier
    // is stripped, so A!!B!!C gives B!!C.
    const std::pair<const char*, const char*> physical[] = {
        {"Out1", "Channel5"},   {"OUT2", "Channel6"},  {"out3", "Channel7"},  {"Out4", "Out4"},
        {"MAIN", "Channel1"},   {"qualified", "Channel2"}, {"Twice", "B!!C"},
        {"OutputChannel!!Channel4", "Channel4"},  // unmapped, still stripped of its qualifier
        {"Channel9", "Channel9"}};
    for (auto [name, expected] : physical) EXPECT_EQ(names.GetPhysicalName(name), expected) << name;

    // The range run backwards: CHANNEL7 is 7 - 5 + 1 = 3, hence Out3. Channel8 is beyond the range
    // and stays as it is.
    const std::pair<const char*, const char*> virtualNames[] = {
        {"channel5", "Out1"}, {"CHANNEL7", "Out3"}, {"Channel1", "Main"},
        {"outputchannel!!channel2", "Qualified"}, {"Channel8", "Channel8"}};
    for (auto [name, expected] : virtualNames) EXPECT_EQ(names.GetVirtualName(name), expected) << name;

    EXPECT_EQ(names.GetQualifiedName("OutputChannel", "Channel1"), "OutputChannel!!Channel1");
    // The module lists Channel2 without a qualifier, so none is added.
    EXPECT_EQ(names.GetQualifiedName("OutputChannel", "Channel2"), "Channel2");
    EXPECT_EQ(names.GetQualifiedName("outputchannel", "Channel1"), "Channel1");  // the module's names are exact
}

TEST_F(ConfigNames, ANewSessionReplacesTheVirtualNamesOnly)
{
    // This store has no software module at all, so the physical names checked below can only come
    // from the first load.
    ASSERT_EQ(LoadStore(R"(<DriverSessions><IviDriverSession><Name>S</Name><VirtualNames>)" +
                        VirtualName("Other", "Channel9") + "</VirtualNames></IviDriverSession></DriverSessions>"),
              S_OK);
    ASSERT_EQ(names.LoadVirtualNames(Session("S")), S_OK);
    // The old mapping is gone, and an unmapped name comes back in the caller's own case.
    EXPECT_EQ(names.GetPhysicalName("out1"), "out1");
    EXPECT_EQ(names.GetPhysicalName("OTHER"), "Channel9");
    EXPECT_EQ(names.GetQualifiedName("OutputChannel", "Channel1"), "OutputChannel!!Channel1");
    // A null session or module is answered with E_POINTER.
    EXPECT_EQ(names.LoadVirtualNames(nullptr), E_POINTER);
    EXPECT_EQ(names.LoadPhysicalNames(nullptr), E_POINTER);
}

}  // namespace
