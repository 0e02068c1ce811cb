/*
 * Builds small configuration store files out of string pieces, loads them and checks what the
 * published getters then give. SessionStore joins the fixed module and hardware asset with one
 * driver session, whose inner elements each test supplies, and a logical name that leads to it.
 * The StoreFiles fixture wraps and writes the text and loads it into m_store, and the tests then
 * reach sessions by name. A load must come before any lookup, and a test that loads several stores
 * looks its session up again after each load. Several tests expect S_OK from a load that left
 * entries out, so they check SkippedEntries or the failing lookup as well.
 */
#include <cmath>
#include <map>

#include "tests/platform/ivi/storefiles.h"

namespace {

// Sessions refer to this module through its id "sm1", so the id and the idref in the tests must
// change together. One physical name carries the "OutputChannel!!" prefix and the other does not,
// so that both spellings are read back. The model PKR10-5 differs from the models the sessions
// set, which shows whether a value came from the module or from the session.
const char kModule[] = R"(
  <SoftwareModules>
    <IviSoftwareModule id="sm1"><Name>TavrolenDC</Name><Description>DC power</Description>
      <DataComponents>
        <IviStructure id="m1"><Name>Configurable Initial Settings</Name><Type>Structure</Type>
          <DataComponents>
            <IviString id="m2"><Name>Model</Name><Type>String</Type><Value>PKR10-5</Value></IviString>
          </DataComponents>
        </IviStructure>
      </DataComponents>
      <PhysicalNames>
        <IviPhysicalName id="pn1"><Name>OutputChannel!!Channel1</Name><RCName>OutputChannel</RCName></IviPhysicalName>
        <IviPhysicalName id="pn2"><Name>Channel2</Name><RCName>OutputChannel</RCName></IviPhysicalName>
      </PhysicalNames>
    </IviSoftwareModule>
  </SoftwareModules>)";

// The id "ha1" is what a session's HardwareAsset element refers to. The asset is in each store
// built by SessionStore, but a session without that reference must not pick it up.
const char kAsset[] = R"(
  <HardwareAssets>
    <IviHardwareAsset id="ha1"><Name>BenchPsu</Name><Description/>
      <IOResourceDescriptor>TCPIP0::192.168.1.20::inst0::INSTR</IOResourceDescriptor></IviHardwareAsset>
  </HardwareAssets>)";

// A driver session around the given inner elements, named "PsuSession", with the logical name "MyPsu".
std::string SessionStore(const std::string& inner, const std::string& more = "")
{
    // The text of inner lands inside the session element, after its name and description. The text
    // of more follows the closed LogicalNames section, so it can bring whole sections of its own,
    // even second ones of a kind already present. The ids sm1, ha1, ds1 and ln1 are taken here;
    // using one again in more defines it twice.
    return std::string(kModule) + kAsset + R"(
  <DriverSessions>
    <IviDriverSession id="ds1"><Name>PsuSession</Name><Description/>)" +
           inner + R"(
    </IviDriverSession>
  </DriverSessions>
  <LogicalNames>
    <IviLogicalName id="ln1"><Name>MyPsu</Name><Session><IviDriverSession idref="ds1"/></Session></IviLogicalName>
  </LogicalNames>)" + more;
}

