#include <gtest/gtest.h>

#include "tests/dfw/trace/tracetesting.h"
#include "tests/tavrolendcdriver/testdriver.h"

namespace {

// The state after a successful Initialize. The index counts from 0 and the name from 1, so index
// 30 is "Channel31". An ASSERT in here ends only this helper, and the calling test goes on.
void ExpectChannels(CTestRoot* root)
{
    ASSERT_EQ(root->GetRepCapCount<CTestChannel>(), 31);
    for (LONG i = 0; i < 31; ++i) {
        CTestChannel* channel = root->Channel(i);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetInstanceName(), "Channel" + std::to_string(i + 1));
        EXPECT_EQ(channel->GetIndex(), i);
        EXPECT_EQ(channel->GetRoot(), root);
        EXPECT_EQ(channel->GetParent(), root);
        EXPECT_EQ(channel->triggerSource, 2);  // its own state was reset
    }
    // One past the last index gives null rather than the last channel.
    EXPECT_EQ(root->Channel(31), nullptr);
    // Counts live channel objects of the whole class, so channels left over from an earlier
    // session would raise it above 31.
    EXPECT_EQ(CTestChannel::s_live.load(), 31);
}

// Not initialized, no channel built or left over, no session open.
void ExpectUninitialized(CTestRoot* root)
{
    // With no session the channel count reads -1, not 0.
    EXPECT_FALSE(root->GetInitialized());
    EXPECT_EQ(root->GetRepCapCount<CTestChannel>(), -1);
    EXPECT_EQ(CTestChannel::s_live.load(), 0);
    EXPECT_FALSE(root->session.open);
}

// One object goes through two sessions, with a refused Initialize and a refused Close between
// them.
TEST_F(DriverTest, SimulatedLifecycle)
{
    ASSERT_EQ(root->Init(u"GPIB0::5::INSTR", u"Simulate=true"), S_OK) << TakeErrorDescription();
    EXPECT_TRUE(root->GetInitialized());
    // Just Simulate was given, so the other flags show their defaults: caching and range checking
    // on, the rest off.
    const CInherentFlags expected{.Cache = true, .InterchangeCheck = false, .QueryInstrumentStatus = false,
                                  .RangeCheck = true, .RecordCoercions = false, .Simulate = true};
    EXPECT_EQ(root->GetInitialFlags(), expected);
    // The model a simulated session takes when DriverSetup names none.
    EXPECT_EQ(root->GetInstrumentModel(), "TVN40-15");
    EXPECT_EQ(root->GetIoResourceDescriptor(), "GPIB0::5::INSTR");
    EXPECT_FALSE(root->triggerInitiated);
    EXPECT_TRUE(root->session.log.empty()) << "nothing is sent while simulating";
    ExpectChannels(root);

    // A second Initialize leaves the running session alone.
    EXPECT_EQ(root->Init(u"GPIB0::6::INSTR", u"Simulate=true"), MessageResult(30));
    EXPECT_TRUE(root->GetInitialized());
    // Still resource 5: the refused call must not have stored its own descriptor, which ends in 6.
    EXPECT_EQ(root->GetIoResourceDescriptor(), "GPIB0::5::INSTR");
    ExpectChannels(root);

    EXPECT_EQ(root->CloseSession(), S_OK);
    ExpectUninitialized(root);
    // A second Close is an error, message 12, and not a silent success.
    EXPECT_EQ(root->CloseSession(), MessageResult(12));
    EXPECT_NE(TakeErrorDescription().find("has not been established"), std::string::npos);

    // Close, then a new session on the same object with new channel objects.
    ASSERT_EQ(root->Init(u"GPIB0::7::INSTR", u"simulate=1, DriverSetup=Model=BKF"), S_OK);
    EXPECT_EQ(root->GetInstrumentModel(), "BKF");
    ExpectChannels(root);
    // Counts channels ever built: 31 for each of the two sessions. It also shows that the refused
    // Initialize built none.
    EXPECT_EQ(CTestChannel::s_created, 62);
}

// One Initialize call that must fail before the session is touched. `message` is the number passed
// to MessageResult, and `description` is a part of the error text, found by search, not the whole
// of it.
struct EarlyFailure {
    const char* what;
    const char16_t* name;
    bool idQuery;
    const char16_t* options;
    LONG message;
    const char* description;
};

