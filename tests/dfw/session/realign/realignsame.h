#pragma once
// The check that a session's state is bounded, as its behaviour shows it: once a run is over and
// the line is in step again, the session makes a fixed round of calls exactly as a fresh session
// on the same line makes them, right after opening: the same outcome, the same messages on the
// wire, and the same virtual time, call by call. A session that kept anything from what came before
// (a count of lines owed, a tail, a wait) shows it here.
#include <string>
#include <vector>

#include "tests/dfw/session/realign/realignclient.h"

namespace tdcmodel {

struct CallShape {
    bool succeeded = false;
    bool right = false;
    int messages = 0;
    Duration took{};

    bool operator==(const CallShape&) const = default;
};
CallShape ShapeOf(const CallResult& result);
std::string ShapeText(const CallShape& shape);

// What a fresh session's round looks like: its kind and line, its time-outs and timing.
struct FreshLine {
    InstrumentKind kind = InstrumentKind::Joined;
    bool serial = false;
    LONG timeoutMs = 100;
    Duration answerTime{};
    LONG readBufferSize = 0;

    bool operator<(const FreshLine& other) const;
};

// The fixed round of calls, and the call that goes first to end on a right answer.
std::vector<CallSpec> RoundCalls();
// A fresh session's round on that line, made once and kept (it opens a model line of its own:
// no other may be open).
const std::vector<CallShape>& FreshRound(const FreshLine& line);
// The client's round, against the fresh one: empty when alike, else the first difference.
std::string RoundDiffers(RealignClient& client, const std::vector<CallShape>& fresh);

}  // namespace tdcmodel
