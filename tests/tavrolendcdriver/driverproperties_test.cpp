// The IVI inherent properties, the channel collection and the state cache.
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/bstr.h"
#include "tests/dfw/core/assertrecorder.h"
#include "tests/tavrolendcdriver/testdriver.h"

namespace {

// Checks the driver's properties, its channel collection and its state cache through the root
// object that the fixture supplies. Channels and cache entries hang on a tree that exists between
// Init and CloseSession, so the tests open a session first, simulated or with a canned
// identification reply. Calls that should fail with a numbered driver message run inside Traced,
// and TakeErrorDescription then gives the text to compare; plain codes such as E_POINTER are
// checked on direct calls. The helper here runs one string getter through a member pointer and
// frees the BSTR it receives, so callers compare ordinary strings.
std::string Text(HRESULT (CDriver::*get)(BSTR*), CDriver* driver)
{
    BSTR value = nullptr;
    EXPECT_EQ((driver->*get)(&value), S_OK);
    std::string text = NarrowFromBstr(value);
    SysFreeString(value);
    return text;
}

TEST_F(DriverTest, IdentityWhileSimulating)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    const std::pair<HRESULT (CDriver::*)(BSTR*), std::string> texts[] = {
        {&CDriver::get_InstrumentFirmwareRevision, "Sim2.1.9.0"},
        {&CDriver::get_InstrumentManufacturer, "Tavrolen"},
        {&CDriver::get_InstrumentModel, "TVN40-15"},
        {&CDriver::get_Description, "Tavrolen DC IVI-COM Driver"},
        {&CDriver::get_Revision, "2.1.9.0"},
        {&CDriver::get_Vendor, "Tavrolen"},
        {&CDriver::get_Identifier, "TavrolenDC"},
        {&CDriver::get_GroupCapabilities,
         "IviDCPwrBase,IviDCPwrTrigger,IviDCPwrSoftwareTrigger,IviDCPwrMeasurement"},
        {&CDriver::get_SupportedInstrumentModels, GetTavrolenDCSupportedModelsString()},
    };
    for (const auto& [get, expected] : texts) EXPECT_EQ(Text(get, root), expected);
    // The starting values differ from the expected 2 and 0, so a getter that returns S_OK without
    // writing its output is caught.
    LONG major = 0, minor = -1;
    EXPECT_EQ(root->get_SpecificationMajorVersion(&major), S_OK);
    EXPECT_EQ(root->get_SpecificationMinorVersion(&minor), S_OK);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(root->GetSettings().resetTimeout, 30000);
}

TEST_F(DriverTest, IdentityOfARealInstrument)
{
    // The reply is split at its commas: the first field becomes the manufacturer, the second the
    // model and the fourth the firmware revision. It has to be in place before Init, which reads
    // it.
    root->session.reply = "Maker,PKR300-4,S1,4.5";
    ASSERT_EQ(root->Init(u"x", u""), S_OK);
    EXPECT_EQ(Text(&CDriver::get_InstrumentFirmwareRevision, root), "4.5");
    EXPECT_EQ(Text(&CDriver::get_InstrumentManufacturer, root), "Maker");
    EXPECT_EQ(Text(&CDriver::get_InstrumentModel, root), "PKR300-4");
}