TEST_F(DriverTest, FailuresBeforeAnyIo)
{
    const EarlyFailure cases[] = {
        {"null resource name", nullptr, false, u"Simulate=true", 8,
         "TavrolenDC: Invalid value '0' for method 'Initialize', parameter 'ResourceName'."},
        {"interchange check, before opening", u"GPIB0::5::INSTR", false, u"InterchangeCheck=true", 19,
         "TavrolenDC: The 'True' value in the option string is unknown.\r\n"
         "Interchange checking is not supported by the driver."},
        {"IdQuery with an unsupported simulated model", u"GPIB0::5::INSTR", true,
         u"Simulate=true, DriverSetup=Model=XYZ", 27,
         "\r\nUnrecognized model: XYZ."},
        {"bad flag value", u"GPIB0::5::INSTR", false, u"Simulate=yes", 19,
         "TavrolenDC: The 'yes' value in the option string is unknown."},
    };
    // The cases share one root, so each failure must also leave it fit for the next Initialize.
    for (const EarlyFailure& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(root->Init(c.name, c.idQuery, false, c.options), MessageResult(c.message));
        EXPECT_NE(TakeErrorDescription().find(c.description), std::string::npos);
        ExpectUninitialized(root);
        // An empty log proves that even the opening of the session was not tried, also in the
        // cases that do not simulate.
        EXPECT_TRUE(root->session.log.empty());
    }
}

// The model name is checked against the supported ones only when the ID query is asked for. XYZ
// passes here without it, and fails with message 27 in the table above.
TEST_F(DriverTest, IdQueryOffAcceptsAnyModel)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true,DriverSetup=Model=XYZ"), S_OK);
    EXPECT_EQ(root->GetInstrumentModel(), "XYZ");
    // Needed before the next Initialize, which would otherwise be refused with message 30.
    root->CloseSession();
    ASSERT_EQ(root->Init(u"x", true, false, u"Simulate=true,DriverSetup=Model=PKR300-4"), S_OK);
}

TEST_F(DriverTest, RealInstrumentIsClearedAndIdentified)
{
    // Stray blanks and a fifth field test the parsing: the model and serial number lose their
    // outer blanks, "SN 7" keeps its inner one, and "extra" is ignored.
    root->session.reply = " Tavrolen , PKR300-4 ,SN 7, 2.03 ,extra";
    ASSERT_EQ(root->Init(u"TCPIP0::10.0.0.9::5025::SOCKET", true, false, u"QueryInstrStatus=true"), S_OK);
    // The order matters: open, then *CLS, then *IDN?. The *CLS is sent because QueryInstrStatus is
    // on; the reset argument is false, so nothing follows.
    EXPECT_EQ(root->session.log, (std::vector<std::string>{"Initialize TCPIP0::10.0.0.9::5025::SOCKET", "Write *CLS",
                                                           "Query *IDN?"}));
    EXPECT_EQ(root->GetInstrumentModel(), "PKR300-4");
    EXPECT_EQ(root->GetInstrumentSerialNumber(), "SN 7");
    // The stored reply is the raw text, with the blanks and the extra field the parsed values
    // leave out.
    EXPECT_EQ(root->GetIdentificationReply(), root->session.reply);
    ExpectChannels(root);
    ASSERT_EQ(root->CloseSession(), S_OK);
    EXPECT_EQ(root->session.log.back(), "Close");
    EXPECT_FALSE(root->session.open);
}

