// The VISA-COM session against the simulated power supply on a loopback raw socket: opening and
// its set-up, the session's formatted and raw transfers over the wire, the faults of a real
// connection, and the refusals of what a message-based resource does not offer.
#include <gtest/gtest.h>

#include "tests/instrument/unhurried.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/platform/com/errortext.h"

namespace {

using tdcsim::Fault;

// Both codes have the top bit set, so FAILED() holds for them, unlike the H_(0x00040005) that a
// direct read returns further down.
constexpr HRESULT kVisaTimeout = H_(0x80040015);
constexpr HRESULT kVisaConnectionLost = H_(0x800400A6);

// Reports no instrument error and counts how often it was asked, so a test can tell whether a
// transfer polled the instrument.
class CountingPoller : public IInstrErrorPoller {
public:
    int polls = 0;
    HRESULT PollInstrErrors() override { return ++polls, S_OK; }
};

// Waits (bounded) for a condition the test can observe but not be told of.
template <class Condition>
bool Eventually(Condition condition)
{
    // At most 500 sleeps of 10 ms, so it gives up after roughly five seconds. The condition is
    // tested before each sleep, so one that already holds costs no wait.
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more, so that a condition met during the last sleep still counts. It is therefore
    // evaluated again after it has held, and must stay true once it is.
    return condition();
}
// VISA's count of the bytes that have arrived and no read has taken.
constexpr LONG kBytesAvailable = 0x3FFF00AC;

// Gives each test its own instrument and an unopened session. Opening is left to the test body
// because some settings, such as the terminators, are tried before it.
class VisaComSessionTest : public ::testing::Test {
protected:
    // The session receives plain pointers to the fixture's fakes, so these have to outlive it.
    HRESULT Open(const std::string& name) { return session->Initialize(name, &poller, &reporter, &enums); }
    HRESULT Open() { return Open(instrument.ResourceName()); }
    // The settings the driver's root makes on a LAN resource: reads end by the socket's own
    // notion of a message, not at the termination character.
    void AsOnLan() { ASSERT_EQ(session->SetAttribute(0x3FFF0038, false), S_OK); }

