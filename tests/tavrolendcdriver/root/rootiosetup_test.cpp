// Initialize of the root class against the simulated power supply over a raw socket, VXI-11 and a
// serial line (a pseudo-terminal): the set-up of each interface kind, identification, commands
// and replies crossing, Close letting go of the resource, and resources that cannot be opened.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"
#include "tests/tavrolendcdriver/rootobject.h"

namespace {

using namespace roottesting;
using tdcsim::RefusedLoopbackPort;

TavrolenDC* ObjectOf(ITavrolenDC* root) { return static_cast<TavrolenDC*>(root); }

class RootOverSocket : public RootTest {
protected:
    tdcsim::TcpInstrument instrument{"Tavrolen Instruments, PKR300-4 ,SN 000777,2.05"};
};

TEST_F(RootOverSocket, InitializeSetsTheLanSessionUpAndIdentifiesTheInstrument)
{
    ASSERT_EQ(Initialize(root, instrument.ResourceName(), "", true), S_OK) << TakeErrorDescription();
    // The driver identifies the instrument, and sends nothing else.
    EXPECT_EQ(instrument.ReceivedBytes(), "*IDN?\n");
    CComPtr<IIviDriverIdentity> identity = QueryAs<IIviDriverIdentity>(root);
    CComBSTR manufacturer, model, firmware;
    EXPECT_EQ(identity->get_InstrumentManufacturer(&manufacturer), S_OK);
    EXPECT_EQ(identity->get_InstrumentModel(&model), S_OK);
    EXPECT_EQ(identity->get_InstrumentFirmwareRevision(&firmware), S_OK);
    EXPECT_EQ(Text(manufacturer), "Tavrolen Instruments");
    EXPECT_EQ(Text(model), "PKR300-4");
    EXPECT_EQ(Text(firmware), "2.05");

    IVisaComSession* session = ObjectOf(root)->GetVisaComSession();
    LONG timeout = 0;
    bool termCharOn = true;
    bool endOn = true;
    bool noDelay = false;
    EXPECT_EQ(session->GetTimeout(&timeout), S_OK);
    EXPECT_EQ(session->GetAttribute(0x3FFF0038, &termCharOn), S_OK);
    EXPECT_EQ(session->GetAttribute(0x3FFF0016, &endOn), S_OK);
    EXPECT_EQ(session->GetAttribute(0x3FFF019A, &noDelay), S_OK);
    EXPECT_EQ(timeout, 10000);
    EXPECT_FALSE(termCharOn);
    EXPECT_FALSE(endOn);
    EXPECT_TRUE(noDelay);
    EXPECT_EQ(ObjectOf(root)->GetInterfaceKind(), VisaInterfaceTcpip);

    EXPECT_EQ(session->WriteString(std::string("CURR 1.25"), true, kIoKeepTimeout), S_OK);
    double amps = 0;
    EXPECT_EQ(session->QueryNumber("CURR?", &amps, true, kIoKeepTimeout), S_OK);
    EXPECT_DOUBLE_EQ(amps, 1.25);

    EXPECT_EQ(root->Close(), S_OK);
    EXPECT_TRUE(instrument.AwaitOpenConnections(0));
}

// Models the table lacks are accepted by the pattern, at identification with IdQuery set.
TEST_F(RootOverSocket, IdentificationAcceptsTheModelPattern)
{
    struct Case {
        const char* identity;
        HRESULT hr;
    };
    const Case cases[] = {
        {"Tavrolen,RWP100X150-ABCD,SN1,1.0", S_OK},
        {"Tavrolen,BKV800-1.2,SN1,1.0", S_OK},
        {"Tavrolen,RWP100X150-ABC,SN1,1.0", MessageResult(27)},
        {"Tavrolen,XBKV,SN1,1.0", MessageResult(27)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        instrument.Logic().SetIdentity(c.identity);
        EXPECT_EQ(Initialize(root, instrument.ResourceName(), "", true), c.hr);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(root->Close(), S_OK);
        } else {
            EXPECT_NE(TakeErrorDescription().find("Unrecognized model:"), std::string::npos);
        }
    }
}

TEST_F(RootOverSocket, ResourcesThatCannotBeOpenedEndInitializeWithTheLayersReason)
{
    struct Case {
        std::string resource;
        std::string reason;
        bool noResourceName;  // the I/O library does not take it for one: the store's line follows
    } cases[] = {
        {"TCPIP0::127.0.0.1::notaport::SOCKET", "Invalid resource name", true},
        {"VXI0::1::INSTR", "VXI resources are not available", true},
        {"GPIB0::5::INSTR", "GPIB", false},
        {"TCPIP0::no-such-host.invalid::5025::SOCKET", "Unknown host 'no-such-host.invalid'", false},
        {"TCPIP0::127.0.0.1::" + std::to_string(RefusedLoopbackPort()) + "::SOCKET", "Could not connect", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        EXPECT_EQ(Initialize(root, c.resource, ""), MessageResult(45));
        const std::string description = TakeErrorDescription();
        EXPECT_EQ(description.rfind("TavrolenDC: IO error: ", 0), 0u) << description;
        EXPECT_NE(description.find(c.reason), std::string::npos) << description;
        EXPECT_EQ(description.find(".."), std::string::npos) << description;
        const std::string line = ".\r\nFailed to open VISA resource.";
        const size_t at = description.find(line);
        ASSERT_NE(at, std::string::npos) << description;
        const std::string after = description.substr(at + line.size());
        if (c.noResourceName)
            EXPECT_EQ(after.rfind("\r\nThe name is no logical name, so it was taken as a resource name. ", 0), 0u)
                << description;
        else
            EXPECT_EQ(after, "") << description;
        VARIANT_BOOL initialized = VARIANT_TRUE;
        EXPECT_EQ(root->get_Initialized(&initialized), S_OK);
        EXPECT_EQ(initialized, VARIANT_FALSE);
    }
    EXPECT_EQ(instrument.ConnectionsAccepted(), 0);
}

class RootOverSerial : public RootTest {
protected:
    tdcsim::PtyInstrument instrument{"Tavrolen Instruments,PKR20-10,SN000002,1.00", '\r'};
};

// Carriage returns both ways, whatever the DriverSetup's baud rate; the line takes its settings.
TEST_F(RootOverSerial, TheLineSettingsAndCarriageReturnReplies)
{
    struct Case {
        const char* options;
        speed_t speed;
    };
    const Case cases[] = {{"", B115200},
                          {"DriverSetup=BaudRate=9600", B9600},
                          {"DriverSetup=baudrate= 19200 ", B19200},
                          {"DriverSetup=BaudRate=  ", B115200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(Initialize(root, instrument.ResourceName(), c.options), S_OK) << TakeErrorDescription();
        EXPECT_EQ(ObjectOf(root)->GetInterfaceKind(), VisaInterfaceSerial);
        termios t = instrument.LineSettings();
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_FALSE(t.c_cflag & (CSTOPB | PARENB | CRTSCTS));
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));

        CComPtr<ITavrolenDCSystem> system;
        ASSERT_EQ(root->get_System(&system), S_OK);
        EXPECT_EQ(system->put_SlaveBAUDRate(4800), S_OK);
        LONG baud = 0;
        EXPECT_EQ(system->get_SlaveBAUDRate(&baud), S_OK) << TakeErrorDescription();
        EXPECT_EQ(baud, 4800);
        EXPECT_EQ(root->Close(), S_OK);
    }
}

// A baud rate the line refuses keeps its own failure; nothing is left initialized.
TEST_F(RootOverSerial, ABaudRateTheLineRefusesFailsInitialize)
{
    const HRESULT hr = Initialize(root, instrument.ResourceName(), "DriverSetup=BaudRate=abc");  // baud rate 0
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr, E_NOINTERFACE);
    VARIANT_BOOL initialized = VARIANT_TRUE;
    EXPECT_EQ(root->get_Initialized(&initialized), S_OK);
    EXPECT_EQ(initialized, VARIANT_FALSE);
}