TEST_F(StoreFiles, LogicalNameLeadsToSessionWithHardwareAsset)
{
    // The root element is accepted under either name, and everything below it must read the same.
    for (const char* root : {"IviConfigStore", "IviConfigurationStore"}) {
        SCOPED_TRACE(root);
        const std::string inner = R"(
      <SoftwareModule><IviSoftwareModule idref="sm1"/></SoftwareModule>
      <HardwareAsset><IviHardwareAsset idref="ha1"/></HardwareAsset>
      <DriverSetup>Model=TVN40-15, Trace=true</DriverSetup>)";
        ASSERT_EQ(Load(Write("store.xml", Store(SessionStore(inner), root))), S_OK) << m_store->LastErrorDescription();
        // The logical name and the session's own name lead to the same session, so get_Name gives
        // "PsuSession" for both, not the name that was asked for.
        for (const char* name : {"MyPsu", "PsuSession"}) {
            IviDriverSession* session = Session(name);
            ASSERT_NE(session, nullptr);
            EXPECT_EQ(Text(session, &IviDriverSession::get_Name), "PsuSession");
            IviHardwareAsset* asset = Get(session, &IviDriverSession::get_HardwareAsset);
            ASSERT_NE(asset, nullptr);
            EXPECT_EQ(Text(asset, &IviHardwareAsset::get_IOResourceDescriptor), "TCPIP0::192.168.1.20::inst0::INSTR");
            EXPECT_EQ(Text(session, &IviDriverSession::get_DriverSetup), "Model=TVN40-15, Trace=true");
            EXPECT_EQ(Text(session, &IviDriverSession::get_SoftwareModuleName), "TavrolenDC");
            EXPECT_NE(Get(session, &IviDriverSession::get_SoftwareModule), nullptr);
        }
        // Names are compared exactly; an unknown name says which name it was.
        IviDriverSession* session = nullptr;
        EXPECT_EQ(m_store->GetDriverSession(u"mypsu", &session), TYPE_E_ELEMENTNOTFOUND);
        EXPECT_EQ(session, nullptr);
        EXPECT_NE(m_store->LastErrorDescription().find("'mypsu'"), std::string::npos);
        // A null name is answered like an unknown one, with an error code and no crash.
        EXPECT_EQ(m_store->GetDriverSession(nullptr, &session), TYPE_E_ELEMENTNOTFOUND);
    }
}

TEST_F(StoreFiles, SessionWithoutAssetOrModule)
{
    // An empty element, in its short or its long form, means no reference. It is no error: the
    // load succeeds, the object getters give null and the text getters give an empty string.
    ASSERT_EQ(LoadStore(SessionStore("<SoftwareModule/><HardwareAsset></HardwareAsset>")), S_OK)
        << m_store->LastErrorDescription();
    IviDriverSession* session = Session("MyPsu");
    EXPECT_EQ(Get(session, &IviDriverSession::get_HardwareAsset), nullptr);
    EXPECT_EQ(Get(session, &IviDriverSession::get_SoftwareModule), nullptr);
    EXPECT_EQ(Text(session, &IviDriverSession::get_SoftwareModuleName), "");
    EXPECT_EQ(Text(session, &IviDriverSession::get_DriverSetup), "");
}

TEST_F(StoreFiles, SessionFlagsInEveryBooleanForm)
{
    using Flag = HRESULT (IviDriverSession::*)(VARIANT_BOOL*);
    // Each element name is paired with the getter that must read it, so one loop covers all six
    // flags.
    const std::pair<const char*, Flag> flags[] = {
        {"Cache", &IviDriverSession::get_Cache},
        {"InterchangeCheck", &IviDriverSession::get_InterchangeCheck},
        {"QueryInstrStatus", &IviDriverSession::get_QueryInstrStatus},
        {"RangeCheck", &IviDriverSession::get_RangeCheck},
        {"RecordCoercions", &IviDriverSession::get_RecordCoercions},
        {"Simulate", &IviDriverSession::get_Simulate}};
    // Blanks and line ends around the word are ignored, and an element with no text counts as
    // false.
    const std::pair<const char*, VARIANT_BOOL> forms[] = {
        {"true", VARIANT_TRUE}, {"1", VARIANT_TRUE}, {" true\n", VARIANT_TRUE},
        {"false", VARIANT_FALSE}, {"0", VARIANT_FALSE}, {"", VARIANT_FALSE}};
    for (auto [element, getter] : flags) {
        for (auto [text, expected] : forms) {
            SCOPED_TRACE(std::string(element) + "=" + text);
            // The other five flags hold the opposite value, so a flag read from the wrong element shows.
            std::string inner;
            // Comparing the const char pointers is enough here, because both come from the same
            // array entry when the flag is the one under test. For Cache with the text "1", Cache
            // gets "1" and the other five get "false"; with "0" the other five get "true".
            for (auto [other, unused] : flags)
                inner += "<" + std::string(other) + ">" + (other == element ? text : expected ? "false" : "true") +
                         "</" + other + ">";
            ASSERT_EQ(LoadStore(SessionStore(inner)), S_OK) << m_store->LastErrorDescription();
            IviDriverSession* session = Session("MyPsu");
            // VARIANT_TRUE is -1, all bits set, so the complement turns it into 0 and turns 0 into
            // -1. The cast is needed because the operator widens its operand to int.
            for (auto [other, otherGetter] : flags)
                EXPECT_EQ(Get(session, otherGetter), other == element ? expected : VARIANT_BOOL(~expected)) << other;
        }
    }
    // A session that leaves the flags out has them all false.
    ASSERT_EQ(LoadStore(SessionStore("")), S_OK);
    for (auto [element, getter] : flags) EXPECT_EQ(Get(Session("MyPsu"), getter), VARIANT_FALSE) << element;
}

