// The root's system interface against the simulated power supply and in simulation: the fault
// registers, direct I/O, the slave processor, the session value and the connection's time-out.
#include <cstring>
#include <functional>

#include "platform/com/safearray.h"
#include "tests/dfw/trace/tracetesting.h"
#include "tests/tavrolendcdriver/root/rootinstrument.h"

namespace {

using namespace roottesting;

// The full description expected with message 45. It is compared as a whole string, so the prefix
// and the closing period count too.
constexpr const char* kNoDirectIo =
    "TavrolenDC: IO error: Direct I/O operations are not available in simulation mode.";

// Works on a root that is not initialized yet, which OnlyNetAnswersBeforeInitialize relies on. A
// failing get_System is recorded as a test failure, but the helper still returns whatever pointer
// it has.
CComPtr<ITavrolenDCSystem> SystemOf(ITavrolenDC* root)
{
    CComPtr<ITavrolenDCSystem> system;
    EXPECT_EQ(root->get_System(&system), S_OK);
    return system;
}

// Builds the one shape WriteBytes accepts: one dimension, VT_UI1, lower bound 0. The size comes
// from the string without its terminating null, so "BIG?\n" gives 5 elements. The caller owns the
// array and must destroy it, also after passing it to WriteBytes.
SAFEARRAY* ByteArray(const std::string& bytes)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    return array;
}

// Copies the elements out and leaves the array with the caller, who still has to destroy it. The
// length is right only for arrays that start at index 0.
std::string BytesOf(SAFEARRAY* array)
{
    LONG upper = -1;
    SafeArrayGetUBound(array, 1, &upper);
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    // A SAFEARRAY's upper bound is the last index, not the count: 10000 bytes have the bound 9999,
    // and an empty array has -1, which gives length 0.
    std::string bytes(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
    SafeArrayUnaccessData(array);
    return bytes;
}

TEST_F(RootOverTcp, QueryFaultParsesItsReplyAndKeepsWhatItCouldNotRead)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    struct Case {
        const char* reply;
        HRESULT hr;
        // A 9 stands for a register the member left alone. Values are reduced to a byte, so -1
        // becomes 255 and 256 becomes 0. Registers read before a bad field keep their new values:
        // "7,8" stores 7 and 8, then fails with the last two still 9.
        unsigned char registers[4];
    };
    // The caller passes 9 in every register.
    const Case cases[] = {
        {"0,16,3,128", S_OK, {0, 16, 3, 128}},
        {" 255, -1,+7, 256", S_OK, {255, 255, 7, 0}},
        {"7,8", MessageResult(23), {7, 8, 9, 9}},
        {"1 ,2,3,4", MessageResult(23), {1, 9, 9, 9}},  // the comma must follow its number
        {"x,1,2,3", MessageResult(23), {9, 9, 9, 9}},
        {"1,2,3,4,5", S_OK, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        instrument.Logic().ScriptReply("SYST:FAUL?", c.reply);
        // Refilled for each reply, since values left by the case before would hide a register that
        // was not written.
        unsigned char r[4] = {9, 9, 9, 9};
        EXPECT_EQ(system->QueryFault(&r[0], &r[1], &r[2], &r[3]), c.hr);
        if (FAILED(c.hr)) {
            EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Unexpected response from the instrument.");
        }
        EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>(c.registers, c.registers + 4));
        // Sent hands over only what went out since its last call, so each round expects exactly
        // one query.
        EXPECT_EQ(Sent(), Wire{"SYST:FAUL?"});
    }
    unsigned char r = 0;
    // The null is found before the query goes out: the wire stays empty, and the message names the
    // second register although the other three are valid.
    EXPECT_EQ(system->QueryFault(&r, nullptr, &r, &r), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'QueryFault', parameter 'Register2'.");
    EXPECT_EQ(Sent(), Wire{});
    EXPECT_EQ(Slept(), 0u);
}

TEST_F(RootOverTcp, CommandsAndQueriesOfTheSlaveProcessorAndTheVersion)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    EXPECT_EQ(system->put_SlaveBAUDRate(12345), S_OK);
    EXPECT_EQ(Sent(), Wire{"SYST0:SLAVEBAUD 12345"});
    // Slept is a running total on the fake clock and is not reset by reading it. The write alone
    // accounts for these 100.
    EXPECT_EQ(Slept(), 100u);
    LONG baud = 0;
    EXPECT_EQ(system->get_SlaveBAUDRate(&baud), S_OK);
    // No reply is scripted for this query; the simulated supply answers with the rate it was just
    // sent.
    EXPECT_EQ(baud, 12345);
    EXPECT_EQ(system->SlaveUpgrade(), S_OK);
    EXPECT_EQ(system->ClearAll(), S_OK);
    instrument.Logic().ScriptReply("SYST:VER?", "1999.0 (build 7)");
    CComBSTR version;
    EXPECT_EQ(system->get_Version(&version), S_OK);
    EXPECT_EQ(Text(version), "1999.0 (build 7)");
    EXPECT_EQ(Sent(), (Wire{"SYST0:SLAVEBAUD?", "SYST:UPGRADE", "*CLS", "SYST:VER?"}));
    // Three commands pause 100 each: the baud rate, the upgrade and the clear. The two queries add
    // nothing.
    EXPECT_EQ(Slept(), 300u);
}

