#pragma once
// The simulated power supply on a loopback TCP port (a raw socket, as LAN instruments offer on
// their SCPI port). Replies go through the scripted faults before they reach the wire.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/instrument/faultscript.h"
#include "tests/instrument/instrumentlogic.h"

namespace tdcsim {

class TcpInstrument {
public:
    explicit TcpInstrument(std::string identity = "Tavrolen Instruments,TVN40-15,SN000001,1.00");
    ~TcpInstrument();
    TcpInstrument(const TcpInstrument&) = delete;
    TcpInstrument& operator=(const TcpInstrument&) = delete;

    uint16_t Port() const { return m_port; }
    std::string ResourceName() const;
    InstrumentLogic& Logic() { return m_logic; }
    // Faults apply to the next replies, one each, in order.
    void QueueFault(Fault fault);
    // The terminator of messages in both directions ("\n" by default).
    void SetTerminator(char terminator);
    int ConnectionsAccepted() const { return m_accepted.load(); }
    int OpenConnections() const { return m_open.load(); }
    // Every byte received, in order, across connections.
    std::string ReceivedBytes() const;

private:
    void AcceptLoop();
    void Serve(int fd);

    InstrumentLogic m_logic;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_open{0};
    std::atomic<char> m_terminator{'\n'};
    mutable std::mutex m_mutex;
    FaultScript m_faults;
    std::string m_receivedBytes;
    std::vector<std::thread> m_threads;
    std::vector<int> m_clientFds;
    std::thread m_acceptThread;
};

}  // namespace tdcsim