std::string VirtualNames(const std::string& entries)
{
    return "<VirtualNames>" + entries + "</VirtualNames>";
}
std::string VirtualName(const char* name, const char* mapTo, const std::string& ranges = "")
{
    // Without ranges the VirtualRanges element stays empty, and the name maps one to one onto
    // mapTo with no index added to either.
    return std::string("<IviVirtualName><Name>") + name + "</Name><MapTo>" + mapTo + "</MapTo><VirtualRanges>" +
           ranges + "</VirtualRanges></IviVirtualName>";
}
// Min and Max are both included, and start is the physical index that Min maps onto. Range(1, 3,
// 5) pairs 1 with 5, 2 with 6 and 3 with 7.
std::string Range(LONG min, LONG max, LONG start)
{
    return "<IviVirtualRange><Name>r</Name><Min>" + std::to_string(min) + "</Min><Max>" + std::to_string(max) +
           "</Max><StartingPhysicalIndex>" + std::to_string(start) + "</StartingPhysicalIndex></IviVirtualRange>";
}

// Uses EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
// stand in a function that returns one.
std::map<std::string, std::string> Expanded(IviDriverSession* session)
{
    std::vector<IviVirtualNameMapping> mappings;
    EXPECT_EQ(IviExpandVirtualNames(session, &mappings), S_OK);
    std::map<std::string, std::string> result;
    for (const auto& m : mappings) result[NarrowFromOle(m.virtualName)] = NarrowFromOle(m.physicalName);
    // The map keeps one entry per virtual name, so a name that was expanded twice would make it
    // smaller than the list.
    EXPECT_EQ(result.size(), mappings.size());
    return result;
}

TEST_F(StoreFiles, VirtualNamesWithRangesKeepTheirCase)
{
    // The cases cover a plain name, one range, two ranges on one name with a negative index, a
    // range whose Min is above its Max, and names holding "!!", which must pass through unsplit.
    // In "aux", -1 and 0 map to 10 and 11, and the second range maps 7 to 2.
    const std::string names = VirtualNames(
        VirtualName("Main", "Channel1") + VirtualName("OUT", "Channel", Range(1, 3, 5)) +
        VirtualName("aux", "ch", Range(-1, 0, 10) + Range(7, 7, 2)) + VirtualName("None", "x", Range(3, 2, 1)) +
        VirtualName("Qualified", "OutputChannel!!Channel2") + VirtualName("Rc!!", "!!Channel3"));
    ASSERT_EQ(LoadStore(SessionStore(names)), S_OK) << m_store->LastErrorDescription();
    IviDriverSession* session = Session("MyPsu");
    // Six names give nine entries: one for "Main", three each for "OUT" and "aux", one each for
    // the two with "!!", and none for "None", whose range is empty.
    const std::map<std::string, std::string> expected = {
        {"Main", "Channel1"},  {"OUT1", "Channel5"}, {"OUT2", "Channel6"}, {"OUT3", "Channel7"},
        {"aux-1", "ch10"},     {"aux0", "ch11"},     {"aux7", "ch2"},
        {"Qualified", "OutputChannel!!Channel2"},    {"Rc!!", "!!Channel3"}};
    EXPECT_EQ(Expanded(session), expected);

    // The published members the expansion stands on.
    IviVirtualNameCollection* collection = Get(session, &IviDriverSession::get_VirtualNames);
    // The collection counts the names as stored, so "None" is included although it expands to
    // nothing.
    EXPECT_EQ(Get(collection, &IviVirtualNameCollection::get_Count), 6);
    IviVirtualRange* range = At(Get(Named(collection, "OUT"), &IviVirtualName::get_VirtualRanges), 1);
    EXPECT_EQ(Get(range, &IviVirtualRange::get_Min), 1);
    EXPECT_EQ(Get(range, &IviVirtualRange::get_Max), 3);
    EXPECT_EQ(Get(range, &IviVirtualRange::get_StartingPhysicalIndex), 5);
}

