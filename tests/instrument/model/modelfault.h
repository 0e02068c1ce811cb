#pragma once
// What a model instrument does wrong, per reply or per "*OPC?", and the dialects in which it
// answers "*OPC?". A fault is queued before the query it spoils is sent; the instrument applies
// the queued faults in turn to the replies of the client's queries.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/instrument/model/modelclock.h"

namespace tdcmodel {

// How the instrument answers the "*OPC?" queries of one message (and how it ends its lines).
enum class Dialect {
    Joined,        // "1;1;1"
    Signed,        // "+1;+1;+1"
    LinePerQuery,  // "1" LF "1" LF "1"
    FirstOnly,     // "1": only the first query of a message is answered
    Never,         // "*OPC?" is unknown: no answer at all
    Echo,          // every message echoed as a line before its answer, answered joined
    CrLf,          // joined, every line ended by CR LF
};
constexpr Dialect kDialects[] = {Dialect::Joined, Dialect::Signed,  Dialect::LinePerQuery, Dialect::FirstOnly,
                                 Dialect::Never,  Dialect::Echo,    Dialect::CrLf};
const char* DialectName(Dialect dialect);

struct ReplyFault {
    enum class Kind {
        None,
        Late,       // the whole reply `late` after it was due
        Cut,        // `cutAt` bytes of the line at once, the rest `late` after, or never
        Garbled,    // "OVLD,1" instead of the reply
        Streaming,  // digits without a terminator until the next message arrives, then the reply's end
        Extra,      // the reply, and right behind it the same line once more, unasked
        Unasked,    // the reply, and `late` after it the same line once more, unasked
        Refused,    // no reply at all: the instrument does not know the query
        LookAlike,  // `pieces` instead of the reply, the first `late` after it was due, `gap` apart
    };
    Kind kind = Kind::None;
    Duration late{};
    size_t cutAt = 0;
    bool restNever = false;
    std::vector<std::string> pieces;
    Duration gap{};
};

// "*OPC?" held by a pending operation: the answer of the next message holding one comes `hold`
// late, or (untilNextCommand) only once the next message has arrived, as a trigger releases it. An
// instrument answers in order, so every reply after it waits as well.
struct OpcHold {
    Duration hold{};
    bool untilNextCommand = false;
};

}  // namespace tdcmodel