    tdcsim::TcpInstrument instrument;
    FakeReporter reporter;
    FakeEnumFormatter enums;
    CountingPoller poller;
    // Declared last so that it is destroyed first: a session still open at the end of a test
    // closes while the instrument, reporter, formatter and poller it was given still exist.
    std::unique_ptr<CVisaComSession> session = std::make_unique<CVisaComSession>();
};

// Checks the state that opening alone leaves behind, then that closing takes back the event
// manager and drops the connection.
TEST_F(VisaComSessionTest, ARawSocketOpensSetUpForLineTerminatedMessages)
{
    ASSERT_EQ(Open(), S_OK);
    VisaInterfaceType kind = VisaInterfaceOther;
    EXPECT_EQ(session->get_SessionInfo()->GetInterfaceType(&kind), S_OK);
    EXPECT_EQ(kind, VisaInterfaceTcpip);
    std::string type;
    EXPECT_EQ(session->GetSessionType(type), S_OK);
    EXPECT_EQ(type, "SOCKET");
    BYTE termChar = 0;
    bool termCharOn = false;
    bool endOn = false;
    EXPECT_EQ(session->GetTerminationCharacter(&termChar), S_OK);
    EXPECT_EQ(session->GetTerminationCharacterEnabled(&termCharOn), S_OK);
    EXPECT_EQ(session->GetSendEndEnabled(&endOn), S_OK);
    EXPECT_EQ(termChar, '\n');
    EXPECT_TRUE(termCharOn);
    EXPECT_TRUE(endOn);

    // Starts as a non-null dummy, never dereferenced, so the null found afterwards proves that the
    // call wrote its output.
    IRegister* reg = reinterpret_cast<IRegister*>(1);
    EXPECT_EQ(session->get_DirectIo()->GetIRegisterPointer(&reg), S_OK);
    EXPECT_EQ(reg, nullptr);
    IEventManager* events = nullptr;
    EXPECT_EQ(session->GetIEventManagerPointer(&events), S_OK);
    ASSERT_NE(events, nullptr);
    // The pointer came with a reference of its own, which is given back here before the session
    // closes.
    events->Release();

    EXPECT_EQ(session->Close(), S_OK);
    // S_FALSE is a success code, so SUCCEEDED() alone would not reveal that there is no event
    // manager. The variable still holds the pointer released above, so the null below must come
    // from this call.
    EXPECT_EQ(session->GetIEventManagerPointer(&events), S_FALSE);
    EXPECT_EQ(events, nullptr);
    // The instrument sees the disconnect in its own time, hence a wait and not a plain comparison
    // of counts.
    EXPECT_TRUE(instrument.AwaitOpenConnections(0));
}

TEST_F(VisaComSessionTest, QueriesAndWritesCrossTheWire)
{
    ASSERT_EQ(Open(), S_OK);
    std::string identity;
    EXPECT_EQ(session->QueryString("*IDN?", identity, -2), S_OK);
    EXPECT_EQ(identity, "Tavrolen Instruments,TVN40-15,SN000001,1.00");
    EXPECT_EQ(session->WriteString(std::string("VOLT 12.5"), true, -2), S_OK);
    double volts = 0;
    EXPECT_EQ(session->QueryNumber("VOLT?", &volts, true, -2), S_OK);
    EXPECT_DOUBLE_EQ(volts, 12.5);
    // Looks into the instrument's own state, so the write is proven apart from the value the
    // session read back.
    EXPECT_EQ(instrument.Logic().Setting("VOLT"), "12.5");
    // A sound session sends its commands and nothing else.
    EXPECT_EQ(instrument.ReceivedBytes(), "*IDN?\nVOLT 12.5\nVOLT?\n");
}

// Covers both orders: terminators chosen before opening are applied by it, and a change on an open
// session reaches the termination character at once.
TEST_F(VisaComSessionTest, TheTerminationCharacterFollowsTheReadTerminator)
{
    instrument.SetTerminator('\r');
    session->SetReadTerminator("\r");
    session->SetWriteTerminator("\r");
    ASSERT_EQ(Open(), S_OK);
    BYTE termChar = 0;
    EXPECT_EQ(session->GetTerminationCharacter(&termChar), S_OK);
    EXPECT_EQ(termChar, '\r');
    std::string identity;
    EXPECT_EQ(session->QueryString("*IDN?", identity, 2000), S_OK);
    EXPECT_EQ(identity, "Tavrolen Instruments,TVN40-15,SN000001,1.00");

    // The instrument goes on ending its replies with a carriage return, so from here on just the
    // setting is checked and nothing more is queried.
    session->SetReadTerminator("\n");
    EXPECT_EQ(session->GetTerminationCharacter(&termChar), S_OK);
    EXPECT_EQ(termChar, '\n');
}

// A raw read returns S_IO_MORE_DATA while the response goes on and S_OK with its last piece, and
// it delivers the terminator along with the data.
TEST_F(VisaComSessionTest, ARawReadDeliversALongResponseInChunksOfItsCount)
{
    instrument.Logic().ScriptReply("BIG?", std::string(9999, 'x'));
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(session->LowLevelWriteStringNoPoll(std::string("BIG?\n"), nullptr, -2), S_OK);
    std::string buffer(4096, '\0');
    struct Step {
        HRESULT hr;
        LONG count;
    } expected[] = {{S_IO_MORE_DATA, 4096}, {S_IO_MORE_DATA, 4096}, {S_OK, 1808}};
    // The reply is 9999 characters and a line feed, 10000 bytes. Two full reads take 8192 of them,
    // which leaves 1808 for the third.
    for (const Step& step : expected) {
        LONG got = -1;
        EXPECT_EQ(session->LowLevelReadNoPoll(buffer.data(), 4096, &got, -2), step.hr);
        EXPECT_EQ(got, step.count);
    }
    // Index 1807 is the last byte of the third piece. Whatever follows it in the buffer is left
    // from the second read.
    EXPECT_EQ(buffer[1807], '\n');
    // The count runs from the fixture's construction, so neither opening nor the NoPoll calls may
    // have polled.
    EXPECT_EQ(poller.polls, 0);

    SAFEARRAY* whole = nullptr;
    ASSERT_EQ(session->LowLevelWriteStringNoPoll(std::string("BIG?\n"), nullptr, -2), S_OK);
    // The whole response ended at the termination character.
    ASSERT_EQ(session->ReadBytes(&whole), H_(0x00040005));
    LONG upper = 0;
    SafeArrayGetUBound(whole, 1, &upper);
    // With a lower bound of 0, the upper bound plus one is the number of elements: 9999 data bytes
    // and the terminator.
    EXPECT_EQ(upper + 1, 10000);
    SafeArrayDestroy(whole);
}

// A counted raw read of each result's form takes at most its count, over as many of the session's
// reads as that needs, and leaves the rest for the next; a count past the reply takes the reply
// whole. Text widens byte for byte.
TEST_F(VisaComSessionTest, ACountedRawReadOfEveryFormTakesAtMostItsCount)
{
    std::string reply(150000, '\0');
    // Letters repeat every 26 bytes, and offset 7 of each thousand holds 0xE9, a byte above the
    // ASCII range that shows how text is widened. No line feed occurs in the data, so the reply
    // can end only at its real terminator.
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = i % 1000 == 7 ? '\xE9' : static_cast<char>('a' + i % 26);
    instrument.Logic().ScriptReply("BIG?", reply);
    const std::string whole = reply + "\n";
    ASSERT_EQ(Open(), S_OK);
    using Read = std::function<HRESULT(LONG count, std::string& got)>;
    // Each entry wraps one overload and turns its result into a plain byte string, so the same
    // steps and comparisons serve all three forms.
    const struct {
        const char* form;
        Read read;
    } forms[] = {
        {"bytes",
         [&](LONG count, std::string& got) {
             SAFEARRAY* array = nullptr;
             const HRESULT hr = session->LowLevelReadNoPoll(&array, count, -2);
             got.clear();
             // Without an array the result stays empty, which is also what the step with a count
             // of 0 expects.
             if (array != nullptr) {
                 LONG upper = -1;
                 EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
                 got.assign(static_cast<const char*>(array->pvData), static_cast<size_t>(upper + 1));
             }
             SafeArrayDestroy(array);
             return hr;
         }},
        {"BSTR",
         [&](LONG count, std::string& got) {
             CComBSTR text;
             const HRESULT hr = session->LowLevelReadStringNoPoll(&text, count, -2);
             // A decoding by code page or as UTF-8 could yield characters above 0xFF. Keeping each
             // within one byte also means that narrowing the text below loses nothing.
             for (char16_t c : BstrView(text)) EXPECT_LE(c, 0xFF);
             got = NarrowFromBstr(text);
             return hr;
         }},
        {"string",
         [&](LONG count, std::string& got) {
             // Filled beforehand so that the read has to replace the content, even when its count
             // is 0 and nothing arrives.
             got = "left over";
             return session->LowLevelReadStringNoPoll(got, count, -2);
         }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        ASSERT_EQ(session->LowLevelWriteStringNoPoll(std::string("BIG?\n"), nullptr, -2), S_OK);
        size_t at = 0;
        // The reply with its terminator is 150001 bytes. The first three steps take 10, 100000 and
        // 0, so the last asks for 1000000 and gets the remaining 49991 with S_OK.
        const struct {
            LONG count;
            HRESULT hr;
            size_t taken;
        } steps[] = {{10, S_IO_MORE_DATA, 10},
                     {100000, S_IO_MORE_DATA, 100000},
                     {0, S_IO_MORE_DATA, 0},
                     {1000000, S_OK, whole.size() - 100010}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.count);
            std::string got;
            EXPECT_EQ(form.read(step.count, got), step.hr);
            // Compared inside EXPECT_TRUE so that a mismatch prints a size and not a hundred
            // thousand characters.
            EXPECT_TRUE(got == whole.substr(at, step.taken)) << got.size() << " bytes";
            at += step.taken;
        }
        // A byte left unread would turn up at the front of this identity, so the exact match shows
        // that the line was in step again.
        std::string identity;
        EXPECT_EQ(session->QueryString("*IDN?", identity, 2000), S_OK);
        EXPECT_EQ(identity, "Tavrolen Instruments,TVN40-15,SN000001,1.00");
    }
}

// Direct reads keep at most the maximum response size; past it the read fails, and the rest of the
// response is gone, so the next query gets its own answer.
TEST_F(VisaComSessionTest, ADirectReadPastTheMaximumResponseSizeFailsAndLeavesNothingBehind)
{
    instrument.Logic().ScriptReply("BIG?", std::string(20000, 'x'));
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(session->SetMaxResponseSize(8192), S_OK);
    // Both forms run on the same session, so the second pass also shows that the first failure did
    // not spoil it.
    for (bool bytes : {true, false}) {
        SCOPED_TRACE(bytes ? "bytes" : "string");
        ASSERT_EQ(session->LowLevelWriteStringNoPoll(std::string("BIG?\n"), nullptr, -2), S_OK);
        SAFEARRAY* array = nullptr;
        CComBSTR text;
        // Just one of the two outputs is passed to a call in each pass; the other keeps its empty
        // start value, so both checks below hold either way.
        EXPECT_EQ(bytes ? session->ReadBytes(&array) : session->ReadString(&text), FakeReporter::kIoError);
        EXPECT_EQ(array, nullptr);
        EXPECT_FALSE(text);
        std::string identity;
        EXPECT_EQ(session->QueryString("*IDN?", identity, 2000), S_OK);
        EXPECT_EQ(identity, "Tavrolen Instruments,TVN40-15,SN000001,1.00");
    }
    // The limit is still the one set above after two failed reads.
    EXPECT_EQ(session->GetMaxResponseSize(), 8192);
}

// The maximum counts the data, not the terminator: a reply of exactly the maximum comes back whole,
// through the formatted reads and the direct ones; one byte more fails with a message that names
// the cause, and the next query gets its own answer.
TEST_F(VisaComSessionTest, TheMaximumResponseSizeCountsDataNotTheTerminator)
{
    constexpr LONGLONG kMax = 8192;
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(session->SetMaxResponseSize(kMax), S_OK);
    const std::string tooLong =
        "TavrolenDC: IO error: The response is longer than the session's maximum response size of 8192 bytes.";
    const std::string tooLongDirect =
        "TavrolenDC: IO error: The response is longer than the session's maximum response size of 8192 bytes.";
    // Sizes lie on both sides of the limit: 8191 and 8192 data bytes pass, 8193 fails. A null
    // description means that no message is checked.
    const struct {
        const char* read;
        size_t dataBytes;
        HRESULT result;
        const std::string* description;
    } cases[] = {
        {"QueryString", kMax - 1, S_OK, nullptr},       {"QueryString", kMax, S_OK, nullptr},
        {"QueryString", kMax + 1, FakeReporter::kIoError, &tooLong},
        {"Queryf %$Ct", kMax, S_OK, nullptr},           {"Queryf %$Ct", kMax + 1, FakeReporter::kIoError, &tooLong},
        {"ReadString", kMax, S_OK, nullptr},            {"ReadString", kMax + 1, FakeReporter::kIoError, &tooLongDirect},
        {"ReadBytes", kMax, S_OK, nullptr},             {"ReadBytes", kMax + 1, FakeReporter::kIoError, &tooLongDirect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.read) + " " + std::to_string(c.dataBytes));
        const std::string data(c.dataBytes, 'd');
        instrument.Logic().ScriptReply("BIG?", data);
        // Emptied for each case, so that the last report examined below cannot be one from an
        // earlier case.
        reporter.raised.clear();
        std::string got;
        HRESULT hr = E_FAIL;
        const std::string read = c.read;
        if (read == "QueryString") {
            hr = session->QueryString("BIG?", got, -2);
        } else if (read == "Queryf %$Ct") {
            hr = session->Queryf("BIG?", "%$Ct", &got);
        } else {
            // The direct reads have no query of their own, so the command goes out by a raw write
            // that must carry its line feed itself.
            ASSERT_EQ(session->LowLevelWriteStringNoPoll(std::string("BIG?\n"), nullptr, -2), S_OK);
            if (read == "ReadString") {
                CComBSTR text;
                hr = session->ReadString(&text);
                got = NarrowFromBstr(text);
            } else {
                SAFEARRAY* array = nullptr;
                hr = session->ReadBytes(&array);
                LONG upper = -1;
                void* bytes = nullptr;
                // The checks run left to right: a failed read leaves the array null and the output
                // empty, and the data is copied only once it is locked. The lock has to be
                // released before SafeArrayDestroy, which refuses a locked array.
                if (array != nullptr && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) &&
                    SUCCEEDED(SafeArrayAccessData(array, &bytes))) {
                    got.assign(static_cast<const char*>(bytes), static_cast<size_t>(upper + 1));
                    SafeArrayUnaccessData(array);
                }
                SafeArrayDestroy(array);
            }
            // Direct reads keep the terminator.
            if (SUCCEEDED(hr) && !got.empty() && got.back() == '\n') got.pop_back();
        }
        // A direct read that ends at the termination character says so with a success code.
        if (c.result == S_OK) {
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
            EXPECT_TRUE(got == data) << got.size() << " bytes read";
        } else {
            EXPECT_EQ(hr, c.result);
        }
        if (c.description != nullptr) {
            // Asserted and not merely expected, because back() on an empty vector is undefined.
            ASSERT_FALSE(reporter.raised.empty());
            EXPECT_EQ(reporter.raised.back().description, *c.description);
        }
        std::string identity;
        EXPECT_EQ(session->QueryString("*IDN?", identity, 2000), S_OK);
        EXPECT_EQ(identity, "Tavrolen Instruments,TVN40-15,SN000001,1.00");
    }
}