// Direct reads take a whole response in chunks of 4096, however long; direct writes send exactly
// the caller's bytes, count them and pause.
TEST_F(RootOverTcp, DirectIoPassesBytesAndTextUnchanged)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    // With the line end the reply is 10000 bytes, so a read in chunks of 4096 needs three: 4096,
    // 4096 and 1808. A reader that stopped after one chunk would fail the comparison.
    instrument.Logic().ScriptReply("BIG?", std::string(9999, 'x'));

    SAFEARRAY* command = ByteArray("BIG?\n");
    LONGLONG written = -1;
    EXPECT_EQ(system->WriteBytes(&command, &written), S_OK);
    // Four characters and the line feed, which the caller has to supply itself.
    EXPECT_EQ(written, 5);
    EXPECT_EQ(Slept(), 100u);
    SafeArrayDestroy(command);
    // Starts null and receives a new array from ReadBytes, which the test then owns and destroys.
    SAFEARRAY* reply = nullptr;
    EXPECT_TRUE(SUCCEEDED(system->ReadBytes(&reply)));
    ASSERT_NE(reply, nullptr);
    // The line feed that ends the response is handed back with the data; a direct read strips
    // nothing.
    EXPECT_EQ(BytesOf(reply), std::string(9999, 'x') + "\n");
    SafeArrayDestroy(reply);

    CComBSTR text("BIG?\n");
    EXPECT_EQ(system->WriteString(text), S_OK);
    EXPECT_EQ(Slept(), 200u);
    CComBSTR whole;
    EXPECT_TRUE(SUCCEEDED(system->ReadString(&whole)));
    EXPECT_EQ(Text(whole), std::string(9999, 'x') + "\n");
    // The wire log shows commands without their line feed, so the byte write and the text write
    // leave identical entries.
    EXPECT_EQ(Sent(), (Wire{"BIG?", "BIG?"}));

    EXPECT_EQ(system->WriteString(nullptr), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'WriteString', parameter 'bstrData'.");
    EXPECT_EQ(Sent(), Wire{});
}

