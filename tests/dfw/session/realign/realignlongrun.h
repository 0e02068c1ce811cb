#pragma once
// A long run, for the check that the session's state is bounded: one session and one model line,
// the same period of faults and calls again and again. A session whose state does not grow with
// what came before makes every period alike: the same outcome, messages on the wire and virtual
// time, call by call (the model forgets what is past, so its own state stays bounded too, and a
// heap count over many periods shows the session's).
#include <string>
#include <vector>

#include "tests/dfw/session/realign/realignrun.h"
#include "tests/dfw/session/realign/realignsame.h"

namespace tdcmodel {

class LongRun {
public:
    LongRun(InstrumentKind kind, bool serial, LONG timeoutMs = 100);
    LongRun(const LongRun&) = delete;
    LongRun& operator=(const LongRun&) = delete;

    // Opens the session; false (and a note in the figures) when it does not open.
    bool Open();
    // One period: the faults queued anew, then the period's calls; their shapes.
    std::vector<CallShape> Period();
    // Periods until `calls` calls in all; the first period that differs from the second, or -1
    // (the first begins from the open, and may differ).
    int PeriodsUntil(int calls);
    const std::string& Difference() const { return m_difference; }
    int Calls() const { return m_figures.calls; }
    const Figures& GetFigures() const { return m_figures; }
    // The virtual time of one period.
    Duration PeriodTime() const { return m_periodTime; }

    static std::vector<Fault> PeriodFaults(LONG timeoutMs);
    static std::vector<CallSpec> PeriodCalls();

private:
    std::string m_name;
    LONG m_timeoutMs;
    ModelLine m_line;
    RealignClient m_client;
    Figures m_figures;
    int m_periods = 0;
    std::vector<CallShape> m_second;
    int m_firstDiffering = -1;
    std::string m_difference;
    Duration m_periodTime{};
};

}  // namespace tdcmodel
