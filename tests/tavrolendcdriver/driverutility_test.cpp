// The instrument-status poll and the IVI inherent operations over a scripted instrument: what they
// send, what they make of the replies, and what they leave of the driver's state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tavrolendcdriver/scriptedinstrument.h"
#include "tests/tavrolendcdriver/testdriver.h"

namespace {

// Full text of message 3 with the driver's prefix. The two blanks after the first sentence belong
// to it.
const char kStatusText[] = "TavrolenDC: Instrument error detected.  Use ErrorQuery() to determine error(s).";

// A driver initialized on the scripted instrument (not simulating).
class UtilityTest : public DriverTest {
protected:
    void SetUp() override
    {
        // Init asks for the identification, so the reply must be there before a test calls Start.
        instrument.replies["*IDN?"] = {"Tavrolen,TVN40-15,SN 42,1.07\n"};
        // The driver talks to this session in place of a real one; it must be set before Init.
        root->ioSession = &instrument;
    }
    // The instrument goes before the driver would close it.
    void TearDown() override
    {
        // Members of this fixture are destroyed before those of its base, so the driver must let
        // go of the instrument here while it still exists. Tests that never initialized the
        // driver, or closed it, skip this.
        if (root->GetInitialized()) root->CloseSession();
    }
    // A call inside a method body, as the root class's generated bodies make it.
    template <class Call>
    HRESULT Run(Call call)
    {
        // Each operation runs under the identity of Reset, whichever it is. The method names
        // expected in the messages, such as 'SelfTest', therefore come from the operations
        // themselves.
        return root->Traced(CTestRoot::s_reset, call);
    }
    // Initializes, then forgets the commands and the error text of that phase, so that the tests
    // count only what they cause themselves. After CloseSession it can be called again.
    void Start(const char16_t* options = u"")
    {
        ASSERT_EQ(root->Init(u"TCPIP::192.0.2.1::INSTR", options), S_OK);
        instrument.commands.clear();
        TakeErrorDescription();
    }
    // Frees the string and nulls the caller's pointer. The operations free an old message they are
    // given, so a pointer left standing would be freed twice on its next use.
    std::string Take(BSTR& text)
    {
        std::string narrow = NarrowFromBstr(text);
        SysFreeString(text);
        text = nullptr;
        return narrow;
    }
    ScriptedInstrument instrument;
};

// The failing bits are 4, 8, 16 and 32, together 60; the others in the register do not count as
// errors.
TEST_F(UtilityTest, PollFailsOnTheEventStatusErrorBitsOnly)
{
    Start(u"QueryInstrStatus=true");
    struct Case {
        const char* reply;
        bool fails;
    };
    // 193 is 128 + 64 + 1 and has none of the failing bits; +33 contains 32, and 36 is 32 + 4
    // despite blanks and carriage return. -1 has all bits set. A reply without a number passes as
    // no error.
    const Case cases[] = {
        {"0", false},  {"1", false},  {"128", false}, {"64", false}, {"2", false},  {"193", false},
        {"4", true},   {"8", true},   {"16", true},   {"32", true},  {"60", true},  {"+33", true},
        {"  36\r", true}, {"abc", false}, {"-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        instrument.replies["*ESR?"] = {std::string(c.reply) + "\n"};
        const HRESULT hr = Run([&] { return root->PollInstrErrors(); });
        EXPECT_EQ(hr, c.fails ? MessageResult(3) : S_OK);
        EXPECT_EQ(TakeErrorDescription(), c.fails ? kStatusText : "");
    }
    // One "*ESR?" per poll: the poll's own exchange is never polled.
    EXPECT_EQ(instrument.Count("*ESR?"), std::size(cases));
    EXPECT_EQ(instrument.commands.size(), std::size(cases));
}

// A poll that cannot be carried out is reported like an instrument error: message 3, not the I/O
// code. The device is cleared whether the read or the write failed.
TEST_F(UtilityTest, PollClearsTheDeviceWhenItsExchangeFails)
{
    Start(u"QueryInstrStatus=true");
    instrument.device.failNextRead = E_FAKE_IO;
    EXPECT_EQ(Run([&] { return root->PollInstrErrors(); }), MessageResult(3));
    EXPECT_EQ(instrument.device.events.back(), "clear");
    // Emptied so that the second check cannot be met by the first poll's "clear".
    instrument.device.events.clear();
    instrument.device.failNextWrite = E_FAKE_IO;
    EXPECT_EQ(Run([&] { return root->PollInstrErrors(); }), MessageResult(3));
    EXPECT_EQ(instrument.device.events.back(), "clear");
}

TEST_F(UtilityTest, PlainSessionOperationsPollWhileQueryingIsOn)
{
    // No option is given, so polling starts off and the first write is not followed by "*ESR?".
    Start();
    EXPECT_EQ(Run([&] { return instrument.WriteString("OUTP ON", true, kIoKeepTimeout); }), S_OK);
    EXPECT_EQ(instrument.Count("*ESR?"), 0u);
    ASSERT_EQ(root->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);  // sends "*CLS", then polls
    // Set only now: the poll made while switching the property on would already have failed on
    // this reply.
    instrument.replies["*ESR?"] = {"32\n"};
    // The write itself goes through, as the command list shows; the error returned is that of the
    // poll after it.
    EXPECT_EQ(Run([&] { return instrument.WriteString("VOLT 99", true, kIoKeepTimeout); }), MessageResult(3));
    EXPECT_EQ(instrument.commands, (std::vector<std::string>{"OUTP ON", "*CLS", "*ESR?", "VOLT 99", "*ESR?"}));
}

// Besides the instrument, the reset has to bring the driver's own picture of it back in step: the
// trigger source, the initiated flag and the cached values.
TEST_F(UtilityTest, ResetQueriesCompletionThenResetsStateAndCache)
{
    Start();
    CTestChannel* channel = root->Channel(0);
    channel->triggerSource = 1;
    root->triggerInitiated = true;
    CCacheEntry<LONG>* entry = channel->GetCacheEntry<LONG>("ITavrolenDCChannelOutput.Delay");
    // Filled so that the later check shows the reset dropping the value.
    entry->SetValue(5);
    EXPECT_EQ(Run([&] { return root->Reset(); }), S_OK);
    // Reset and query travel in one message, so the answer comes only when the reset is complete.
    EXPECT_EQ(instrument.commands, std::vector<std::string>{"*RST;*OPC?"});
    EXPECT_EQ(channel->triggerSource, 2);
    EXPECT_FALSE(root->triggerInitiated);
    EXPECT_FALSE(entry->IsValid());

    // A failed query still resets the state and is returned.
    channel->triggerSource = 1;
    instrument.device.failNextRead = E_FAKE_IO;
    EXPECT_EQ(Run([&] { return root->Reset(); }), E_FAKE_IO);
    EXPECT_EQ(channel->triggerSource, 2);
}

// The defaults are the flags Init ended up with, here from the option string, not fixed values.
// Both are turned on first so that their return to false can be seen.
TEST_F(UtilityTest, ResetWithDefaultsRestoresTheInitialFlags)
{
    Start(u"RangeCheck=false, Cache=false");
    ASSERT_EQ(root->put_RangeCheck(VARIANT_TRUE), S_OK);
    ASSERT_EQ(root->put_Cache(VARIANT_TRUE), S_OK);
    EXPECT_EQ(Run([&] { return root->ResetWithDefaults(); }), S_OK);
    EXPECT_FALSE(root->GetRangeCheck());
    EXPECT_FALSE(root->GetCache());

    // No defaults after a failed reset.
    ASSERT_EQ(root->put_RangeCheck(VARIANT_TRUE), S_OK);
    instrument.device.failNextRead = E_FAKE_IO;
    EXPECT_EQ(Run([&] { return root->ResetWithDefaults(); }), E_FAKE_IO);
    EXPECT_TRUE(root->GetRangeCheck());
}

// Disable has no command of its own; it sends the same message as Reset.
TEST_F(UtilityTest, DisableSendsTheResetQuery)
{
    Start();
    EXPECT_EQ(Run([&] { return root->Disable(); }), S_OK);
    EXPECT_EQ(instrument.commands, std::vector<std::string>{"*RST;*OPC?"});
}

TEST_F(UtilityTest, SelfTestTellsPassedOrFailedWithTheNumber)
{
    Start();
    // The replies are used up in order, one for each query.
    instrument.replies["*TST?"] = {"0\n", "3\n"};
    LONG result = -1;
    BSTR message = nullptr;
    EXPECT_EQ(Run([&] { return root->SelfTest(&result, &message); }), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Take(message), "Selftest passed");
    EXPECT_EQ(Run([&] { return root->SelfTest(&result, &message); }), S_OK);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(Take(message), "Selftest failed");

    // Each pointer is tested alone, so that the message must name the one that is null.
    EXPECT_EQ(Run([&] { return root->SelfTest(&result, nullptr); }), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Null pointer passed for method 'SelfTest', parameter 'TestMessage'.");
    EXPECT_EQ(Run([&] { return root->SelfTest(nullptr, &message); }), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'SelfTest', parameter 'TestResult'.");
    EXPECT_EQ(message, nullptr);
}

// Polling is on throughout. ErrorQuery suspends it for its own exchange and must put it back,
// after success and after failure alike.
TEST_F(UtilityTest, ErrorQueryTrimsTheTextAndRestoresPolling)
{
    Start(u"QueryInstrStatus=true");
    // The second text has blanks both outside and inside its quotes; quotes and blanks are
    // removed, but those between the words stay.
    instrument.replies[":SYST:ERR?"] = {"-100,\"Command error\"\n", "-222, \" Data out of range \" \n",
                                        "0,\"No error\"\n"};
    struct Case {
        LONG code;
        const char* text;
    };
    for (const Case& c : {Case{-100, "Command error"}, Case{-222, "Data out of range"}, Case{0, "No error"}}) {
        // Starts at 1 so that the code 0 of the last reply is seen to be written.
        LONG code = 1;
        BSTR text = nullptr;
        EXPECT_EQ(Run([&] { return root->ErrorQuery(&code, &text); }), S_OK);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(Take(text), c.text);
    }
    EXPECT_EQ(instrument.Count("*ESR?"), 0u);  // the query itself is not polled
    EXPECT_TRUE(root->GetQueryInstrumentStatus());

    // Without a number there is no code to return: message 23, and the text pointer stays null.
    instrument.replies[":SYST:ERR?"] = {"garbage\n"};
    LONG code = 1;
    BSTR text = nullptr;
    EXPECT_EQ(Run([&] { return root->ErrorQuery(&code, &text); }), MessageResult(23));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Unexpected response from the instrument.");
    EXPECT_TRUE(root->GetQueryInstrumentStatus());
    EXPECT_EQ(text, nullptr);

    EXPECT_EQ(Run([&] { return root->ErrorQuery(&code, nullptr); }), MessageResult(22));
    EXPECT_EQ(Run([&] { return root->ErrorQuery(nullptr, &text); }), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(),
              "TavrolenDC: Null pointer passed for method 'ErrorQuery', parameter 'ErrorCode'.");
}

// With Simulate on, the operations answer by themselves but still keep the driver's state, as the
// trigger source after Reset shows. The instrument is attached, yet not one command reaches it,
// Init included.
TEST_F(UtilityTest, SimulatedAnswersSendNothing)
{
    ASSERT_EQ(root->Init(u"TCPIP::192.0.2.1::INSTR", u"Simulate=true"), S_OK);
    LONG number = -1;
    BSTR text = nullptr;
    EXPECT_EQ(Run([&] { return root->SelfTest(&number, &text); }), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(Take(text), "Selftest passed");
    EXPECT_EQ(Run([&] { return root->ErrorQuery(&number, &text); }), S_OK);
    EXPECT_EQ(number, 0);
    // The simulated text ends with a full stop; it is not the instrument's "No error".
    EXPECT_EQ(Take(text), "No error.");
    root->Channel(3)->triggerSource = 1;
    EXPECT_EQ(Run([&] { return root->Reset(); }), S_OK);
    EXPECT_EQ(root->Channel(3)->triggerSource, 2);
    EXPECT_EQ(Run([&] { return root->Disable(); }), S_OK);
    EXPECT_EQ(Run([&] { return root->PollInstrErrors(); }), S_OK);
    EXPECT_TRUE(instrument.commands.empty());
}

// The messages are in-out: the caller's old string is freed when replaced (the leak checker sees
// it otherwise) and kept when the instrument did not answer.
TEST_F(UtilityTest, TheCallersMessageIsReplacedNotLeaked)
{
    ASSERT_EQ(root->Init(u"TCPIP::192.0.2.1::INSTR", u"Simulate=true"), S_OK);
    LONG number = -1;
    BSTR text = BstrFromNarrow("the caller's");
    // SelfTest replaces the caller's string, then ErrorQuery replaces the one SelfTest left.
    EXPECT_EQ(Run([&] { return root->SelfTest(&number, &text); }), S_OK);
    EXPECT_EQ(Run([&] { return root->ErrorQuery(&number, &text); }), S_OK);
    EXPECT_EQ(Take(text), "No error.");
    // Start calls Init again, without simulation this time, so the session must be closed first.
    ASSERT_EQ(root->CloseSession(), S_OK);

    Start();
    // A reply that is no number fails the self-test before the message is touched.
    instrument.replies["*TST?"] = {"garbage\n"};
    text = BstrFromNarrow("kept");
    EXPECT_TRUE(FAILED(Run([&] { return root->SelfTest(&number, &text); })));
    EXPECT_EQ(Take(text), "kept");
}

TEST_F(UtilityTest, UnsupportedOperationsNameThemselves)
{
    ASSERT_EQ(root->Init(u"x", u"Simulate=true"), S_OK);
    struct Case {
        const char* member;
        // Lambdas without captures convert to this pointer type, which gives members with
        // different parameters one signature.
        HRESULT (*call)(CTestRoot&);
    };
    const Case cases[] = {
        {"LockObject", [](CTestRoot& r) { return r.LockObject(); }},
        {"UnlockObject", [](CTestRoot& r) { return r.UnlockObject(); }},
        {"ClearInterchangeWarnings", [](CTestRoot& r) { return r.ClearInterchangeWarnings(); }},
        {"ResetInterchangeCheck", [](CTestRoot& r) { return r.ResetInterchangeCheck(); }},
        {"AttachToExistingCSession", [](CTestRoot& r) { return r.AttachToExistingCSession(7); }},
        {"GetNextInterchangeWarning", [](CTestRoot& r) {
             BSTR w = nullptr;
             return r.GetNextInterchangeWarning(&w);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run([&] { return c.call(*root); }), MessageResult(9));
        EXPECT_EQ(TakeErrorDescription(),
                  std::string("TavrolenDC: Does not support this class-compliant feature: method '") + c.member + "'.");
    }
    BSTR record = nullptr;
    // Coercion records, unlike the operations above, are supported: the call succeeds with an
    // empty string whether recording is on or off.
    for (VARIANT_BOOL on : {VARIANT_FALSE, VARIANT_TRUE}) {
        root->put_RecordCoercions(on);
        EXPECT_EQ(Run([&] { return root->GetNextCoercionRecord(&record); }), S_OK);
        EXPECT_EQ(Take(record), "");
    }
    EXPECT_EQ(Run([&] { return root->GetNextCoercionRecord(nullptr); }), MessageResult(22));
}

}  // namespace