// The time-out passed with a call applies to that call alone: the query gives up after its own 200
// ms, and the session's 10000 ms is in force again afterwards, even though the call failed.
TEST_F(VisaComSessionTest, ASilentInstrumentTimesOutWithADescriptionAndTheTimeoutIsRestored)
{
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(session->SetTimeout(10000), S_OK);
    instrument.QueueFault({Fault::Kind::Silence, 0, 2, {}});
    std::string reply;
    EXPECT_EQ(session->QueryString("*IDN?", reply, 200), kVisaTimeout);
    EXPECT_NE(TakeErrorDescription().find("Timeout"), std::string::npos);
    LONG timeout = 0;
    EXPECT_EQ(session->GetTimeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 10000);
}

// Replies that arrive in pieces, with another message behind them, at length or with line feeds
// inside must each come back complete, without taking anything from the next one.
TEST_F(VisaComSessionTest, RepliesAreReadWholeAndNothingIsLost)
{
    ASSERT_EQ(Open(), S_OK);
    AsOnLan();
    const std::string block = "#210ab\ncd\nefgh";
    instrument.Logic().ScriptReply("BLK?", block);
    instrument.Logic().ScriptReply("BIG?", std::string(5000, 'y'));
    std::string reply;

    // The identity arrives in two parts, and a pause between them must not be taken for its end.
    instrument.QueueFault({Fault::Kind::Split, 30, 3, {}});
    EXPECT_EQ(session->QueryString("*IDN?", reply, 2000), S_OK);
    EXPECT_EQ(reply, "Tavrolen Instruments,TVN40-15,SN000001,1.00");

    // A second message follows straight after the identity. The query has to stop at the first
    // line feed and keep "+1.5" for the read after it.
    instrument.QueueFault({Fault::Kind::Append, 0, 2, "+1.5\n"});
    EXPECT_EQ(session->QueryString("*IDN?", reply, 2000), S_OK);
    EXPECT_EQ(reply, "Tavrolen Instruments,TVN40-15,SN000001,1.00");
    EXPECT_EQ(session->ReadString(reply, 2000), S_OK);
    EXPECT_EQ(reply, "+1.5");

    EXPECT_EQ(session->QueryString("BIG?", reply, 2000), S_OK);
    EXPECT_EQ(reply, std::string(5000, 'y'));

    // In the block header, "2" announces two length digits and "10" gives the number of bytes:
    // "ab\ncd\nefgh" is ten, counting its two line feeds. Neither of those may end the reply.
    EXPECT_EQ(session->QueryString("BLK?", reply, 2000), S_OK);
    EXPECT_EQ(reply, block);
}