TEST_F(DriverTest, EveryGetterReportsANullOutput)
{
    using Get = std::function<HRESULT(CDriver&)>;
    // Each string must equal the name of the getter beside it, because the expected error text is
    // built from it. A new getter needs its own row here to be covered.
    const std::pair<const char*, Get> getters[] = {
        {"get_Description", [](CDriver& d) { return d.get_Description(nullptr); }},
        {"get_Revision", [](CDriver& d) { return d.get_Revision(nullptr); }},
        {"get_Vendor", [](CDriver& d) { return d.get_Vendor(nullptr); }},
        {"get_GroupCapabilities", [](CDriver& d) { return d.get_GroupCapabilities(nullptr); }},
        {"get_Identifier", [](CDriver& d) { return d.get_Identifier(nullptr); }},
        {"get_InstrumentFirmwareRevision", [](CDriver& d) { return d.get_InstrumentFirmwareRevision(nullptr); }},
        {"get_InstrumentManufacturer", [](CDriver& d) { return d.get_InstrumentManufacturer(nullptr); }},
        {"get_InstrumentModel", [](CDriver& d) { return d.get_InstrumentModel(nullptr); }},
        {"get_SpecificationMajorVersion", [](CDriver& d) { return d.get_SpecificationMajorVersion(nullptr); }},
        {"get_SpecificationMinorVersion", [](CDriver& d) { return d.get_SpecificationMinorVersion(nullptr); }},
        {"get_SupportedInstrumentModels", [](CDriver& d) { return d.get_SupportedInstrumentModels(nullptr); }},
        {"get_LogicalName", [](CDriver& d) { return d.get_LogicalName(nullptr); }},
        {"get_IoResourceDescriptor", [](CDriver& d) { return d.get_IoResourceDescriptor(nullptr); }},
        {"get_Cache", [](CDriver& d) { return d.get_Cache(nullptr); }},
        {"get_InterchangeCheck", [](CDriver& d) { return d.get_InterchangeCheck(nullptr); }},
        {"get_QueryInstrumentStatus", [](CDriver& d) { return d.get_QueryInstrumentStatus(nullptr); }},
        {"get_RangeCheck", [](CDriver& d) { return d.get_RangeCheck(nullptr); }},
        {"get_RecordCoercions", [](CDriver& d) { return d.get_RecordCoercions(nullptr); }},
        {"get_Simulate", [](CDriver& d) { return d.get_Simulate(nullptr); }},
        {"get_DriverSetup", [](CDriver& d) { return d.get_DriverSetup(nullptr); }},
        {"get_Initialized", [](CDriver& d) { return d.get_Initialized(nullptr); }},
        {"get_NativeCHandle", [](CDriver& d) { return d.get_NativeCHandle(nullptr); }},
    };
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    // clang before 16 does not let a lambda capture a structured binding.
    for (const auto& [member, get] : getters) {
        SCOPED_TRACE(member);
        const Get& call = get;
        // The null is caught by the getter itself and comes back as message 22 rather than
        // E_POINTER, which is what the collection methods return for a null output.
        EXPECT_EQ(root->Traced(CTestRoot::s_close, [&] { return call(*root); }), MessageResult(22));
        EXPECT_EQ(TakeErrorDescription(), std::string("TavrolenDC: Null pointer passed for method '") + member +
                                              "', parameter 'val'.");
    }
}

TEST_F(DriverTest, PropertySetters)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    // Runs a setter or getter as the body of a traced call, for the cases that end in a driver
    // message.
    auto inBody = [&](auto call) { return root->Traced(CTestRoot::s_close, call); };

    // A session that began simulating cannot leave simulation.
    EXPECT_EQ(inBody([&] { return root->put_Simulate(VARIANT_FALSE); }), MessageResult(31));
    TakeErrorDescription();
    EXPECT_TRUE(root->GetSimulate());
    // Asking for the state the session is already in is no change, so it is accepted even though
    // leaving simulation is not.
    EXPECT_EQ(root->put_Simulate(VARIANT_TRUE), S_OK);

    // Interchange checking cannot be turned on here either, matching the option string, but the
    // setter reports message 11 with the value, parameter and method named. The flag stays false,
    // and writing false is accepted.
    EXPECT_EQ(inBody([&] { return root->put_InterchangeCheck(VARIANT_TRUE); }), MessageResult(11));
    const std::string description = TakeErrorDescription();
    for (const char* part : {"VARIANT_TRUE", "'val'", "put_InterchangeCheck"})
        EXPECT_NE(description.find(part), std::string::npos) << description;
    EXPECT_FALSE(root->GetInterchangeCheck());
    EXPECT_EQ(root->put_InterchangeCheck(VARIANT_FALSE), S_OK);

    // Starts at 7 to show that the getter writes 0 to its output even though it fails.
    LONG handle = 7;
    EXPECT_EQ(inBody([&] { return root->get_NativeCHandle(&handle); }), MessageResult(10));
    EXPECT_NE(TakeErrorDescription().find("get_NativeCHandle"), std::string::npos);
    EXPECT_EQ(handle, 0);

    // Any nonzero VARIANT_BOOL is true; no "*CLS" while simulating.
    EXPECT_EQ(root->put_RangeCheck(0), S_OK);
    // VARIANT_TRUE is -1, so 5 here and 1 below would be lost by a setter that compared with it
    // instead of testing for nonzero.
    EXPECT_EQ(root->put_RecordCoercions(5), S_OK);
    EXPECT_EQ(root->put_QueryInstrumentStatus(1), S_OK);
    EXPECT_FALSE(root->GetRangeCheck());
    EXPECT_TRUE(root->GetRecordCoercions());
    EXPECT_TRUE(root->GetQueryInstrumentStatus());
    // The log was not cleared after Init, so this covers the opening of the simulated session as
    // well as the setters.
    EXPECT_TRUE(root->session.log.empty());
}

