#pragma once
// Runs of the realignment check: a model instrument of one kind, faults queued for the messages
// they strike, and the client's calls back to back until the instrument has behaved again for a
// while; and the figures the runs give. What the figures hold a session to:
// (a) no success is another message's answer (wrong == 0; excused answers are counted apart);
// (b) every session call ends within its bound (boundsBroken == 0, see RealignClient);
// (c) once the instrument behaves again (no fault pending, nothing held or owed), every query from
//     the second call on gets its own answer (notBack == 0);
// (d) the state is bounded: after the run, the session makes the same calls as a fresh one, with
//     the same outcome, wire and time (stateDiffers == 0), and a long run's periods are all alike
//     (realignlongrun.h);
// (e) at most one probe per session call (probeStorms == 0).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/dfw/session/realign/realignclient.h"

namespace tdcmodel {

struct Scenario {
    std::string name;
    InstrumentKind kind = InstrumentKind::Joined;
    bool serial = false;
    LONG timeoutMs = 100;
    Duration answerTime = milliseconds(1);
    std::vector<Fault> faults;       // queued once the session is open
    std::vector<CallSpec> first;     // calls made first
    std::vector<CallSpec> pattern;   // then these, again and again (MixedCalls when empty)
    LONG readBufferSize = 0;         // the session's read buffer (0: as it comes)
    int cutWriteCall = -1;           // the first write of this call gets only cutWriteAt bytes through
    size_t cutWriteAt = 0;
    int mostCalls = 400;

    // Its line, faults and calls on one line, for a failure's report.
    std::string Summary() const;
};

struct Figures {
    int runs = 0;
    int calls = 0;
    int judged = 0;          // successful queries held against the oracle
    int right = 0;
    int wrong = 0;           // (a)
    int excused = 0;         // wrong answers that a line sent unasked after the command explains
    int failed = 0;
    int boundsBroken = 0;    // (b)
    int notBack = 0;         // (c): runs in which a query after the instrument behaved again
                             // missed its own answer from the second call on
    int backRuns = 0;
    int callsUntilBack = 0;  // summed over the runs that came back: calls after the instrument
    int worstCallsUntilBack = 0;  // behaved again up to the first right answer
    int unfinished = 0;      // runs that ended before the instrument behaved again on its own time
    int stateChecked = 0;
    int stateDiffers = 0;    // (d)
    int probes = 0;          // probes that reached the wire
    int probeStorms = 0;     // (e): session calls with more than one probe
    int openFailed = 0;
    int unsentCommands = 0;  // writes reported sent that the instrument never had as a message
    int endlessWaits = 0;
    std::string firstProblem;

    void Add(const Figures& other);
    // One call's result (call `index` of the run).
    void Count(int index, const CallSpec& spec, const CallResult& result, const RealignClient& client,
               const std::string& name);
    void Note(const std::string& problem);
    std::string Line() const;
};

// Calls after the instrument behaves again within which the session must be back.
constexpr int kMostCallsUntilBack = 2;

Figures RunScenario(const Scenario& scenario);
// The figures hold every rule of the check, (a) to (e).
bool FiguresHold(const Figures& figures);

// The calls of the default pattern: every kind of call but a clear, back to back.
std::vector<CallSpec> MixedCalls();
std::string CallsText(const std::vector<CallSpec>& calls);
std::string FaultsText(const std::vector<Fault>& faults);
std::string Ms(Duration duration);

}  // namespace tdcmodel