// Makes a query time out, lets its reply arrive afterwards, and shows that Clear keeps that reply
// from answering the next query.
TEST_F(VisaComSessionTest, DeviceClearDrainsAReplyThatCameTooLate)
{
    ASSERT_EQ(Open(), S_OK);
    std::string reply;
    ASSERT_EQ(session->QueryString("*IDN?", reply, tdcsim::kUnhurriedMs), S_OK);
    // The reply is held back by 300 while the query below waits for 100, so it arrives after the
    // call has already failed.
    instrument.QueueFault({Fault::Kind::Delay, 300, 2, {}});
    EXPECT_EQ(session->QueryString("*IDN?", reply, 100), kVisaTimeout);
    // Taken just to empty the thread's error information; the text itself is not examined.
    TakeErrorDescription();
    // The clear drops the late reply once all of it is at this end of the line.
    const ULONG lateReply = sizeof "Tavrolen Instruments,TVN40-15,SN000001,1.00\n" - 1;
    // The identity and its line feed are 44 bytes; sizeof also counts the closing null, hence the
    // subtraction. A clear made earlier could miss the bytes still on their way, and the voltage
    // query below would then read them.
    ASSERT_TRUE(Eventually([&] {
        ULONG waiting = 0;
        return SUCCEEDED(session->GetAttribute(kBytesAvailable, &waiting)) && waiting >= lateReply;
    }));
    EXPECT_EQ(session->Clear(), S_OK);
    double volts = -1;
    EXPECT_EQ(session->WriteString(std::string("VOLT 3"), true, -2), S_OK);
    EXPECT_EQ(session->QueryNumber("VOLT?", &volts, true, 2000), S_OK);
    EXPECT_DOUBLE_EQ(volts, 3);
}

