// The driver against the simulated power supply on a serial line (a pseudo-terminal) and as a
// VXI-11 instrument: Initialize sets the line up or links to the device, identifies the
// instrument, commands and replies cross, and Close lets go of the resource.
#include <chrono>
#include <thread>

#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/vxi11instrument.h"
#include "tests/tavrolendcdriver/visatestroot.h"

namespace {

// Runs the driver end to end against a simulated power supply, reached over a pseudo-terminal or
// over VXI-11. Each fixture owns the instrument, a temporary registry directory and a driver root;
// a test passes the instrument's resource name to Init, sets a value with one command and reads it
// back with a query, then closes. The helper here widens text one char at a time, which is right
// only for ASCII, and that is enough for these resource names and options.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The instrument may notice a closed link a little after the driver's Close returns, so the count
// is polled: up to 500 waits of 10 ms, about 5 seconds. The last read decides the result.
template <class Instrument>
bool OpenConnectionsBecome(const Instrument& instrument, int count)
{
    for (int i = 0; i < 500 && instrument.OpenConnections() != count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return instrument.OpenConnections() == count;
}

class DriverOverSerial : public ::testing::Test {
protected:
    HRESULT Init(const std::string& options)
    {
        return root->Init(Wide(instrument.ResourceName()).c_str(), Wide(options).c_str());
    }

    tdcsim::PtyInstrument instrument{"Tavrolen Instruments,PKR20-10,SN000002,1.00", '\r'};
    TempRegistryDir registry;
    // Declared after the instrument and the registry, so it is destroyed before them and the
    // driver never outlives the line it talks to. The root pointer follows because its initializer
    // reads this member.
    TestRootHolderT<CVisaTestRoot> holder;
    CVisaTestRoot* root = holder.get();
};

TEST_F(DriverOverSerial, LineSettingsAndCarriageReturnReplies)
{
    struct Case {
        const char* options;
        speed_t speed;
    };
    // A BaudRate of blanks counts as not given and yields 115200, the same as no option. It comes
    // after the 9600 case on the same line, so the speed has to be set again and cannot just be
    // left over.
    const Case cases[] = {{"", B115200}, {"DriverSetup=BaudRate=9600", B9600}, {"DriverSetup=BaudRate=  ", B115200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(Init(c.options), S_OK) << TakeErrorDescription();
        EXPECT_EQ(root->GetInstrumentModel(), "PKR20-10");
        termios t = instrument.LineSettings();
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        // CSTOPB clear means one stop bit; the two checks after it rule out hardware and software
        // flow control.
        EXPECT_FALSE(t.c_cflag & CSTOPB);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));

        IIoSession* session = root->GetIoSession();
        EXPECT_EQ(session->WriteString(std::string("SOUR1:VOLT 5.5"), true, -2), S_OK);
        double volts = 0;
        // The write has no reply of its own, so reading 5.5 back proves that the command arrived
        // and that the reply's end was recognized.
        EXPECT_EQ(session->QueryNumber("SOUR1:VOLT?", &volts, true, -2), S_OK) << TakeErrorDescription();
        EXPECT_DOUBLE_EQ(volts, 5.5);
        EXPECT_EQ(root->CloseSession(), S_OK);
    }
}

TEST_F(DriverOverSerial, ABaudRateTheLineRefusesFailsInitialize)
{
    EXPECT_TRUE(FAILED(Init("DriverSetup=BaudRate=abc")));  // no digits: baud rate 0
    EXPECT_FALSE(root->GetInitialized());
}

class DriverOverVxi11 : public ::testing::Test {
protected:
    // The portmapper port is a static setting of the transport, so it must point at this
    // instrument before Init connects. TearDown puts 0 back so that later tests are not sent to
    // this port.
    void SetUp() override { visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.Port()); }
    void TearDown() override { visa::Vxi11Transport::SetPortmapperPortForTesting(0); }

    tdcsim::Vxi11Instrument instrument{"Tavrolen Instruments,BKF30-5,SN000003,1.00"};
    TempRegistryDir registry;
    TestRootHolderT<CVisaTestRoot> holder;
    CVisaTestRoot* root = holder.get();
};

TEST_F(DriverOverVxi11, InitializeQueryAndClose)
{
    ASSERT_EQ(root->Init(Wide(instrument.ResourceName()).c_str()), S_OK) << TakeErrorDescription();
    EXPECT_EQ(root->GetInstrumentModel(), "BKF30-5");
    IIoSession* session = root->GetIoSession();
    EXPECT_EQ(session->WriteString(std::string("SOUR2:CURR 0.75"), true, -2), S_OK);
    double amps = 0;
    EXPECT_EQ(session->QueryNumber("SOUR2:CURR?", &amps, true, -2), S_OK) << TakeErrorDescription();
    EXPECT_DOUBLE_EQ(amps, 0.75);
    // The LAN set-up switches END off for VXI-11 resources too: these instruments end a message at
    // its line feed, so the writes carry none and are still understood.
    ASSERT_FALSE(instrument.Writes().empty());
    for (auto [size, end] : instrument.Writes()) EXPECT_FALSE(end) << size;
    EXPECT_EQ(root->CloseSession(), S_OK);
    EXPECT_TRUE(OpenConnectionsBecome(instrument, 0));
}

TEST_F(DriverOverVxi11, AnUnknownDeviceNameEndsInitializeWithTheIoError)
{
    // The name is well formed but the instrument has no such device. The error text must carry
    // both the device name and the general line about opening the resource.
    EXPECT_TRUE(FAILED(root->Init(Wide(instrument.ResourceName("gpib9,1")).c_str())));
    std::string description = TakeErrorDescription();
    EXPECT_NE(description.find("gpib9,1"), std::string::npos) << description;
    EXPECT_NE(description.find("Failed to open VISA resource."), std::string::npos) << description;
}

}  // namespace