TEST_F(StoreFiles, VirtualRangesBeyondASaneSizeMakeTheSessionUnreadable)
{
    // The whole 32-bit range holds 2^32 names, a count that would wrap to 0 in 32 bits. The third
    // case has two names only, but the second would need physical index INT32_MAX + 1. The last
    // adds up to 4097 names over two ranges, which has to stay above kIviMaxVirtualNamesPerSession
    // if that limit is changed.
    const std::pair<const char*, std::string> refused[] = {
        {"whole 32-bit range", Range(INT32_MIN, INT32_MAX, 0)},
        {"one more than allowed", Range(1, kIviMaxVirtualNamesPerSession + 1, 0)},
        {"physical index past 32 bits", Range(0, 1, INT32_MAX)},
        {"sum of ranges", Range(1, 4000, 0) + Range(1, 97, 0)},
    };
    for (const auto& [what, ranges] : refused) {
        SCOPED_TRACE(what);
        // The session is left out, and its logical name leads nowhere.
        ASSERT_EQ(LoadStore(SessionStore(VirtualNames(VirtualName("v", "p", ranges)))), S_OK);
        // Only the session is counted as skipped. The logical name that refers to it is not
        // reported separately; it just finds nothing.
        ASSERT_EQ(m_store->SkippedEntries().size(), 1u);
        EXPECT_NE(m_store->SkippedEntries()[0].find("PsuSession"), std::string::npos);
        IviDriverSession* session = nullptr;
        EXPECT_EQ(m_store->GetDriverSession(u"MyPsu", &session), TYPE_E_ELEMENTNOTFOUND);
    }
    // These sit right at the edges and must load. The second ends with both the virtual and the
    // physical index at INT32_MAX, where a 32-bit counter stepped once more after the last name
    // would overflow.
    const std::pair<const char*, std::string> accepted[] = {
        {"exactly the limit", Range(1, kIviMaxVirtualNamesPerSession, 0)},
        {"highest physical index", Range(INT32_MAX - 2, INT32_MAX, INT32_MAX - 2)},
        {"lowest indices", Range(INT32_MIN, INT32_MIN + 1, INT32_MIN)},
    };
    for (const auto& [what, ranges] : accepted) {
        SCOPED_TRACE(what);
        ASSERT_EQ(LoadStore(SessionStore(VirtualNames(VirtualName("v", "p", ranges)))), S_OK)
            << m_store->LastErrorDescription();
        std::vector<IviVirtualNameMapping> mappings;
        ASSERT_EQ(IviExpandVirtualNames(Session("MyPsu"), &mappings), S_OK);
        EXPECT_LE(mappings.size(), size_t{kIviMaxVirtualNamesPerSession});
    }
    // Reads the store that the loop loaded last, so "lowest indices" must remain the final
    // accepted case.
    EXPECT_EQ(Expanded(Session("MyPsu")).at("v-2147483648"), "p-2147483648");
}

