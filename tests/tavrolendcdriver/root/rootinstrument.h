#pragma once
// A root initialized against the simulated power supply on a loopback raw socket, with what the
// instrument received since the test began.
#include <string>
#include <vector>

#include "tests/instrument/tcpinstrument.h"
#include "tests/tavrolendcdriver/rootobject.h"

namespace roottesting {

using Wire = std::vector<std::string>;

class RootOverTcp : public RootTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK) << TakeErrorDescription();
        instrument.Logic().ClearReceived();
    }
    // The messages the instrument received since the last call. The instrument handles messages
    // in order, so once a query of the driver's own session is answered it has handled all before.
    Wire Sent()
    {
        std::string reply;
        IIoSession* session = Object()->GetIoSession();
        EXPECT_EQ(session->WriteStringNoPoll(std::string("*OPC?"), true, kIoKeepTimeout), S_OK);
        EXPECT_EQ(session->ReadStringNoPoll(reply, kIoKeepTimeout), S_OK);
        Wire sent = instrument.Logic().Received();
        instrument.Logic().ClearReceived();
        if (!sent.empty() && sent.back() == "*OPC?") sent.pop_back();
        return sent;
    }
    TavrolenDC* Object() { return static_cast<TavrolenDC*>(root.p); }

    tdcsim::TcpInstrument instrument;
};

// A root initialized in simulation.
class SimulatedRoot : public RootTest {
protected:
    void SetUp() override { ASSERT_EQ(Initialize(root, "TCPIP0::192.0.2.1::INSTR", "Simulate=true"), S_OK); }
};

}  // namespace roottesting
