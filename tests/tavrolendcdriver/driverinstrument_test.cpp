// The driver against the simulated power supply on a loopback raw socket: Initialize opens the
// resource, sets it up for LAN and identifies the instrument; commands and replies cross the
// wire; Close closes the connection; every resource that cannot be opened ends Initialize with
// the I/O error and the layer's reason.
#include <chrono>
#include <thread>

#include "tests/instrument/tcpinstrument.h"
#include "tests/tavrolendcdriver/visatestroot.h"

namespace {

using tdcsim::RefusedLoopbackPort;

// Widens byte by byte, which is right only for ASCII text such as these resource names; bytes of a
// UTF-8 sequence would each become a character of their own.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Members are destroyed in reverse order, so the driver object in `holder` goes before the
// instrument it may still be connected to. `root` is read from `holder` and must stay declared
// after it.
class DriverInstrumentTest : public ::testing::Test {
protected:
    HRESULT Init(const std::string& resource) { return root->Init(Wide(resource).c_str()); }
    // The instrument may notice a closed connection a little after the driver's Close returns, so
    // this polls up to 500 times 10 ms, about 5 seconds, before it gives its answer.
    bool OpenConnectionsBecome(int count)
    {
        for (int i = 0; i < 500 && instrument.OpenConnections() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return instrument.OpenConnections() == count;
    }

    // The blanks around the model are deliberate: the driver must report "PKR300-4" without them,
    // yet keep the one inside "SN 000777".
    tdcsim::TcpInstrument instrument{"Tavrolen Instruments, PKR300-4 ,SN 000777,2.05"};
    TempRegistryDir registry;
    TestRootHolderT<CVisaTestRoot> holder;
    CVisaTestRoot* root = holder.get();
};

TEST_F(DriverInstrumentTest, InitializeIdentifiesTheInstrumentAndCommandsCrossTheWire)
{
    ASSERT_EQ(Init("TCPIP0::127.0.0.1::" + std::to_string(instrument.Port()) + "::SOCKET"), S_OK)
        << TakeErrorDescription();
    // With default options the identity query is the one message Initialize sends.
    EXPECT_EQ(instrument.ReceivedBytes(), "*IDN?\n");
    EXPECT_EQ(root->GetInstrumentModel(), "PKR300-4");
    EXPECT_EQ(root->GetInstrumentSerialNumber(), "SN 000777");

    IIoSession* session = root->GetIoSession();
    EXPECT_EQ(session->WriteString(std::string("CURR 1.25"), true, -2), S_OK);
    double amps = 0;
    EXPECT_EQ(session->QueryNumber("CURR?", &amps, true, -2), S_OK);
    EXPECT_DOUBLE_EQ(amps, 1.25);
    // The bytes accumulate from the connection's start, so the identity query is still in front.
    EXPECT_EQ(instrument.ReceivedBytes(), "*IDN?\nCURR 1.25\nCURR?\n");

    EXPECT_EQ(root->CloseSession(), S_OK);
    EXPECT_TRUE(OpenConnectionsBecome(0));
}

TEST_F(DriverInstrumentTest, TheLanSetUpLeavesTheSessionOnTheSocketsOwnMessageEnds)
{
    ASSERT_EQ(Init(instrument.ResourceName()), S_OK) << TakeErrorDescription();
    CVisaComSession& session = root->visaSession;
    // Each variable starts at the opposite or a different value from the one expected, so a getter
    // that wrote nothing would fail the checks.
    LONG timeout = 0;
    bool termCharOn = true;
    bool endOn = true;
    bool noDelay = false;
    EXPECT_EQ(session.GetTimeout(&timeout), S_OK);
    EXPECT_EQ(session.GetTerminationCharacterEnabled(&termCharOn), S_OK);
    EXPECT_EQ(session.GetSendEndEnabled(&endOn), S_OK);
    EXPECT_EQ(session.GetAttribute(0x3FFF019A, &noDelay), S_OK);
    EXPECT_EQ(timeout, 10000);
    EXPECT_FALSE(termCharOn);
    EXPECT_FALSE(endOn);
    EXPECT_TRUE(noDelay);
    // With the termination character off, a reply must still end correctly, and its line end must
    // not reach the caller.
    std::string identity;
    EXPECT_EQ(session.QueryString("*IDN?", identity, -2), S_OK);
    EXPECT_EQ(identity, "Tavrolen Instruments, PKR300-4 ,SN 000777,2.05");
}

TEST_F(DriverInstrumentTest, ResourcesThatCannotBeOpenedEndInitializeWithTheLayersReason)
{
    struct Case {
        std::string resource;
        std::string reason;
    } cases[] = {
        {"TCPIP0::127.0.0.1::notaport::SOCKET", "Invalid resource name"},
        {"VXI0::1::INSTR", "VXI resources are not available"},
        {"TCPIP0::no-such-host.invalid::5025::SOCKET", "Unknown host 'no-such-host.invalid'"},
        {"TCPIP0::127.0.0.1::" + std::to_string(RefusedLoopbackPort()) + "::SOCKET", "Could not connect"},
    };
    // One root serves the whole loop, so each failed Initialize must leave it ready for another.
    for (const Case& c : cases) {
        EXPECT_EQ(Init(c.resource), MessageResult(45)) << c.resource;
        const std::string description = TakeErrorDescription();
        EXPECT_EQ(description.rfind("TavrolenDC: IO error: ", 0), 0u) << description;
        EXPECT_NE(description.find(c.reason), std::string::npos) << description;
        const std::string tail = ".\r\nFailed to open VISA resource.";
        // The std::min keeps a description shorter than the tail from wrapping the unsigned
        // subtraction; the whole text is then compared and printed.
        EXPECT_EQ(description.substr(description.size() - std::min(description.size(), tail.size())), tail)
            << description;
        EXPECT_FALSE(root->GetInitialized()) << c.resource;
    }
    EXPECT_EQ(instrument.ConnectionsAccepted(), 0);
}

}  // namespace