TEST_F(VisaComSessionTest, AClosedConnectionFailsAtOnceWithConnectionLost)
{
    ASSERT_EQ(Open(), S_OK);
    // A minute, set far above the 30 seconds allowed below, so that a session which merely waited
    // for its time-out could not pass.
    ASSERT_EQ(session->SetTimeout(60000), S_OK);
    instrument.QueueFault({Fault::Kind::CloseEarly, 0, 2, {}});
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session->QueryString("*IDN?", reply, -2), kVisaConnectionLost);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "waited for the time-out";
    EXPECT_FALSE(TakeErrorDescription().empty());
}

// Initialize on an open session replaces its connection, and destroying the session closes the one
// that is left without a call to Close.
TEST_F(VisaComSessionTest, AnOpenSessionIsClosedByASecondInitializeAndByItsDestructor)
{
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(Open(), S_OK);
    // Waiting for the second connection comes first. A count of one open connection could
    // otherwise be met by the first alone, before the second was accepted.
    EXPECT_TRUE(instrument.AwaitConnectionsAccepted(2));
    EXPECT_TRUE(instrument.AwaitOpenConnections(1));
    session.reset();
    EXPECT_TRUE(instrument.AwaitOpenConnections(0));
}

TEST_F(VisaComSessionTest, TheRootsLanAttributesAreAcceptedAndReachTheSocket)
{
    ASSERT_EQ(Open(), S_OK);
    // The braces fix the argument's type, here and for the USHORT values below, so the attribute
    // is passed as that integer type and not as a plain int.
    EXPECT_EQ(session->SetAttribute(0x3FFF0005, ULONG{50}), S_OK);
    for (LONG id : {0x3FFF0016, 0x3FFF0036, 0x3FFF0038, 0x3FFF001E, 0x3FFF0192, 0x3FFF019B})
        EXPECT_EQ(session->SetAttribute(id, false), S_OK) << std::hex << id;
    EXPECT_EQ(session->SetAttribute(0x3FFF0018, USHORT{10}), S_OK);
    EXPECT_EQ(session->SetAttribute(0x3FFF001C, USHORT{1}), S_OK);
    EXPECT_EQ(session->SetAttribute(0x3FFF019A, true), S_OK);
    // Both variables start as the opposite of what is expected, so a call that succeeded without
    // writing its output would be caught.
    bool noDelay = false;
    bool keepAlive = true;
    EXPECT_EQ(session->GetAttribute(0x3FFF019A, &noDelay), S_OK);
    EXPECT_EQ(session->GetAttribute(0x3FFF019B, &keepAlive), S_OK);
    EXPECT_TRUE(noDelay);
    EXPECT_FALSE(keepAlive);
    VisaIoProtocol protocol = VisaProtocolFdc;
    EXPECT_EQ(session->GetProtocol(&protocol), S_OK);
    EXPECT_EQ(protocol, VisaProtocolNormal);

    // The time-out of 2000 does not fit in a BYTE, whose maximum is 255. The call must fail and
    // leave the 7 alone, not hand back the truncated 208. The ID in the message is 0x3FFF001A in
    // decimal.
    BYTE small = 7;
    EXPECT_EQ(session->GetAttribute(0x3FFF001A /* time-out, 2000 */, &small), FakeReporter::kIoError);
    EXPECT_EQ(small, 7);
    ASSERT_FALSE(reporter.raised.empty());
    EXPECT_NE(reporter.raised.back().description.find(
                  "GetAttribute could not convert attribute with ID 1073676314 to a UINT8 value."),
              std::string::npos);
}