// Initialize's exchanges on a raw socket and a serial line are the driver's own and nothing else:
// the status cleared and checked where status checking is on, then the identity.
struct InitializeWireRow {
    const char* options;
    std::vector<std::string> sent;
};
const InitializeWireRow kInitializeWire[] = {
    {"QueryInstrStatus=false", {"*IDN?"}},
    {"QueryInstrStatus=true", {"*CLS", "*ESR?", "*IDN?", "*ESR?"}},
};

// Each row's Initialize on one root and one simulated instrument, and what the instrument received.
template <class Instrument>
void ExpectInitializeWire(IIviDriver* root, Instrument& instrument)
{
    for (const auto& row : kInitializeWire) {
        SCOPED_TRACE(row.options);
        instrument.Logic().ClearReceived();
        ASSERT_EQ(Initialize(root, instrument.ResourceName(), row.options), S_OK) << TakeErrorDescription();
        EXPECT_EQ(instrument.Logic().Received(), row.sent);
        EXPECT_EQ(root->Close(), S_OK);
    }
}

TEST_F(RootOverSocket, InitializeSendsItsOwnExchangesAlone) { ExpectInitializeWire(root, instrument); }

TEST_F(RootOverSerial, InitializeSendsItsOwnExchangesAlone) { ExpectInitializeWire(root, instrument); }

