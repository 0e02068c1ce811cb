#pragma once
// The simulated power supply at the far end of a pseudo-terminal, standing in for a serial cable.
// The driver opens SlavePath() as a serial device.
#include <termios.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/instrument/faultscript.h"
#include "tests/instrument/instrumentlogic.h"
#include "tests/instrument/replyfaults.h"

namespace tdcsim {

class PtyInstrument {
public:
    // Serial supplies of this family end their messages with a carriage return.
    explicit PtyInstrument(std::string identity = "Tavrolen Instruments,PKR20-10,SN000002,1.00",
                           char terminator = '\r');
    ~PtyInstrument();
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    std::string ResourceName() const { return "ASRL" + m_slavePath + "::INSTR"; }
    InstrumentLogic& Logic() { return m_logic; }
    // A fault that closes the connection hangs the line up: the instrument closes its end for good.
    void QueueFault(Fault fault) { m_faults.Queue(std::move(fault)); }
    // Faults of the replies themselves, and their tags.
    ReplyFaults& Replies() { return m_replyFaults; }
    // The line settings the driver gave its end of the cable (a pty's master reports its slave's).
    termios LineSettings() const;

private:
    void Serve();
    // Every byte, unless the driver's end closes or the instrument stops first.
    bool SendAll(const char* data, size_t size);

    InstrumentLogic m_logic;
    FaultScript m_faults;
    ReplyFaults m_replyFaults;
    char m_terminator;
    std::atomic<int> m_master{-1};  // -1 once the line is hung up
    int m_stopPipe[2] = {-1, -1};
    std::string m_slavePath;
    std::thread m_thread;
};

}  // namespace tdcsim