TEST_F(RootOverTcp, WriteBytesTakesOnlyAByteArrayFromIndexZero)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    LONGLONG written = -1;
    EXPECT_EQ(system->WriteBytes(nullptr, &written), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'WriteBytes', parameter 'Buffer'.");
    // A valid address that holds a null array is refused just like a null address, and with the
    // same parameter name.
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(system->WriteBytes(&none, &written), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'WriteBytes', parameter 'Buffer'.");
    SAFEARRAY* bytes = ByteArray("*CLS\n");
    EXPECT_EQ(system->WriteBytes(&bytes, nullptr), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'WriteBytes', parameter 'val'.");
    SafeArrayDestroy(bytes);

    // Each SAFEARRAYBOUND is the element count followed by the lower bound: the first array is 2
    // by 2, the second has five elements numbered from 1.
    SAFEARRAYBOUND twoDimensions[] = {{2, 0}, {2, 0}};
    SAFEARRAYBOUND fromOne[] = {{5, 1}};
    struct Case {
        SAFEARRAY* array;
        const char* value;
    };
    // Each array breaks one condition only, so each message can name its own reason. Type 3 is the
    // numeric value of VT_I4.
    const Case cases[] = {
        {SafeArrayCreate(VT_UI1, 2, twoDimensions), "array of 2 dimensions"},
        {SafeArrayCreate(VT_UI1, 1, fromOne), "array from index 1"},
        {SafeArrayCreateVector(VT_I4, 0, 5), "array of type 3"},
    };
    for (const Case& c : cases) {
        // WriteBytes wants the address of a non-const array pointer, and the table is const, so a
        // local copy is passed.
        SAFEARRAY* array = c.array;
        written = -1;
        EXPECT_EQ(system->WriteBytes(&array, &written), MessageResult(8));
        EXPECT_EQ(TakeErrorDescription(), std::string("TavrolenDC: Invalid value '") + c.value +
                                              "' for method 'WriteBytes', parameter 'Buffer'.");
        // A refused array still sets the count to 0, replacing the -1 put in before the call.
        EXPECT_EQ(written, 0);
        SafeArrayDestroy(array);
    }
    EXPECT_EQ(Sent(), Wire{});
    EXPECT_EQ(Slept(), 0u);
}

// The written array is traced as "*Buffer"; a refused null array is not traced at all.
class DirectWriteTrace : public tracetesting::TraceTest {};

TEST_F(DirectWriteTrace, TheArrayIsTracedUnderItsReferenceName)
{
    ScopedFakeClock clock;
    tdcsim::TcpInstrument instrument;
    CComPtr<ITavrolenDC> root = CreateRoot();
    // Tracing is switched on through the DriverSetup part of the option string, so this test
    // creates its own root instead of taking the one from RootOverTcp.
    ASSERT_EQ(Initialize(root, instrument.ResourceName(), "DriverSetup=Trace=true"), S_OK) << TakeErrorDescription();
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    SAFEARRAY* none = nullptr;
    LONGLONG written = -1;
    EXPECT_EQ(system->WriteBytes(&none, &written), MessageResult(22));
    SAFEARRAY* bytes = ByteArray("*CLS\n");
    EXPECT_EQ(system->WriteBytes(&bytes, &written), S_OK);
    SafeArrayDestroy(bytes);
    // The path is asked for while the session is open; the file itself is read only after Close.
    const std::string path = static_cast<TavrolenDC*>(root.p)->GetTracer()->GetTraceFilePath();
    ASSERT_EQ(root->Close(), S_OK);
    const std::string text = tracetesting::ReadFile(path);
    // DimSizes is 5 because "*CLS\n" has five bytes.
    EXPECT_NE(text.find("<Parameter Name=\"*Buffer\" Direction=\"In\" NumDims=\"1\" DimSizes=\"5\""),
              std::string::npos)
        << text;
    // Only the call that wrote: the refused one ended before its trace began.
    size_t calls = 0;
    // Searching again from one past the last hit counts each mention. A traced call mentions the
    // name once, so a trace of the refused call would make this 2.
    for (size_t at = text.find("WriteBytes"); at != std::string::npos; at = text.find("WriteBytes", at + 1)) ++calls;
    EXPECT_EQ(calls, 1u) << text;
    tracetesting::ExpectValidTrace(path);
}

TEST_F(RootOverTcp, TheConnectionsTimeoutAndTheSessionValue)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    LONG timeout = 0;
    // The time-out is read and set within the driver: the empty wire at the end of the test shows
    // that neither direction talks to the instrument.
    EXPECT_EQ(system->get_IOTimeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 10000);  // the I/O set-up's
    EXPECT_EQ(system->put_IOTimeout(2500), S_OK);
    EXPECT_EQ(system->get_IOTimeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 2500);

    LONG session = -1;
    // Against an instrument the session value is not implemented. Unlike the driver's own
    // messages, E_NOTIMPL leaves no error description. In simulation the same two members work.
    EXPECT_EQ(system->get_Session(&session), E_NOTIMPL);
    EXPECT_EQ(TakeErrorDescription(), "");
    EXPECT_EQ(system->put_Session(42), E_NOTIMPL);
    EXPECT_EQ(TakeErrorDescription(), "");
    EXPECT_EQ(Sent(), Wire{});
}

TEST_F(SimulatedRoot, SimulatedSystemAnswers)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    // Filled with 9 so that the zeros below must have been written by the call.
    unsigned char r[4] = {9, 9, 9, 9};
    EXPECT_EQ(system->QueryFault(&r[0], &r[1], &r[2], &r[3]), S_OK);
    EXPECT_EQ(std::vector<int>(r, r + 4), (std::vector<int>{0, 0, 0, 0}));
    CComBSTR version;
    EXPECT_EQ(system->get_Version(&version), S_OK);
    EXPECT_EQ(Text(version), "1995.0");
    LONG number = -1;
    EXPECT_EQ(system->get_SerialPoll(&number), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(system->get_SlaveBAUDRate(&number), S_OK);
    EXPECT_EQ(number, 0);
    for (HRESULT hr : {system->put_SlaveBAUDRate(9600), system->SlaveUpgrade(), system->ClearAll()}) EXPECT_EQ(hr, S_OK);
    // In simulation the three commands skip the pause of 100 they make against an instrument.
    EXPECT_EQ(Slept(), 0u);
}

// Direct I/O and the time-out have no instrument to talk to: message 45 with its one sentence.
TEST_F(SimulatedRoot, DirectIoAndTheTimeoutFailWithOneSentence)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    SAFEARRAY* array = nullptr;
    CComBSTR text;
    LONG timeout = 0;
    LONGLONG written = -1;
    SAFEARRAY* bytes = ByteArray("*CLS\n");
    CComBSTR data("*CLS\n");
    // Wrapped in lambdas so that each call runs just before its description is taken. Calling all
    // six first would leave only the last error to look at, because a thread holds a single error
    // object.
    const std::function<HRESULT()> calls[] = {
        [&] { return system->ReadBytes(&array); },           [&] { return system->ReadString(&text); },
        [&] { return system->WriteBytes(&bytes, &written); }, [&] { return system->WriteString(data); },
        [&] { return system->get_IOTimeout(&timeout); },     [&] { return system->put_IOTimeout(5000); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(), MessageResult(45));
        EXPECT_EQ(TakeErrorDescription(), kNoDirectIo);
    }
    // The failing WriteBytes still cleared its count from -1 to 0.
    EXPECT_EQ(written, 0);
    SafeArrayDestroy(bytes);
}

