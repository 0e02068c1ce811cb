// The order of the traced body's steps, over representative rows of the driver's interfaces and a
// few rows made for the test: each case makes one call and names the result and description it
// must give; after every call the object's command, response and call-context stacks are empty.
#include <functional>

#include "tests/dfw/trace/tracetesting.h"
#include "tests/tavrolendcdriver/rootobject.h"

namespace {

using namespace roottesting;

// The downcast is unchecked; it holds because CreateRoot makes the object as a
// CComObject<TavrolenDC>. The tests need the class itself to reach the call-context stack and the
// tracer.
TavrolenDC& RootObject(ITavrolenDC* root) { return *static_cast<TavrolenDC*>(root); }
TavrolenDCOutputChannel& ChannelObject(ITavrolenDCChannel* channel)
{
    return *static_cast<TavrolenDCOutputChannel*>(channel);
}

// Borrowed pointers: StepsRunInOrder holds the owning references in smart pointers that outlive
// the call, so a case must not release them.
struct World {
    ITavrolenDC* root;
    ITavrolenDCChannel* channel;  // channel 1, null before Initialize
};

// One row of the table. A call that has more to check than its HRESULT folds the whole outcome
// into S_OK or E_FAIL, so that the single comparison with result covers it.
struct BodyCase {
    const char* name;
    const char* options;  // null: the driver is not initialized
    std::function<HRESULT(World&)> call;
    HRESULT result;
    const char* description;  // the error description the call leaves; "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

const char* const kNotInitialized = "TavrolenDC: A connection to the instrument has not been established.";
// Stands for "no error object" in ErrorInterface. It equals no real interface identifier, so a
// call that raised no error fails the comparison.
const GUID kOutsideValue = GUID_NULL;

// The interface an error object names: the declaring interface of the running member.
GUID ErrorInterface()
{
    // GetErrorInfo takes the error object off the thread and hands its reference to the caller,
    // hence the Release below. Asking twice after one failure gives kOutsideValue the second time,
    // so each check must directly follow its own failing call.
    IErrorInfo* info = nullptr;
    GUID iid = kOutsideValue;
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        info->GetGUID(&iid);
        info->Release();
    }
    return iid;
}

HRESULT SetRangeCheck(World& w, bool on)
{
    return QueryAs<IIviDriverOperation>(w.root)->put_RangeCheck(on ? VARIANT_TRUE : VARIANT_FALSE);
}

// The order of steps shows where one call breaks two rules and the result tells which was met
// first. The first case passes a null pointer to an uninitialized driver and must give 12, not 22.
// Likewise "1;*RST" gives 47 from the model gate without a model set, but 8 from the text rule
// once the model is BKF.
const BodyCase kCases[] = {
    {"NotInitializedComesBeforeTheNullPointer", nullptr,
     [](World& w) { return QueryAs<IIviDriverIdentity>(w.root)->get_InstrumentModel(nullptr); }, MessageResult(12),
     kNotInitialized},
    {"DriverIdentitySkipsTheInitializedCheck", nullptr,
     [](World& w) {
         CComBSTR text;
         HRESULT hr = QueryAs<IIviDriverIdentity>(w.root)->get_Description(&text);
         // A wrong text becomes E_FAIL, so the expected S_OK stands for both the result and the
         // description.
         return SUCCEEDED(hr) && Text(text) == "Tavrolen DC IVI-COM Driver" ? hr : E_FAIL;
     },
     S_OK, ""},
    {"SubInterfaceGettersSkipTheInitializedCheck", nullptr,
     [](World& w) {
         CComPtr<IIviDriverUtility> utility;
         HRESULT hr = w.root->get_Utility(&utility);
         return SUCCEEDED(hr) && utility ? hr : E_FAIL;
     },
     S_OK, ""},
    {"CloseBeforeInitialize", nullptr, [](World& w) { return w.root->Close(); }, MessageResult(12), kNotInitialized},
    {"NullOutputNamesTheDeclaredMemberAndVal", "Simulate=true",
     [](World& w) { return QueryAs<ITavrolenDCChannelOutput>(w.channel)->get_OutputEnabled(nullptr); },
     MessageResult(22), "TavrolenDC: Null pointer passed for method 'get_OutputEnabled', parameter 'val'."},
    {"NullOutputNamesItsParameter", "Simulate=true",
     [](World& w) {
         // A valid second output leaves TestResult as the only null, so the name in the
         // description can only come from the first position. The ErrorQuery case below does the
         // reverse.
         CComBSTR message;
         return QueryAs<IIviDriverUtility>(w.root)->SelfTest(nullptr, &message);
     },
     MessageResult(22), "TavrolenDC: Null pointer passed for method 'SelfTest', parameter 'TestResult'."},
    {"SecondNullOutputNamesItsParameter", "Simulate=true",
     [](World& w) {
         LONG code = 0;
         return QueryAs<IIviDriverUtility>(w.root)->ErrorQuery(&code, nullptr);
     },
     MessageResult(22), "TavrolenDC: Null pointer passed for method 'ErrorQuery', parameter 'ErrorMessage'."},
    {"OutputsAreZeroedBeforeTheImplementation", "Simulate=true",
     [](World& w) {
         // Both outputs start with leftovers, 7.5 and a non-null pointer, because S_OK alone would
         // not show that they were overwritten.
         double delay = 7.5;
         HRESULT hr = QueryAs<ITavrolenDCChannelOutput>(w.channel)->get_ProtectionTimeDelay(&delay);
         BSTR tripped = reinterpret_cast<BSTR>(&delay);  // never freed: the body only overwrites it
         HRESULT hr2 = QueryAs<ITavrolenDCChannelOutput>(w.channel)->get_Tripped(&tripped);
         return hr == S_OK && delay == 0.0 && hr2 == S_OK && tripped == nullptr ? S_OK : E_FAIL;
     },
     S_OK, ""},
    {"RangeCheckedWhileRangeCheckingIsOn", "Simulate=true",
     [](World& w) { return QueryAs<ITavrolenDCChannelMeasure>(w.channel)->put_VoltageAverageCount(6); },
     MessageResult(8), "TavrolenDC: Invalid value '6' for method 'put_VoltageAverageCount', parameter 'val'."},
    {"NotRangeCheckedWhileRangeCheckingIsOff", "Simulate=true, RangeCheck=false",
     [](World& w) { return QueryAs<ITavrolenDCChannelMeasure>(w.channel)->put_VoltageAverageCount(6); }, S_OK, ""},
    {"RangeCheckingSwitchedOffByTheProperty", "Simulate=true",
     [](World& w) {
         SetRangeCheck(w, false);
         // The result is kept before range checking is switched back on, so the case reports the
         // average-count call and not the property call after it.
         HRESULT hr = QueryAs<ITavrolenDCChannelMeasure>(w.channel)->put_CurrentAverageCount(0);
         SetRangeCheck(w, true);
         return hr;
     },
     S_OK, ""},
    {"ASelectionIsCheckedWhateverRangeCheckingSays", "Simulate=true, RangeCheck=false",
     [](World& w) {
         return QueryAs<ITavrolenDCChannelTrigger>(w.channel)->SendSoftwareTrigger(static_cast<TavrolenDCTriggerTypeEnum>(-1));
     },
     MessageResult(8), "TavrolenDC: Invalid value '-1' for method 'SendSoftwareTrigger', parameter 'TriggerType'."},
    {"TheModelGateComesBeforeTheTextRule", "Simulate=true",
     [](World& w) { return QueryAs<ITavrolenDCChannelOutput>(w.channel)->put_SenseEnable(CComBSTR("1;*RST")); },
     MessageResult(47), "TavrolenDC: Instrument model does not support this feature: put_SenseEnable."},
    {"TheTextRuleRefusesASecondCommand", "Simulate=true, DriverSetup=Model=BKF",
     [](World& w) { return QueryAs<ITavrolenDCChannelOutput>(w.channel)->put_SenseEnable(CComBSTR("1;*RST")); },
     MessageResult(8), "TavrolenDC: Invalid value '1;*RST' for method 'put_SenseEnable', parameter 'val'."},
    {"TheTextRuleRefusesALineEnd", "Simulate=true, DriverSetup=Model=BKF",
     [](World& w) { return QueryAs<ITavrolenDCChannelOutput>(w.channel)->put_SenseEnable(CComBSTR("1\n")); },
     MessageResult(8), "TavrolenDC: Invalid value '1\n' for method 'put_SenseEnable', parameter 'val'."},
    {"TheTextRuleLetsAPlainTextThrough", "Simulate=true, DriverSetup=Model=BKF",
     [](World& w) { return QueryAs<ITavrolenDCChannelOutput>(w.channel)->put_SenseEnable(CComBSTR("ON")); }, S_OK,
     ""},
    {"AValueWithoutACommandWordFailsWhileFormatting", "Simulate=true",
     [](World& w) {
         // 99 has no polarity word to put in the command. The failure gives the same result 8 as a
         // range refusal, and names the parameter as this member declares it, nVal where others
         // have val.
         return QueryAs<ITavrolenDCChannelOutput>(w.channel)->put_Polarity(static_cast<TavrolenDCPolarityEnum>(99));
     },
     MessageResult(8), "TavrolenDC: Invalid value '99' for method 'put_Polarity', parameter 'nVal'."},
    {"TheCacheAnswersBeforeTheCommand", "Simulate=true",
     [](World& w) {
         // Starting from 0 matters: an output that was merely zeroed would read as false, so
         // VARIANT_TRUE must have come from a stored value.
         VARIANT_BOOL inhibit = 0;
         HRESULT hr = QueryAs<ITavrolenDCChannelOutput>(w.channel)->get_RemoteInhibit(&inhibit);
         return hr == S_OK && inhibit == VARIANT_TRUE ? S_OK : E_FAIL;
     },
     S_OK, ""},
};

class TracedBodyOrder : public RootTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(TracedBodyOrder, StepsRunInOrder)
{
    const BodyCase& c = GetParam();
    CComPtr<ITavrolenDCChannel> channel;
    // Null options leave the root uninitialized and the channel null, which is the state the "not
    // initialized" cases need. The assertions stop a failed set-up from being reported as a wrong
    // step.
    if (c.options != nullptr) {
        ASSERT_EQ(Initialize(root, "x", c.options), S_OK);
        channel = Channel(root, 1);
        ASSERT_TRUE(channel);
    }
    World world{root, channel};
    // Drops any error object that earlier calls left on this thread; otherwise a case that expects
    // "" could read a stale description.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.call(world), c.result);
    EXPECT_EQ(TakeErrorDescription(), c.description);