// A run of commas counts as one separator, but a field of blanks is still a field. In "A,,,B,\t,C"
// the three commas separate A from B, the tab is trimmed to an empty third field, and C comes
// fourth. Missing fields stay empty and a fifth is dropped.
TEST(Identification, ReplySplitAtCommas)
{
    struct Case {
        const char* reply;
        std::array<const char*, 4> fields;
    };
    const Case cases[] = {
        {"A,B,C,D,E", {"A", "B", "C", "D"}},
        {",,A,B", {"A", "B", "", ""}},
        {" A , B ", {"A", "B", "", ""}},
        {"A,,,B,\t,C", {"A", "B", "", "C"}},
        {"", {"", "", "", ""}},
        {",,,", {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        std::string fields[4];
        SplitIdentification(c.reply, fields);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fields[i], c.fields[static_cast<size_t>(i)]) << i;
    }
}

// A failure set up through `arrange` on a new root before Initialize runs. If `result` is 0, the
// expected value is built from `message` instead; 0 is S_OK, which no failing case could expect.
struct IoFailure {
    const char* what;
    void (*arrange)(CTestRoot&);
    bool idQuery, reset;
    const char16_t* options;
    HRESULT result;  // 0: message `message`
    LONG message;
};

constexpr HRESULT kIoFailure = H_(0x80044214);

TEST_F(DriverTest, AFailureAfterOpeningClosesTheSessionAndReleasesTheChannels)
{
    // Failures of the session and of the root's set-up keep their own code, while a failing reset
    // is reported as message 28. With s_failAt at 5 the creator fails partway through the
    // channels, so those already built must be released as well.
    const IoFailure cases[] = {
        {"the session cannot open", [](CTestRoot& r) { r.session.initializeResult = kIoFailure; }, false, false, u"",
         kIoFailure, 0},
        {"the root's own set-up", [](CTestRoot& r) { r.setupResult = kIoFailure; }, false, false, u"", kIoFailure, 0},
        {"*CLS", [](CTestRoot& r) { r.session.writeResult = kIoFailure; }, false, false, u"QueryInstrStatus=1",
         kIoFailure, 0},
        {"*IDN?", [](CTestRoot& r) { r.session.queryResult = kIoFailure; }, false, false, u"", kIoFailure, 0},
        {"unsupported model", [](CTestRoot& r) { r.session.reply = "Tavrolen,ZZZ9,1,1"; }, true, false, u"", 0, 27},
        {"a creator that gives nothing", [](CTestRoot&) { CTestChannel::s_failAt = 5; }, false, false, u"",
         E_OUTOFMEMORY, 0},
        {"reset", [](CTestRoot& r) { r.resetResult = kIoFailure; }, false, true, u"", 0, 28},
    };
    for (const IoFailure& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own root, so the results arranged for one do not carry over to the
        // next.
        TestRootHolder holder;
        CTestRoot& r = *holder.get();
        c.arrange(r);
        const HRESULT expected = c.result ? c.result : MessageResult(c.message);
        EXPECT_EQ(r.Init(u"GPIB0::5::INSTR", c.idQuery, c.reset, c.options), expected);
        TakeErrorDescription();
        // Must be an ASSERT, since back() on an empty vector is undefined.
        ASSERT_FALSE(r.session.log.empty());
        // Close is the last call in every case, even where the session's own Initialize failed.
        EXPECT_EQ(r.session.log.back(), "Close");
        ExpectUninitialized(&r);
        EXPECT_EQ(r.GetRoot(), nullptr);
    }
}

// For message 29 the driver adds the resource descriptor to the text, so the user sees which name
// was not found.
TEST_F(DriverTest, ResourceUnknownNamesTheDescriptor)
{
    root->session.initializeResult = MessageResult(29);
    EXPECT_EQ(root->Init(u"ASRL9::INSTR", u""), MessageResult(29));
    EXPECT_NE(TakeErrorDescription().find("\r\nResource descriptor = ASRL9::INSTR."), std::string::npos);
    ExpectUninitialized(root);
}

TEST_F(DriverTest, ResetOnInitializeRunsAsAnInitializedCall)
{
    ASSERT_EQ(root->Init(u"x", false, true, u"Simulate=true"), S_OK);
    // The reset argument leads to exactly one reset, also while simulating.
    EXPECT_EQ(root->resets, 1);
}

// The session was really opened, so Close must close it although the Simulate flag says otherwise
// by then. Deciding by the flag alone would leave the connection open.
TEST_F(DriverTest, CloseClosesTheSessionAfterSimulationWasSwitchedOn)
{
    ASSERT_EQ(root->Init(u"GPIB0::5::INSTR", u""), S_OK);
    EXPECT_EQ(root->put_Simulate(VARIANT_TRUE), S_OK);
    EXPECT_EQ(root->CloseSession(), S_OK);
    EXPECT_EQ(root->session.log.back(), "Close");
    EXPECT_FALSE(root->session.open);
}

TEST_F(DriverTest, ADetachedChannelAnswersNotInitializedWithoutTheDriver)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    CTestChannel* channel = root->Channel(3);
    // The test's own reference keeps this one channel alive past Close; the Release at the end of
    // the test pairs with it.
    static_cast<ITestChannel*>(channel)->AddRef();
    EXPECT_EQ(CallChannel(channel), S_OK);
    // While attached, a channel locks with the driver's own lock, so calls on the channel and on
    // the driver exclude each other.
    EXPECT_EQ(&channel->GetObjectLock(), &root->GetDriverObjectLock());
    ASSERT_EQ(root->CloseSession(), S_OK);

    // Of the 31 channels only the one held here survives, cut off from its root, driver, error
    // reporter and call-context stack.
    EXPECT_EQ(CTestChannel::s_live.load(), 1);
    EXPECT_EQ(channel->GetRoot(), nullptr);
    EXPECT_EQ(channel->GetDriver(), nullptr);
    EXPECT_EQ(channel->GetErrorReporter(), nullptr);
    EXPECT_EQ(channel->GetCallContextStack(), nullptr);
    // The driver may be gone before a detached channel is, so the channel has to lock something
    // other than the driver's lock.
    EXPECT_NE(&channel->GetObjectLock(), &root->GetDriverObjectLock());
    // Clears the thread's error info, so the empty description below shows that the detached call
    // reported none of its own.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(CallChannel(channel), H_(0x8004701D));
    EXPECT_EQ(TakeErrorDescription(), "");
    EXPECT_TRUE(root->GetCallContextStack()->IsEmpty());
    // A new session builds new channels; the old one stays detached.
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    EXPECT_EQ(CallChannel(channel), H_(0x8004701D));
    // The old channel is still allocated, so a new one cannot have the same address and the
    // comparison is reliable.
    EXPECT_NE(root->Channel(3), channel);
    static_cast<ITestChannel*>(channel)->Release();
}