// The settings component of the session: every type, as the driver reads it.
TEST_F(StoreFiles, ConfigurableSettingsOfEveryType)
{
    // Some components leave out Type, some values have blanks or a plus sign around the number,
    // and the last child is of an element kind that is not known. The positions matter, since the
    // checks below fetch the items by index, counted from 1.
    const std::string settings = R"(
      <DataComponents>
        <IviStructure id="s0"><Name>Configurable Initial Settings</Name><Type>Structure</Type>
          <DataComponents>
            <IviString><Name> Model </Name><Type>String</Type><Value>BKW30-2</Value></IviString>
            <IviInteger><Name>Count</Name><Type>Integer</Type><Value> -42 </Value></IviInteger>
            <IviInteger><Name>Plus</Name><Value>+7</Value></IviInteger>
            <IviReal><Name>Level</Name><Type>Real</Type><Units>V</Units><Value>5.25</Value></IviReal>
            <IviReal><Name>Tiny</Name><Value>-1E-3</Value></IviReal>
            <IviReal><Name>Big</Name><Value>INF</Value></IviReal>
            <IviBoolean><Name>On</Name><Type>Boolean</Type><Value>true</Value></IviBoolean>
            <IviBoolean><Name>One</Name><Value>1</Value></IviBoolean>
            <IviBoolean><Name>Off</Name><Value>0</Value></IviBoolean>
            <IviAPIReference><Name>Api</Name><Type>APIReference</Type></IviAPIReference>
            <IviStructure><Name>Nested</Name><DataComponents>
              <IviString><Name>Inner</Name><Value>x</Value></IviString></DataComponents></IviStructure>
            <IviSomethingNewer><Name>Skipped</Name></IviSomethingNewer>
          </DataComponents>
        </IviStructure>
      </DataComponents>)";
    ASSERT_EQ(LoadStore(SessionStore(settings)), S_OK) << m_store->LastErrorDescription();
    IviDataComponentCollection* top = Get(Session("MyPsu"), &IviDriverSession::get_DataComponents);
    IviStructure* structure = nullptr;
    ASSERT_EQ(IviQuery(Named(top, "Configurable Initial Settings"), &structure), S_OK);
    IviDataComponentCollection* items = Get(structure, &IviStructure::get_DataComponents);
    // Twelve children are written, but the unknown element is passed over without failing the
    // load. "Inner" belongs to the nested structure and is not counted here.
    ASSERT_EQ(Get(items, &IviDataComponentCollection::get_Count), 11);

    // Item 11 has no Type element and still answers "Structure", so the type does not depend on
    // that element being there.
    const std::pair<LONG, const char*> types[] = {{1, "String"}, {2, "Integer"}, {4, "Real"}, {7, "Boolean"},
                                                  {10, "APIReference"}, {11, "Structure"}};
    for (auto [index, type] : types) EXPECT_EQ(Text(At(items, index), &IviDataComponent::get_Type), type) << index;
    // Blanks in a name are kept, unlike those around a number such as " -42 ".
    EXPECT_EQ(Text(At(items, 1), &IviDataComponent::get_Name), " Model ");

    IviString* text = nullptr;
    ASSERT_EQ(IviQuery(At(items, 1), &text), S_OK);
    EXPECT_EQ(Text(text, &IviString::get_Value), "BKW30-2");
    for (auto [index, value] : {std::pair<LONG, LONG>{2, -42}, {3, 7}}) {
        IviInteger* integer = nullptr;
        ASSERT_EQ(IviQuery(At(items, index), &integer), S_OK);
        EXPECT_EQ(Get(integer, &IviInteger::get_Value), value);
    }
    // The values are compared exactly, so the text must be read to the same double as the literal:
    // -1E-3 to -0.001, and INF to positive infinity, which HUGE_VAL is here.
    for (auto [index, value] : {std::pair<LONG, double>{4, 5.25}, {5, -0.001}, {6, HUGE_VAL}}) {
        IviReal* real = nullptr;
        ASSERT_EQ(IviQuery(At(items, index), &real), S_OK);
        EXPECT_EQ(Get(real, &IviReal::get_Value), value);
    }
    for (auto [index, value] : {std::pair<LONG, VARIANT_BOOL>{7, VARIANT_TRUE}, {8, VARIANT_TRUE}, {9, VARIANT_FALSE}}) {
        IviBoolean* boolean = nullptr;
        ASSERT_EQ(IviQuery(At(items, index), &boolean), S_OK);
        EXPECT_EQ(Get(boolean, &IviBoolean::get_Value), value);
    }
    // A component answers only for its own type.
    IviInteger* wrong = reinterpret_cast<IviInteger*>(1);
    // The pointer starts out as a non-null dummy, so the null found afterwards shows that the
    // failed query cleared it.
    EXPECT_EQ(IviQuery(At(items, 1), &wrong), E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);
    EXPECT_EQ(IviQuery(At(items, 10), &structure), E_NOINTERFACE);
    ASSERT_EQ(IviQuery(At(items, 11), &structure), S_OK);
    EXPECT_EQ(Text(At(Get(structure, &IviStructure::get_DataComponents), 1), &IviDataComponent::get_Name), "Inner");
}

