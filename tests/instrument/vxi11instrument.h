#pragma once
// The simulated power supply as a VXI-11 instrument server on a loopback port. The same port
// answers the portmapper's GETPORT with itself, so a test points the driver's portmapper look-up
// at Port() and needs no system rpcbind; RegisterWithRpcbind() adds the system registration for
// clients that ask port 111. As an IEEE 488.2 device does, it discards replies not yet read when a
// new message comes (the query is interrupted).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/instrument/faultscript.h"
#include "tests/instrument/instrumentlogic.h"
#include "tests/instrument/loopbackserver.h"
#include "tests/instrument/replyfaults.h"

namespace tdcsim {

class Vxi11Instrument {
public:
    explicit Vxi11Instrument(std::string identity = "Tavrolen Instruments,BKF30-5,SN000003,1.00", uint16_t port = 0);
    ~Vxi11Instrument();
    Vxi11Instrument(const Vxi11Instrument&) = delete;
    Vxi11Instrument& operator=(const Vxi11Instrument&) = delete;

    uint16_t Port() const { return m_server.Port(); }
    int OpenConnections() const { return m_server.OpenConnections(); }
    bool AwaitOpenConnections(int count) const { return m_server.AwaitOpenConnections(count); }
    std::string ResourceName(const std::string& device = "inst0") const
    {
        return "TCPIP0::127.0.0.1::" + device + "::INSTR";
    }
    InstrumentLogic& Logic() { return m_logic; }
    void QueueFault(Fault fault) { m_faults.Queue(std::move(fault)); }
    // Faults of the replies themselves, and their tags.
    ReplyFaults& Replies() { return m_replyFaults; }

    // What the server announces; writes larger than this arrive in several chunks.
    void SetMaxRecvSize(uint32_t size) { m_maxRecvSize = size; }
    // Replies go out as this many RPC record fragments.
    void SetReplyFragments(int fragments) { m_fragments = fragments; }
    // Every device_write received: its byte count and whether it carried END.
    std::vector<std::pair<size_t, bool>> Writes() const;
    // The io_timeout each device_write carried, in order.
    std::vector<unsigned long> WriteTimeouts() const;
    // A device_read that finds no reply waits this long at most before it answers error 15.
    void SetReadWaitCapMs(int ms) { m_readWaitCapMs = ms; }
    // Transport faults of a VXI-11 device: reads answered at once with no data and no reason,
    // replies sent whole whatever count a read asked for, and calls that are taken in but never
    // answered.
    void SetEmptyReads(bool on) { m_emptyReads = on; }
    void SetIgnoreRequestSize(bool on) { m_ignoreRequestSize = on; }
    void SetHung(bool on) { m_hung = on; }
    // A device that overruns its time-outs: each call of `procedure` (a DEVICE_CORE procedure
    // number) is answered, as it would be, but only `overrunMs` after the io_timeout it carried
    // (the lock_timeout of device_lock, none for the others) ran out, counted from its arrival;
    // the calls behind it wait, as on a device that serves one call at a time. A negative overrun
    // answers that procedure at once again.
    void HoldReplies(unsigned long procedure, int overrunMs);
    // The calls of `procedure` that have come in since the instrument started, and a wait until
    // there are `count`: false when there are not within a minute.
    size_t CallsOf(unsigned long procedure) const;
    bool AwaitCalls(unsigned long procedure, size_t count) const;
    // Each device_read hands out at most this many bytes, whatever it asked for and however short
    // its io_timeout (0: as many as it asked for).
    void SetBytesPerRead(size_t bytes) { m_bytesPerRead = bytes; }
    // The procedure numbers of the core channel's calls, in order.
    std::vector<unsigned long> Calls() const;
    // Registers the core channel with the system portmapper, unless a live instrument already is;
    // the registration is removed again only while it is still this instrument's.
    bool RegisterWithRpcbind();

    // The port the system portmapper gives for the core channel, 0 when none.
    static uint16_t RegisteredPort();

private:
    void Serve(int fd);
    struct Connection;
    bool Dispatch(Connection& c, const std::string& call, std::string& reply);
    // Waits until the reply of the call that came at `arrived` may go, when it is held.
    void HoldReply(const Connection& c, std::chrono::steady_clock::time_point arrived) const;
    // The front reply is read whole, or every queued reply is dropped.
    void PopReply(Connection& c);
    void DropReplies(Connection& c);

    InstrumentLogic m_logic;
    FaultScript m_faults;
    ReplyFaults m_replyFaults;
    bool m_registered = false;
    std::atomic<uint32_t> m_maxRecvSize{1024};
    std::atomic<int> m_fragments{1};
    std::atomic<int> m_readWaitCapMs{5000};
    std::atomic<bool> m_emptyReads{false};
    std::atomic<bool> m_ignoreRequestSize{false};
    std::atomic<bool> m_hung{false};
    std::atomic<size_t> m_bytesPerRead{0};
    std::vector<unsigned long> m_calls;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_callCame;
    std::map<unsigned long, int> m_heldOverrunMs;
    std::vector<std::pair<size_t, bool>> m_writes;
    std::vector<unsigned long> m_writeTimeouts;
    LoopbackServer m_server;  // last: its threads stop before the members they use go
};

}  // namespace tdcsim