// The simulated session value lives in the state cache: set, read back, gone with Close.
TEST_F(SimulatedRoot, TheSessionValueLastsUntilClose)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    LONG session = -1;
    EXPECT_EQ(system->get_Session(&session), S_OK);
    EXPECT_EQ(session, 0);
    EXPECT_EQ(system->put_Session(42), S_OK);
    EXPECT_EQ(system->get_Session(&session), S_OK);
    EXPECT_EQ(session, 42);
    ASSERT_EQ(root->Close(), S_OK);
    // The system pointer taken before Close stays usable: it answers message 12 while there is no
    // session and works again after the next Initialize.
    EXPECT_EQ(system->get_Session(&session), MessageResult(12));
    ASSERT_EQ(Initialize(root, "TCPIP0::192.0.2.1::INSTR", "Simulate=true"), S_OK);
    EXPECT_EQ(system->get_Session(&session), S_OK);
    // The new session starts from 0; the 42 did not survive Close.
    EXPECT_EQ(session, 0);
}

TEST_F(RootTest, OnlyNetAnswersBeforeInitialize)
{
    CComPtr<ITavrolenDCSystem> system = SystemOf(root);
    CComPtr<ITavrolenDCSystemNet> net;
    EXPECT_EQ(system->get_Net(&net), S_OK);
    // COM identity: one object gives the same IUnknown pointer whichever interface is asked. Equal
    // pointers therefore show that the network interface belongs to the root itself and is no
    // separate object.
    EXPECT_EQ(QueryAs<IUnknown>(net).p, QueryAs<IUnknown>(root).p);
    EXPECT_EQ(static_cast<ITavrolenDCSystemNet*>(net.p), QueryAs<ITavrolenDCSystemNet>(root).p);
    LONG number = 0;
    CComBSTR text;
    // The braced list makes all five calls before the first comparison, so only the result codes
    // can be checked here, not the descriptions.
    for (HRESULT hr : {system->get_Version(&text), system->get_SerialPoll(&number), system->get_Session(&number),
                       system->ClearAll(), system->get_IOTimeout(&number)})
        EXPECT_EQ(hr, MessageResult(12));
}

}  // namespace
