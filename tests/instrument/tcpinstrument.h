#pragma once
// The simulated power supply on a loopback TCP port (a raw socket, as LAN instruments offer on
// their SCPI port). Replies go through the scripted faults before they reach the wire.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tests/instrument/faultscript.h"
#include "tests/instrument/instrumentlogic.h"
#include "tests/instrument/loopbackserver.h"
#include "tests/instrument/replyfaults.h"

namespace tdcsim {

class TcpInstrument {
public:
    explicit TcpInstrument(std::string identity = "Tavrolen Instruments,TVN40-15,SN000001,1.00", uint16_t port = 0);
    ~TcpInstrument();
    TcpInstrument(const TcpInstrument&) = delete;
    TcpInstrument& operator=(const TcpInstrument&) = delete;

    uint16_t Port() const { return m_server.Port(); }
    std::string ResourceName() const;
    InstrumentLogic& Logic() { return m_logic; }
    // Faults apply to the next replies, one each, in order.
    void QueueFault(Fault fault);
    // Faults of the replies themselves, and their tags.
    ReplyFaults& Replies() { return m_replyFaults; }
    // The terminator of messages in both directions ("\n" by default).
    void SetTerminator(char terminator);
    int ConnectionsAccepted() const { return m_server.ConnectionsAccepted(); }
    bool AwaitConnectionsAccepted(int count) const { return m_server.AwaitConnectionsAccepted(count); }
    int OpenConnections() const { return m_server.OpenConnections(); }
    bool AwaitOpenConnections(int count) const { return m_server.AwaitOpenConnections(count); }
    // Every byte received, in order, across connections.
    std::string ReceivedBytes() const;

private:
    void Serve(int fd);

    InstrumentLogic m_logic;
    FaultScript m_faults;
    ReplyFaults m_replyFaults;
    std::atomic<char> m_terminator{'\n'};
    mutable std::mutex m_mutex;
    std::string m_receivedBytes;
    LoopbackServer m_server;  // last: its threads stop before the members they use go
};

}  // namespace tdcsim