TEST_F(StoreFiles, StoreWithTheModuleButNotTheSession)
{
    // There is no DriverSessions or LogicalNames section at all, and the load still succeeds. The
    // module's settings and physical names can then be reached through the module's own name,
    // without a session.
    ASSERT_EQ(LoadStore(std::string(kModule) + kAsset), S_OK) << m_store->LastErrorDescription();
    IviDriverSession* session = nullptr;
    EXPECT_EQ(m_store->GetDriverSession(u"TCPIP0::10.0.0.2::INSTR", &session), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(session, nullptr);

    IviSoftwareModuleCollection* modules = Get(m_store.get(), &IviConfigStore::get_SoftwareModules);
    IviSoftwareModule* missing = nullptr;
    // Module names are compared exactly too, so the lower-case spelling finds nothing.
    EXPECT_EQ(modules->get_Item(u"tavrolendc", &missing), TYPE_E_ELEMENTNOTFOUND);
    IviSoftwareModule* module = Named(modules, "TavrolenDC");
    ASSERT_NE(module, nullptr);

    IviStructure* settings = nullptr;
    ASSERT_EQ(IviQuery(Named(Get(module, &IviSoftwareModule::get_DataComponents), "Configurable Initial Settings"),
                       &settings),
              S_OK);
    IviString* model = nullptr;
    ASSERT_EQ(IviQuery(At(Get(settings, &IviStructure::get_DataComponents), 1), &model), S_OK);
    EXPECT_EQ(Text(model, &IviString::get_Value), "PKR10-5");

    IviPhysicalNameCollection* names = Get(module, &IviSoftwareModule::get_PhysicalNames);
    ASSERT_EQ(Get(names, &IviPhysicalNameCollection::get_Count), 2);
    // The name keeps its "OutputChannel!!" prefix even though RCName gives the same word
    // separately.
    EXPECT_EQ(Text(At(names, 1), &IviPhysicalName::get_Name), "OutputChannel!!Channel1");
    EXPECT_EQ(Text(At(names, 1), &IviPhysicalName::get_RCName), "OutputChannel");
    EXPECT_EQ(Text(At(names, 2), &IviPhysicalName::get_Name), "Channel2");
}

TEST_F(StoreFiles, LogicalNameOfAnotherSessionKind)
{
    // The reference itself is sound, so the store loads. It is the lookup that fails, because the
    // target is an IviSession and not an IviDriverSession, and the message differs from the one
    // for an unknown name.
    ASSERT_EQ(LoadStore(R"(<Sessions><IviSession id="s1"><Name>Plain</Name></IviSession></Sessions>
      <LogicalNames><IviLogicalName><Name>L</Name><Session><IviSession idref="s1"/></Session></IviLogicalName>
      </LogicalNames>)"),
              S_OK)
        << m_store->LastErrorDescription();
    IviDriverSession* session = nullptr;
    EXPECT_EQ(m_store->GetDriverSession(u"L", &session), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_NE(m_store->LastErrorDescription().find("does not refer to a driver session"), std::string::npos);
}

TEST_F(StoreFiles, TextsNarrowBackToTheFileBytes)
{
    const std::string utf8Name = "B\xC3\xA4nk";  // "Bänk"
    ASSERT_EQ(LoadStore(SessionStore("<DriverSetup>TraceName=" + utf8Name + "</DriverSetup>")), S_OK);
    EXPECT_EQ(Text(Session("MyPsu"), &IviDriverSession::get_DriverSetup), "TraceName=" + utf8Name);

    // A UTF-16 file reads the same.
    std::string utf8 = Store(SessionStore("<DriverSetup>" + utf8Name + "</DriverSetup>"));
    // Changes the encoding in the XML declaration to match the bytes written below. It relies on
    // "UTF-8" occurring first there; were it absent, replace would throw.
    utf8.replace(utf8.find("UTF-8"), 5, "UTF-16");
    // The byte-order mark for little-endian UTF-16, which is why the loop writes the low byte of
    // each unit first.
    std::string utf16 = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char16_t unit = c;
        // Joins a two-byte UTF-8 sequence into one unit and steps over its second byte: C3 A4
        // gives 0xC0 | 0x24 = 0xE4, written as E4 00. Only the lead byte C3 is handled, so the
        // store text may hold ASCII and U+00C0 to U+00FF, nothing else.
        if (c == 0xC3) unit = static_cast<char16_t>(0xC0 | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    ASSERT_EQ(Load(Write("utf16.xml", utf16)), S_OK) << m_store->LastErrorDescription();
    EXPECT_EQ(Text(Session("MyPsu"), &IviDriverSession::get_DriverSetup), utf8Name);
}

}  // namespace

// Entries of other drivers that this server cannot read cost those entries alone.
TEST_F(StoreFiles, AnotherDriversBrokenEntriesLeaveThisDriversNamesResolving)
{
    // "maybe" is no boolean and "x" is no integer, so ds2 and ha9 cannot be read; the bad value in
    // ha9 sits in a nested component and still costs the whole asset. The id ln1 repeats the one
    // SessionStore gave to "MyPsu". These sections come second, after those of the same kind that
    // hold this driver's entries.
    const std::string others = R"(
  <DriverSessions>
    <IviDriverSession id="ds2"><Name>OtherSession</Name><Simulate>maybe</Simulate></IviDriverSession>
    <IviDriverSession id="ds3"><Name>UsesBrokenAsset</Name>
      <HardwareAsset><IviHardwareAsset idref="ha9"/></HardwareAsset></IviDriverSession>
  </DriverSessions>
  <HardwareAssets>
    <IviHardwareAsset id="ha9"><Name>Broken</Name><DataComponents><IviInteger><Name>n</Name><Value>x</Value>
      </IviInteger></DataComponents></IviHardwareAsset>
  </HardwareAssets>
  <LogicalNames>
    <IviLogicalName id="ln2"><Name>OtherPsu</Name><Session><IviDriverSession idref="ds2"/></Session></IviLogicalName>
    <IviLogicalName id="ln3"><Name>Dangling</Name><Session><IviDriverSession idref="nowhere"/></Session></IviLogicalName>
    <IviLogicalName id="ln1"><Name>Twice</Name></IviLogicalName>
  </LogicalNames>)";
    ASSERT_EQ(LoadStore(SessionStore("<Simulate>true</Simulate>", others)), S_OK) << m_store->LastErrorDescription();
    // The broken asset, the broken session, the dangling reference and the id defined twice.
    EXPECT_EQ(m_store->SkippedEntries().size(), 4u);
    // The first definition of ln1 stays in force, so "MyPsu" still leads to its session and only
    // "Twice" is dropped.
    IviDriverSession* session = Session("MyPsu");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Text(session, &IviDriverSession::get_Name), "PsuSession");
    // What names a skipped entry finds nothing there.
    IviDriverSession* none = nullptr;
    // "OtherPsu" is not among the four skipped entries; it finds nothing because the session it
    // refers to was left out.
    for (const char16_t* name : {u"OtherPsu", u"OtherSession", u"Dangling", u"Twice"}) {
        EXPECT_EQ(m_store->GetDriverSession(name, &none), TYPE_E_ELEMENTNOTFOUND);
        EXPECT_EQ(none, nullptr);
    }
    // A session outlives the loss of its asset: it is still found by name, and the getter succeeds
    // with null, as for a session that names no asset. The dummy start value shows that the null
    // was really written.
    IviDriverSession* usesBroken = Session("UsesBrokenAsset");
    ASSERT_NE(usesBroken, nullptr);
    IviHardwareAsset* asset = reinterpret_cast<IviHardwareAsset*>(1);
    EXPECT_EQ(usesBroken->get_HardwareAsset(&asset), S_OK);
    EXPECT_EQ(asset, nullptr);
}