    // Checked after refusals as well as successes: a return path that skips its pop would leave an
    // entry here and show up as a non-empty stack or text.
    TavrolenDC& rootObject = RootObject(root);
    EXPECT_TRUE(rootObject.GetCallContextStack()->IsEmpty());
    EXPECT_EQ(rootObject.GetCurrentCommand(), "");
    EXPECT_EQ(rootObject.GetCurrentResponse(), "");
    if (channel) {
        EXPECT_EQ(ChannelObject(channel).GetCurrentCommand(), "");
        EXPECT_EQ(ChannelObject(channel).GetCurrentResponse(), "");
    }
}

// The case name becomes the last part of the test name, as in
// Rows/TracedBodyOrder.StepsRunInOrder/CloseBeforeInitialize. GoogleTest therefore needs each name
// to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, TracedBodyOrder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// Members inherited from IIviDriver and IIviComponentIdentity keep their declaring interface as
// their identity, whichever interface the client called them through.
TEST_F(RootTest, InheritedMembersKeepTheirDeclaringInterface)
{
    SetErrorInfo(0, nullptr);
    // The root is left uninitialized on purpose: Close then fails with 12 and leaves an error
    // object whose interface can be read.
    EXPECT_EQ(root->Close(), MessageResult(12));
    EXPECT_TRUE(IsEqualGUID(ErrorInterface(), IID_OF(IIviDriver)));
    EXPECT_EQ(QueryAs<IIviDCPwr>(root)->Close(), MessageResult(12));
    EXPECT_TRUE(IsEqualGUID(ErrorInterface(), IID_OF(IIviDriver)));
    // This member is reached without a session, so the null pointer is what fails it: 22, where
    // get_InstrumentModel in the first case of the table gives 12.
    EXPECT_EQ(QueryAs<IIviDriverIdentity>(root)->get_Vendor(nullptr), MessageResult(22));
    EXPECT_TRUE(IsEqualGUID(ErrorInterface(), IID_OF(IIviComponentIdentity)));
}

// Rows made for the test, run through the body on a channel: the implementation finds the formatted
// command and the response format on top of the stacks, and in-out arguments arrive as the caller
// gave them.
struct Seen {
    // Static because RecordTops is passed as a plain function and has no object of its own to keep
    // results in. Each call overwrites them, so they must be read before the next one.
    static inline std::string command;
    static inline std::string response;
    static inline LONG inOut = 0;
    static inline std::string method;
};

HRESULT RecordTops(CTracedObject& object, LONG value, LONG* inOut)
{
    CNode& node = object.GetTracedNode();
    Seen::command = node.GetCurrentCommand();
    Seen::response = node.GetCurrentResponse();
    // Read before the assignment below replaces it, so the test sees both directions: 17 on the
    // way in, 42 on the way out.
    Seen::inOut = *inOut;
    const CMethodIdentity* running = node.GetRunningMethod();
    Seen::method = running ? running->GetMethodId() : "";
    *inOut = value;
    return S_OK;
}

TEST_F(RootTest, TheImplementationFindsItsCommandAndKeepsInOutArguments)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 3);
    TavrolenDCOutputChannel& object = ChannelObject(channel);
    // The text in parentheses names the arguments by position; the null check at the end of this
    // test takes 'inOut' from it for the second one.
    static const CMemberIdentity identity(IID_OF(ITavrolenDCChannelMeasure), "ITavrolenDCChannelMeasure",
                                          "get_TestValue", "(value, inOut)");
    // The rows differ in how often the channel number precedes the arguments: once for Channel,
    // twice for ChannelTwice, not at all for Instrument. With channel 3 and value 42 that gives
    // TEST3:VAL 42, A3:B3 42 and *TEST 42. The in-out argument is not formatted into the command.
    static constexpr MemberRow kPerChannel = HandWritten("TEST%d:VAL %d", "%d").InOut().Channel();
    static constexpr MemberRow kTwice = HandWritten("A%d:B%d %d", "").InOut().ChannelTwice();
    static constexpr MemberRow kWhole = HandWritten("*TEST %d", "%lf").InOut().Instrument();
    const std::pair<const MemberRow*, const char*> rows[] = {
        {&kPerChannel, "TEST3:VAL 42"}, {&kTwice, "A3:B3 42"}, {&kWhole, "*TEST 42"}};
    for (auto [row, command] : rows) {
        // Any value other than 0 and 42 would do: a body that cleared the argument like a plain
        // output would make Seen::inOut 0.
        LONG inOut = 17;
        EXPECT_EQ(RunTracedCall(object, identity, *row, &RecordTops, LONG{42}, &inOut), S_OK);
        EXPECT_EQ(Seen::command, command);
        EXPECT_EQ(Seen::response, row->response);
        EXPECT_EQ(Seen::inOut, 17);
        EXPECT_EQ(inOut, 42);
        // The method identifier drops the get_ prefix and adds the interface name, while the error
        // description below keeps get_TestValue.
        EXPECT_EQ(Seen::method, "ITavrolenDCChannelMeasure.TestValue");
        EXPECT_EQ(object.GetCurrentCommand(), "");
    }
    // A null in-out argument is still refused by name.
    EXPECT_EQ(RunTracedCall(object, identity, kPerChannel, &RecordTops, LONG{1}, static_cast<LONG*>(nullptr)),
              MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'get_TestValue', parameter 'inOut'.");
}