class RootOverVxi11 : public RootTest {
protected:
    void SetUp() override { visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.Port()); }
    void TearDown() override
    {
        RootTest::TearDown();
        visa::Vxi11Transport::SetPortmapperPortForTesting(0);
    }

    tdcsim::Vxi11Instrument instrument{"Tavrolen Instruments,BKF30-5,SN000003,1.00"};
};

TEST_F(RootOverVxi11, InitializeQueryTheStatusByteAndClose)
{
    ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK) << TakeErrorDescription();
    IIoSession* session = ObjectOf(root)->GetIoSession();
    EXPECT_EQ(session->WriteString(std::string("SOUR2:CURR 0.75"), true, kIoKeepTimeout), S_OK);
    double amps = 0;
    EXPECT_EQ(session->QueryNumber("SOUR2:CURR?", &amps, true, kIoKeepTimeout), S_OK) << TakeErrorDescription();
    EXPECT_DOUBLE_EQ(amps, 0.75);
    // The LAN set-up switches END off for VXI-11 resources too: these instruments end a message at
    // its line feed, so the writes carry none and are still understood.
    ASSERT_FALSE(instrument.Writes().empty());
    for (auto [size, end] : instrument.Writes()) EXPECT_FALSE(end) << size;

    CComPtr<ITavrolenDCSystem> system;
    ASSERT_EQ(root->get_System(&system), S_OK);
    LONG status = -1;
    EXPECT_EQ(system->get_SerialPoll(&status), S_OK) << TakeErrorDescription();
    EXPECT_GE(status, 0);
    EXPECT_EQ(root->Clear(), S_OK);
    EXPECT_EQ(Slept(), 0u);
    EXPECT_EQ(root->Close(), S_OK);
    EXPECT_TRUE(instrument.AwaitOpenConnections(0));
}

TEST_F(RootOverVxi11, AnUnknownDeviceNameEndsInitializeWithTheIoError)
{
    EXPECT_TRUE(FAILED(Initialize(root, instrument.ResourceName("gpib9,1"), "")));
    const std::string description = TakeErrorDescription();
    EXPECT_NE(description.find("gpib9,1"), std::string::npos) << description;
    EXPECT_NE(description.find("Failed to open VISA resource."), std::string::npos) << description;
}

}  // namespace