// The root is built in SetUp rather than as a plain member, so it comes to life after the base
// class has prepared the trace surroundings.
class DriverTrace : public tracetesting::TraceTest {
protected:
    void SetUp() override
    {
        TraceTest::SetUp();
        SetWallClock();
        holder = std::make_unique<TestRootHolder>();
        root = holder->get();
    }
    void TearDown() override
    {
        // Destroys the root first, while what the base class set up for tracing is still in place.
        holder.reset();
        TraceTest::TearDown();
    }
    std::unique_ptr<TestRootHolder> holder;
    CTestRoot* root = nullptr;
};

TEST_F(DriverTrace, InitializeStartsTheTraceAndCloseEndsItWithItsOwnRecord)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true, DriverSetup=Trace=true"), S_OK);
    CTracer* tracer = root->GetTracer();
    EXPECT_TRUE(tracer->IsEnabled());
    EXPECT_EQ(tracer->GetDriverIdentifier(), "TavrolenDC");
    // The path is taken before Close, and the file is read only after Close has ended the trace.
    const std::string path = tracer->GetTraceFilePath();
    ASSERT_EQ(root->CloseSession(), S_OK);
    EXPECT_EQ(tracer->GetTraceState(), TraceStateStopped);
    const std::string text = tracetesting::ReadFile(path);
    EXPECT_NE(text.find("IIviDriver"), std::string::npos);
    // Close's own record must be in the file, so the trace may stop only after that record is
    // written.
    EXPECT_NE(text.find("Close"), std::string::npos);
    tracetesting::ExpectValidTrace(path);
}

// The trace starts before the model is refused, so the failing Initialize has to stop it and still
// leave a complete file.
TEST_F(DriverTrace, AFailedInitializeStopsTheTraceItStarted)
{
    EXPECT_EQ(root->Init(u"x", true, false, u"Simulate=true, DriverSetup=Trace=true, Model=XYZ"), MessageResult(27));
    TakeErrorDescription();
    CTracer* tracer = root->GetTracer();
    EXPECT_EQ(tracer->GetTraceState(), TraceStateStopped);
    const std::string first = tracer->GetTraceFilePath();
    tracetesting::ExpectValidTrace(first);

    ASSERT_EQ(root->Init(u"x", u"Simulate=true, DriverSetup=Trace=true"), S_OK);
    EXPECT_TRUE(tracer->IsEnabled());
    // The next session writes to a new file and does not overwrite the trace of the failed one.
    EXPECT_NE(tracer->GetTraceFilePath(), first);
}

// A Close that no traced body surrounds still lets the next Initialize begin a new trace.
TEST_F(DriverTrace, AnUntracedCloseDoesNotBlockTheNextTrace)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true, DriverSetup=Trace=true"), S_OK);
    // Carries Close's identity but closes nothing, so the session is still there for the real
    // Close below.
    ASSERT_EQ(root->Traced(CTestRoot::s_close, [&] { return S_OK; }), S_OK);  // a plain traced call
    {
        // Puts Close's identity on the call stack by hand, without the traced call that would
        // normally surround the body. The inner braces remove it again before the next Initialize.
        CCallContextScope context(root->GetCallContextStack(), CTestRoot::s_close);
        ASSERT_EQ(root->Close(), S_OK);
    }
    ASSERT_EQ(root->Init(u"x", u"Simulate=true, DriverSetup=Trace=true"), S_OK);
    EXPECT_TRUE(root->GetTracer()->IsEnabled());
}

}  // namespace
