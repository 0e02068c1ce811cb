/*
 * Tests opening VISA sessions through the COM interfaces and what a raw socket session does once
 * open. The first tests reach the resource manager through the class table, mostly with names that
 * must be refused. The SocketSessionTest tests then share a fixture that opens a session on a
 * simulated instrument and talks to it through IMessage. Failures are judged by the HRESULT and by
 * the thread's error description, which ErrorDescription takes away as it reads it, so it has to
 * be asked for right after the failing call.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/visa/visasession.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/platform/visa/visacomtesting.h"
#include "tests/tempfolder.h"

namespace {

using namespace visatest;
using tdcsim::Fault;

using tdcsim::RefusedLoopbackPort;

TEST(VisaComClasses, TheClassTableCreatesBothResourceManagersAndTheFormattedIo)
{
    EXPECT_TRUE(ResourceManager(CLSID_VisaResourceManager));
    EXPECT_TRUE(ResourceManager(CLSID_VisaResourceManagerAlternate));
    CComPtr<IFormattedIO488> io;
    ASSERT_EQ(CoCreateInstance(CLSID_FormattedIO488, nullptr, kAnyContext, IID_OF(IFormattedIO488),
                               reinterpret_cast<void**>(&io)),
              S_OK);
    CComBSTR text;
    // No putref_IO has been called on this object, so the read has no session to go to and must
    // fail with a reason.
    EXPECT_EQ(io->ReadString(&text), static_cast<HRESULT>(0x8004003A));
    EXPECT_NE(ErrorDescription().find("No message interface"), std::string::npos);
}

TEST(VisaComOpen, RefusalsGiveAVisaErrorAndSayWhy)
{
    // A fresh folder takes the place of /dev and the GPIB library name is one that cannot be
    // loaded, so the USB and GPIB rows fail the same way even on a machine that has such devices.
    const TempFolder noDevices("tdc-no-usbtmc-");
    ASSERT_TRUE(noDevices.made());
    visa::Session::SetDeviceProbesForTesting(noDevices.path(), "libgpib-absent.so.0");
    std::string refused = "TCPIP0::127.0.0.1::" + std::to_string(RefusedLoopbackPort()) + "::SOCKET";
    // A name that does not parse gives 0x80040012, port 0 included, while a readable name whose
    // resource cannot be reached gives 0x80040011. Each entry in words must appear somewhere in
    // the description. The last row has a well-formed name, so its refusal has to come from the
    // access mode, before any connection is tried.
    struct Case {
        std::string name;
        AccessMode mode;
        uint32_t hr;
        std::vector<std::string> words;
    } cases[] = {
        {"garbage", NO_LOCK, 0x80040012, {"Invalid resource name 'garbage'"}},
        {"TCPIP0::127.0.0.1::0::SOCKET", NO_LOCK, 0x80040012, {"port"}},
        {"VXI0::1::INSTR", NO_LOCK, 0x80040011, {"VXI resources are not available", "TCPIP SOCKET", "ASRL"}},
        {"TCPIP0::127.0.0.1::hislip0::INSTR", NO_LOCK, 0x80040011, {"HiSLIP"}},
        {"TCPIP0::no-such-host.invalid::5025::SOCKET", NO_LOCK, 0x80040011, {"Unknown host 'no-such-host.invalid'"}},
        {refused, NO_LOCK, 0x80040011, {"Could not connect", "refused"}},
        {"USB0::0x1234::0x5678::SN1::INSTR", NO_LOCK, 0x80040011, {"no usbtmc device node", noDevices.path()}},
        {"GPIB0::5::INSTR", NO_LOCK, 0x8004009E, {"linux-gpib library libgpib-absent.so.0 could not be loaded"}},
        {"ASRL/dev/tdc-no-such-tty::INSTR", NO_LOCK, 0x80040011, {"/dev/tdc-no-such-tty"}},
        {"TCPIP0::127.0.0.1::5025::SOCKET", static_cast<AccessMode>(8), 0x80040013, {"access mode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IVisaSession> session;
        EXPECT_EQ(static_cast<uint32_t>(Open(c.name, session, c.mode)), c.hr);
        EXPECT_FALSE(session);
        // Taken once and kept, because reading the description clears it and a row may look for
        // several words.
        std::string description = ErrorDescription();
        for (const std::string& word : c.words) EXPECT_NE(description.find(word), std::string::npos) << description;
    }
    // The probes are set by a static call and outlast this test, so later tests in the process
    // need them put back.
    visa::Session::SetDeviceProbesForTesting("/dev", "libgpib.so.0");
}

TEST(VisaComOpen, ParseRsrcAndFindRsrc)
{
    auto rm = ResourceManager();
    SHORT type = 0, number = 0;
    CComBSTR sessionType;
    // The number comes from the digits after the interface name, so "tcpip3" gives 3, and the
    // lower-case "socket" is reported as "SOCKET".
    ASSERT_EQ(rm->ParseRsrc(CComBSTR("tcpip3::10.0.0.2::5025::socket"), &type, &number, &sessionType), S_OK);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(NarrowFromBstr(sessionType), "SOCKET");
    // Starts as a non-null dummy, so the null check below proves that a failing FindRsrc clears
    // the caller's pointer.
    SAFEARRAY* list = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(static_cast<uint32_t>(rm->FindRsrc(CComBSTR("?*"), &list)), 0x80040011u);
    EXPECT_EQ(list, nullptr);
}

class SocketSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Open(instrument.ResourceName(), session), S_OK) << ErrorDescription();
        // Assigning to a CComQIPtr queries for IMessage and leaves null if the session does not
        // offer it, hence the check that follows.
        message = session;
        ASSERT_TRUE(message);
    }

    // Declared first and so destroyed last: the interface pointers are released while the
    // instrument still exists.
    tdcsim::TcpInstrument instrument{"Maker,TVN40-15,S1,1.0"};
    CComPtr<IVisaSession> session;
    CComQIPtr<IMessage> message;
};

TEST_F(SocketSessionTest, InterfacesOfARawSocket)
{
    struct Case {
        const IID& iid;
        HRESULT hr;
    } cases[] = {
        {IID_OF(IMessage), S_OK},          {IID_OF(IBaseMessage), S_OK},       {IID_OF(IEventManager), S_OK},
        {IID_OF(ITcpipSocket), S_OK},      {IID_OF(ITcpipInstr), E_NOINTERFACE}, {IID_OF(ISerial), E_NOINTERFACE},
        {IID_OF(IRegister), E_NOINTERFACE}, {IID_OF(ISharedRegister), E_NOINTERFACE},
        {IID_OF(IAsyncMessage), E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // A new pointer for each row, so the reference from a successful query is released before
        // the next one.
        CComPtr<IUnknown> itf;
        EXPECT_EQ(session->QueryInterface(c.iid, reinterpret_cast<void**>(&itf)), c.hr) << GuidToString(c.iid);
    }
}

TEST_F(SocketSessionTest, SessionFactsAndCanonicalName)
{
    CComPtr<IVisaSession> lower;
    // Spelled in lower case on purpose: get_ResourceName must return the canonical form, not the
    // text the caller passed.
    std::string name = "tcpip0::127.0.0.1::" + std::to_string(instrument.Port()) + "::socket";
    ASSERT_EQ(Open(name, lower), S_OK);
    CComBSTR text;
    ASSERT_EQ(lower->get_ResourceName(&text), S_OK);
    EXPECT_EQ(NarrowFromBstr(text), "TCPIP0::127.0.0.1::" + std::to_string(instrument.Port()) + "::SOCKET");
    CComBSTR resourceClass;
    ASSERT_EQ(lower->get_ResourceClass(&resourceClass), S_OK);
    EXPECT_EQ(NarrowFromBstr(resourceClass), "SOCKET");
    SHORT type = 0;
    ASSERT_EQ(lower->get_HardwareInterfaceType(&type), S_OK);
    EXPECT_EQ(type, 6);
    CComQIPtr<ITcpipSocket> socket(lower);
    // The interface carries the port as a signed SHORT, so port 50000 arrives as -15536. The cast
    // to uint16_t below brings the real number back.
    SHORT port = 0;
    ASSERT_EQ(socket->get_Port(&port), S_OK);
    EXPECT_EQ(static_cast<uint16_t>(port), instrument.Port());
}

TEST_F(SocketSessionTest, ReadStatuses)
{
    ASSERT_EQ(WriteText(message, "*IDN?\n"), S_OK);
    // The count of 5 ends this read with status 0x00040006, and the unread rest of the reply must
    // stay for the next read.
    EXPECT_EQ(ReadText(message, 5), (ReadResult{0x00040006, "Maker"}));
    EXPECT_EQ(ReadText(message), (ReadResult{S_OK, ",TVN40-15,S1,1.0\n"}));
    ASSERT_EQ(message->put_TerminationCharacterEnabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(WriteText(message, "*IDN?\n"), S_OK);
    // The same query as before, but with the termination character enabled the read reports
    // 0x00040005 instead of S_OK.
    EXPECT_EQ(ReadText(message), (ReadResult{0x00040005, "Maker,TVN40-15,S1,1.0\n"}));
    HRESULT last = 0;
    ASSERT_EQ(session->get_LastStatus(&last), S_OK);
    // LastStatus keeps success codes other than S_OK too, not just failures.
    EXPECT_EQ(last, 0x00040005);
}

TEST_F(SocketSessionTest, BytesThroughReadAndWrite)
{
    std::string command = "*IDN?\n";
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(command.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, command.data(), command.size());
    SafeArrayUnaccessData(array);
    LONG written = 0;
    EXPECT_EQ(static_cast<uint32_t>(message->Write(&array, 7, &written)), 0x80040078u);  // more than the array
    EXPECT_NE(ErrorDescription().find("does not fit"), std::string::npos);
    ASSERT_EQ(message->Write(&array, 6, &written), S_OK);
    EXPECT_EQ(written, 6);
    // Write takes the array by address but does not take it over; the caller still destroys it.
    SafeArrayDestroy(array);
    SAFEARRAY* reply = nullptr;
    ASSERT_EQ(message->Read(4096, &reply), S_OK);
    LONG upper = -1;
    SafeArrayGetUBound(reply, 1, &upper);
    // The identity has 21 characters and the newline makes 22. The array counts from 0, so its
    // upper bound is 21.
    EXPECT_EQ(upper + 1, 22);
    SafeArrayDestroy(reply);
}

TEST_F(SocketSessionTest, FailuresSetTheDescriptionAndLastStatus)
{
    // Shortens the wait for the silent instrument below.
    ASSERT_EQ(session->put_Timeout(200), S_OK);
    // A fault has to be queued before the query it is meant to spoil.
    instrument.QueueFault(Fault{Fault::Kind::Silence, 0, 2, {}});
    ASSERT_EQ(WriteText(message, "*IDN?\n"), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(ReadText(message).hr), 0x80040015u);
    EXPECT_NE(ErrorDescription().find("Timeout expired"), std::string::npos);
    HRESULT last = 0;
    session->get_LastStatus(&last);
    EXPECT_EQ(static_cast<uint32_t>(last), 0x80040015u);

    instrument.QueueFault(Fault{Fault::Kind::CloseEarly, 0, 2, {}});
    // This write also shows that a timed-out read leaves the session usable.
    ASSERT_EQ(WriteText(message, "*IDN?\n"), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(ReadText(message).hr), 0x800400A6u);
    EXPECT_NE(ErrorDescription().find("closed the connection"), std::string::npos);

    ASSERT_EQ(session->Close(), S_OK);
    // The message pointer still holds a reference after Close, so the object is alive and must
    // answer with an error of its own.
    EXPECT_EQ(static_cast<uint32_t>(WriteText(message, "*IDN?\n")), 0x8004000Eu);
    EXPECT_NE(ErrorDescription().find("closed"), std::string::npos);
}

TEST_F(SocketSessionTest, FormattedIoUsesTheAttachedMessage)
{
    CComPtr<IFormattedIO488> io;
    ASSERT_EQ(CoCreateInstance(CLSID_FormattedIO488, nullptr, kAnyContext, IID_OF(IFormattedIO488),
                               reinterpret_cast<void**>(&io)),
              S_OK);
    ASSERT_EQ(io->putref_IO(message), S_OK);
    CComPtr<IMessage> attached;
    ASSERT_EQ(io->get_IO(&attached), S_OK);
    EXPECT_EQ(attached.p, message.p);
    // Far longer than the 4096 that ReadText asks for by default, to show that one formatted
    // ReadString gathers the whole reply.
    instrument.Logic().ScriptReply("BIG?", std::string(10000, 'x'));
    ASSERT_EQ(io->WriteString(CComBSTR("BIG?\n"), VARIANT_TRUE), S_OK);
    CComBSTR reply;
    ASSERT_EQ(io->ReadString(&reply), S_OK);
    EXPECT_EQ(NarrowFromBstr(reply), std::string(10000, 'x') + "\n");
    EXPECT_EQ(io->ReadNumber(IEEEASCIIType{}, VARIANT_TRUE, nullptr), E_NOTIMPL);
}

TEST_F(SocketSessionTest, EventsCannotBeEnabledButTheQueueLengthIsKept)
{
    CComQIPtr<IEventManager> events(session);
    LONG length = 0;
    ASSERT_EQ(events->put_MaximumQueueLength(10), S_OK);
    ASSERT_EQ(events->get_MaximumQueueLength(&length), S_OK);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(static_cast<uint32_t>(events->EnableEvent(static_cast<EventType>(0x3FFF200B),
                                                        static_cast<EventMechanism>(1), 0)),
              0x80040026u);
    EXPECT_NE(ErrorDescription().find("0x3FFF200B"), std::string::npos);
    // Disabling an event that was never enabled gives a success code, so clean-up code that does
    // so does not fail.
    EXPECT_EQ(events->DisableEvent(static_cast<EventType>(0x3FFF200B), static_cast<EventMechanism>(1), 0),
              0x00040003);
}

}  // namespace