TEST_F(DriverTest, RealSessionSettersTalkToTheInstrument)
{
    ASSERT_EQ(root->Init(u"x", u""), S_OK);
    // Init has already talked to the instrument to identify it; clearing the log leaves just what
    // the setters send.
    root->session.log.clear();
    EXPECT_EQ(root->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
    EXPECT_EQ(root->session.log, std::vector<std::string>{"Write *CLS"});
    // The switch works in this direction: a session opened on an instrument may start simulating,
    // while one that began in simulation is refused the way back.
    EXPECT_EQ(root->put_Simulate(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(root->GetSimulate());
}

TEST_F(DriverTest, ChannelCollection)
{
    LONG count = 0;
    // There are no channels to count before Init, and the call reports that instead of returning a
    // count of 0.
    EXPECT_EQ(root->GetRepCapCollectionCount<CTestChannel>(&count), E_UNEXPECTED);
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    EXPECT_EQ(root->GetRepCapCollectionCount<CTestChannel>(nullptr), E_POINTER);
    ASSERT_EQ(root->GetRepCapCollectionCount<CTestChannel>(&count), S_OK);
    EXPECT_EQ(count, 31);

    // Looks a channel up by name and frees the BSTR on both outcomes. On success it stores the
    // channel's number and releases the interface it was given; on failure the channel stays null
    // and the caller's number is left alone. A null name is passed on as a null BSTR.
    auto item = [&](const char16_t* name, LONG* number) {
        BSTR bstr = name ? SysAllocString(name) : nullptr;
        ITestChannel* channel = nullptr;
        HRESULT hr = root->Traced(CTestRoot::s_close, [&] {
            return root->GetRepCapCollectionItem<CTestChannel, ITestChannel>(bstr, &channel);
        });
        SysFreeString(bstr);
        if (channel) *number = channel->Number(), channel->Release();
        return hr;
    };
    // Case and surrounding white space, tabs included, do not matter in a name. Channel1 and
    // CHANNEL31 are the two ends of the range.
    const std::pair<const char16_t*, LONG> found[] = {
        {u"Channel2", 2}, {u"  channel2\t", 2}, {u"CHANNEL31", 31}, {u"Channel1", 1}};
    for (auto [name, number] : found) {
        LONG got = 0;
        EXPECT_EQ(item(name, &got), S_OK);
        EXPECT_EQ(got, number);
    }
    // Channel32 is one past the end, and a blank inside the name is not removed. An empty or null
    // name is refused because with 31 channels it does not say which one is meant.
    for (const char16_t* unknown : {u"Channel32", u"", static_cast<const char16_t*>(nullptr), u"Channel 2"}) {
        LONG got = 0;
        EXPECT_EQ(item(unknown, &got), MessageResult(36));
        TakeErrorDescription();
    }
    // Both arguments are bad here. E_POINTER shows that the missing output is reported ahead of
    // the unknown name, which would give message 36.
    EXPECT_EQ((root->GetRepCapCollectionItem<CTestChannel, ITestChannel>(nullptr, nullptr)), E_POINTER);

    // Indexes run from 1 to 31, so 0 and 32 are the nearest values outside the range.
    for (LONG index : {0, 32, -1}) {
        BSTR name = nullptr;
        EXPECT_EQ(root->Traced(CTestRoot::s_close,
                               [&] { return root->GetRepCapCollectionName<CTestChannel>(index, &name); }),
                  MessageResult(8));
        const std::string description = TakeErrorDescription();
        EXPECT_NE(description.find("'" + std::to_string(index) + "'"), std::string::npos) << description;
        EXPECT_NE(description.find("'Index'"), std::string::npos) << description;
    }
    BSTR name = nullptr;
    ASSERT_EQ(root->GetRepCapCollectionName<CTestChannel>(31, &name), S_OK);
    EXPECT_EQ(NarrowFromBstr(name), "Channel31");
    SysFreeString(name);
    EXPECT_EQ(root->GetRepCapCollectionName<CTestChannel>(1, nullptr), E_POINTER);
}

TEST_F(DriverTest, OneChannelIsFoundWithAnEmptyName)
{
    // The count is static, so it belongs to the class and not to this root. It is set before Init,
    // which builds the channels.
    CTestChannel::s_count = 1;
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    ITestChannel* channel = nullptr;
    // The blanks are trimmed away, leaving an empty name. With a single channel that picks it,
    // whereas with 31 the same name is refused.
    BSTR empty = SysAllocString(u"  ");
    ASSERT_EQ((root->GetRepCapCollectionItem<CTestChannel, ITestChannel>(empty, &channel)), S_OK);
    EXPECT_EQ(channel->Number(), 1);
    channel->Release();
    SysFreeString(empty);
}

TEST_F(DriverTest, StateCacheAcrossTheTree)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    // An entry is found by its id within one node of the tree and created on first use; asking
    // again below returns the same pointer. Channel() counts from 0, unlike the collection's
    // indexes.
    CCacheEntry<LONG>* session = root->GetCacheEntry<LONG>("ITavrolenDCSystem.Session");
    CCacheEntry<SHORT>* inhibit1 = root->Channel(0)->GetCacheEntry<SHORT>("ITavrolenDCChannelOutput.RemoteInhibit");
    CCacheEntry<SHORT>* inhibit2 = root->Channel(1)->GetCacheEntry<SHORT>("ITavrolenDCChannelOutput.RemoteInhibit");
    ASSERT_TRUE(session && inhibit1 && inhibit2);
    EXPECT_EQ(root->GetCacheEntry<LONG>("ITavrolenDCSystem.Session"), session);

    SHORT value = -1;
    EXPECT_FALSE(inhibit1->GetValue(&value));
    EXPECT_EQ(value, -1);  // left alone: the body returns its own default
    session->SetValue(12);
    // Zero is a value like any other: the entry must now report a hit with 0, not look as if it
    // were still unset.
    inhibit1->SetValue(0);
    LONG sessionValue = 0;
    EXPECT_TRUE(session->GetValue(&sessionValue));
    EXPECT_EQ(sessionValue, 12);
    EXPECT_TRUE(inhibit1->GetValue(&value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(inhibit2->IsValid());  // the same id on another channel is its own entry

    // Called on the root but reaching the channels too, since the channel's entry is invalid
    // afterwards as well.
    EXPECT_EQ(root->InvalidateAllAttributes(), S_OK);
    EXPECT_FALSE(session->IsValid());
    EXPECT_FALSE(inhibit1->IsValid());

    // Fills one entry on a channel and one on the root, so the next steps show that turning
    // caching on keeps stored values and turning it off drops them throughout the tree.
    inhibit2->SetValue(-1);
    session->SetValue(3);
    EXPECT_EQ(root->put_Cache(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(inhibit2->IsValid());
    EXPECT_EQ(root->put_Cache(VARIANT_FALSE), S_OK);
    EXPECT_FALSE(inhibit2->IsValid());
    EXPECT_FALSE(session->IsValid());

    {
        // The entry holds a LONG, so asking for it as a SHORT must return null and raise one
        // assertion. The recorder lives only in this block, which limits the capture to the one
        // call.
        AssertRecorder asserts;
        EXPECT_EQ(root->GetCacheEntry<SHORT>("ITavrolenDCSystem.Session"), nullptr);
        EXPECT_EQ(asserts.Conditions().size(), 1u);
    }
    // Closing empties the cache, so the entry pointers obtained above are not touched after this.
    ASSERT_EQ(root->CloseSession(), S_OK);
    EXPECT_EQ(root->GetCacheEntryCount(), 0u);
    // Uninitialized, the driver has no tree to invalidate.
    EXPECT_EQ(root->InvalidateAllAttributes(), S_OK);
}

}  // namespace