// A traced call inside a traced call writes a nested trace that is well-formed and renders.
class NestedTrace : public tracetesting::TraceTest {};

TEST_F(NestedTrace, ResetWithDefaultsTracesTheFlagSettersInsideIt)
{
    // This fixture does not derive from RootTest, so it brings its own fake clock. Declared before
    // the root, the clock is destroyed after it.
    ScopedFakeClock clock;
    CComPtr<ITavrolenDC> root = CreateRoot();
    ASSERT_EQ(Initialize(root, "x", "Simulate=true, DriverSetup=Trace=true"), S_OK);
    CComPtr<ITavrolenDCChannelMeasure> measure = Channel<ITavrolenDCChannelMeasure>(root, 2);
    ASSERT_EQ(measure->put_VoltageAverageCount(3), S_OK);
    double volts = 1;
    ASSERT_EQ(measure->MeasureVoltage(&volts), S_OK);
    ASSERT_EQ(Channel<ITavrolenDCChannelOutput>(root, 2)->put_OutputEnabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(QueryAs<IIviDriverUtility>(root)->ResetWithDefaults(), S_OK);
    // Copied while the session is open, so that reading the file after Close does not depend on
    // the tracer.
    const std::string path = RootObject(root).GetTracer()->GetTraceFilePath();
    ASSERT_EQ(root->Close(), S_OK);
    const std::string text = tracetesting::ReadFile(path);
    EXPECT_NE(text.find("ResetWithDefaults"), std::string::npos);
    // The test never calls put_RangeCheck itself, so its name in the trace comes from a call the
    // driver made on its own object.
    EXPECT_NE(text.find("put_RangeCheck"), std::string::npos);
    EXPECT_NE(text.find("put_VoltageAverageCount"), std::string::npos);
    // A 16-bit argument is recorded as the Boolean it is.
    const size_t enabled = text.find("put_OutputEnabled");
    // Without this stop, a missing put_OutputEnabled would pass npos as the start of the next
    // search and fail there with a misleading message. Searching from this position keeps an
    // earlier Boolean from satisfying the check.
    ASSERT_NE(enabled, std::string::npos);
    EXPECT_NE(text.find("Boolean", enabled), std::string::npos);
    tracetesting::ExpectValidTrace(path);
}

}  // namespace