// Each refusal must return the reported error and raise exactly one report. Null outputs are
// reported as 22 even for operations that are refused with 45 anyway, so the argument check comes
// before the refusal.
TEST_F(VisaComSessionTest, RefusalsOfAMessageBasedResourceSayWhatIsMissing)
{
    ASSERT_EQ(Open(), S_OK);
    const VisaAddressSpace a16{};
    // Real variables to point at, so that the calls expected to answer 45 are refused for the
    // operation and not for a null argument.
    BYTE byte = 0;
    SHORT word = 0;
    LONGLONG wide = 0;
    ULONGLONG offset = 0;
    LONG job = 0;
    const std::string kRegister = "The VISA-COM session does not support register-based operations.";
    const std::string kShared = "The VISA-COM session does not support shared memory register-based operations.";
    const std::string kAsync = "The VISA-COM session does not support asynchronous messaging operations.";
    // The text is just a part of the expected description: the whole sentence for a refusal, the
    // method and parameter names for a null argument.
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        LONG number;
        std::string text;
    } cases[] = {
        {"In16", [&] { return session->In16(a16, 0, &word); }, 45, kRegister},
        {"In16 null", [&] { return session->In16(a16, 0, nullptr); }, 22, "'In16', parameter 'psVal'"},
        {"Out8", [&] { return session->Out8(a16, 0, 1); }, 45, kRegister},
        {"MoveIn8 buffer", [&] { return session->MoveIn8(a16, 0, 1, &byte); }, 45, kRegister},
        {"In64", [&] { return session->In64(a16, 0, &wide); }, 45, kRegister},
        {"MoveAsync", [&] { return session->MoveAsync(a16, 0, {}, a16, 0, {}, 1, &job); }, 45, kRegister},
        {"AllocateMemory", [&] { return session->AllocateMemory(0x80000000ull, &offset); }, 45, kShared},
        {"FreeMemory", [&] { return session->FreeMemory(0); }, 45, kShared},
        {"ReadAsync", [&] { return session->ReadAsync(&byte, 1, &job); }, 45, kAsync},
        {"ReadAsync null", [&] { return session->ReadAsync(nullptr, 1, &job); }, 22, "'ReadAsync', parameter 'pBuf'"},
        {"WriteAsync", [&] { return session->WriteAsync(&byte, 1, &job); }, 45, kAsync},
        {"EnableEvent type", [&] { return session->EnableEvent(VisaEventType{16}, VisaEventMechanism{9}, 0); }, 45,
         "Unsupported VISA event type."},
        {"EnableEvent mechanism", [&] { return session->EnableEvent(VisaEventType{2}, VisaEventMechanism{4}, 0); },
         45, "Unsupported VISA event mechanism."},
        {"Lock mode", [&] { std::string k; return session->Lock(VisaAccessMode{2}, 0, "", k); }, 45,
         "Unsupported VISA session access mode."},
        {"AssertTrigger", [&] { return session->AssertTrigger(VisaTriggerProtocol{4}); }, 45,
         "Unsupported VISA trigger protocol."},
        {"SetProtocol", [&] { return session->SetProtocol(VisaIoProtocol{5}); }, 45, "Unsupported VISA I/O protocol."},
        {"ReadStatusByte null", [&] { return session->ReadStatusByte(nullptr); }, 22,
         "'ReadStatusBte', parameter 'psStatusByte'"},
        {"WriteString null", [&] { return session->WriteString(BSTR{nullptr}); }, 22,
         "'WriteString', parameter 'bstrData'"},
    };
    for (const Case& c : cases) {
        reporter.raised.clear();
        EXPECT_EQ(c.call(), FakeReportHr(c.number)) << c.name;
        // Exactly one report, counted from the clear above. Asserted because the checks below
        // index the first entry.
        ASSERT_EQ(reporter.raised.size(), 1u) << c.name;
        EXPECT_EQ(reporter.raised[0].number, c.number) << c.name;
        EXPECT_NE(reporter.raised[0].description.find(c.text), std::string::npos)
            << c.name << ": " << reporter.raised[0].description;
    }
}

}  // namespace
