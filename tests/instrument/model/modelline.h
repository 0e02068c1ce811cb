#pragma once
// A model instrument behind the real VISA session: while a ModelLine lives, the resources it names
// ("TCPIP::model::5025::SOCKET", a raw socket; "ASRL/model::INSTR", a serial line) open onto its
// instrument through a transport that runs the stream transports' own read code, and IoClock reads
// its virtual time. Time moves only when the session waits for bytes (to the moment the next byte
// is due, or to the wait's deadline) or a write is held up, and a little with every transfer.
#include <cstdint>
#include <string>

#include "tests/instrument/model/modelclock.h"
#include "tests/instrument/model/modelinstrument.h"

namespace tdcmodel {

class ModelTransport;

class ModelLine {
public:
    explicit ModelLine(InstrumentKind kind);
    ~ModelLine();
    ModelLine(const ModelLine&) = delete;
    ModelLine& operator=(const ModelLine&) = delete;

    static std::string ResourceName(bool serial);

    ModelClock& Clock() { return m_clock; }
    ModelInstrument& Instrument() { return m_instrument; }
    // The output position up to which the session has taken the instrument's bytes (received, or
    // dropped by a clear).
    int64_t TakenUpTo() const { return m_taken; }
    // The session's next write gets only `accept` bytes through, then waits until its deadline and
    // fails: a command cut off on the wire.
    void CutNextWrite(size_t accept) { m_cutWrite = static_cast<int64_t>(accept); }
    // A cut is set that no write has met yet.
    bool WriteCutPending() const { return m_cutWrite >= 0; }
    // A wait that had no deadline and nothing to wait for (it would last for ever).
    int EndlessWaits() const { return m_endlessWaits; }
    // The client pauses between calls until `at`: what the instrument sends by then arrives.
    void PauseUntil(Time at);

    // The transport's side.
    void Took(size_t bytes) { m_taken += static_cast<int64_t>(bytes); }
    int64_t TakeWriteCut()
    {
        const int64_t cut = m_cutWrite;
        m_cutWrite = -1;
        return cut;
    }
    void WaitedForEver() { ++m_endlessWaits; }
    void Attach(ModelTransport* transport) { m_transport = transport; }
    void Detach(ModelTransport* transport)
    {
        if (m_transport == transport) m_transport = nullptr;
    }

    // What every transfer costs in virtual time, so that a loop of transfers that never waits still
    // moves the clock.
    static constexpr Duration kTransferCost = std::chrono::microseconds(1);

private:
    ModelClock m_clock;
    ModelInstrument m_instrument;
    int64_t m_taken = 0;
    int64_t m_cutWrite = -1;
    int m_endlessWaits = 0;
    visa::IoClockSource* m_previousClock = nullptr;
    ModelTransport* m_transport = nullptr;  // the session's, while it is open
};

}  // namespace tdcmodel
