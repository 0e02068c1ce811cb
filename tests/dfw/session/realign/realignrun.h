#pragma once
// Runs of the realignment check: a model instrument in one dialect, faults queued for the first
// replies, and the client's calls back to back until the instrument has behaved again for a
// while; and the figures the runs give.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/dfw/session/realign/realignclient.h"

namespace tdcmodel {

struct Scenario {
    std::string name;
    Dialect dialect = Dialect::Joined;
    bool serial = false;
    LONG timeoutMs = 100;
    Duration answerTime = milliseconds(1);
    std::vector<ReplyFault> faults;   // for the first client queries, in turn
    std::vector<OpcHold> opcHolds;    // for the first messages holding "*OPC?", in turn
    std::vector<CallSpec> first;      // calls made first
    std::vector<CallSpec> pattern;    // then these, again and again
    LONG readBufferSize = 0;          // the session's read buffer (0: as it comes)
    int64_t cutFirstWriteAt = -1;     // the first write gets this many bytes through
    int mostCalls = 600;

    // Its line, faults, holds and calls on one line, for a failure's report.
    std::string Summary() const;
};

struct Figures {
    int runs = 0;
    int calls = 0;
    int judged = 0;         // successful queries held against the oracle
    int wrong = 0;
    int unaskedWrong = 0;   // wrong answers a reply sent unasked excuses
    int lateBeyondWait = 0;  // wrong answers that are another query's reply sent past the wait
    int echoed = 0;
    int readAhead = 0;      // direct queries that read a reply sent before they went out
    int failed = 0;
    int boundBroken = 0;
    int notBack = 0;        // runs whose queries never had their own answer again
    int unaskedShifted = 0;  // runs left out of place by unasked (or, never answering "*OPC?", too
                             // late) replies alone, still answering
    int worstCallsUntilBack = 0;
    int callsUntilBack = 0;  // summed over the runs that came back
    int backRuns = 0;
    int markers = 0;
    int worstMarkersPerTimeout = 0;
    int unsentCommands = 0;  // commands reported sent that the instrument never received whole
    int endlessWaits = 0;
    std::string firstProblem;

    void Add(const Figures& other);
    std::string Line() const;
};

// The calls back once the instrument behaves again may number this many at most.
constexpr int kMostCallsUntilBack = 3;
// Markers that may reach the instrument within any one time-out.
constexpr int kMostMarkersPerTimeout = 3;

Figures RunScenario(const Scenario& scenario);
// The figures hold every rule of the check: no wrong answer, never dead, bounded, no storm of
// markers, every command sent.
bool FiguresHold(const Figures& figures);

// The calls of the default pattern: every kind of query and a write, back to back.
std::vector<CallSpec> MixedCalls();

}  // namespace tdcmodel
