#pragma once
// What a model instrument does wrong. A fault waits for the next message it can strike (see
// FaultOn) and then spoils that message on its way in, the instrument's output from the message's
// arrival on, or the message's reply on its way out. Faults of one target strike in the order they
// were queued; a fault on a reply waits for a message that has one.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/instrument/model/modelclock.h"

namespace tdcmodel {

enum class FaultOn {
    Command,  // the next client command ("Q? <n>", "SET <n>", a reset)
    Idn,      // the next message asking "*IDN?" (a session's probe, or a client's query)
    Any,      // the next message of any kind
};

struct Fault {
    enum class Kind {
        None,
        Lost,        // the message never reaches the instrument: dropped whole at its terminator
        HeldOutput,  // from the message's arrival nothing goes out for `late` (a busy instrument)
        LostReply,   // the reply is made but never goes out (or the instrument refuses the query)
        Late,        // the reply `late` after it was due
        Cut,         // `cutAt` bytes of the reply's line at once, the rest `late` after, or never
        Garbled,     // "OVLD,1" in place of the reply
        Streaming,   // filler digits without a terminator until the next message arrives, then its end
        // Lines sent unasked go at their time between two lines, whatever waits in order behind.
        Extra,       // the reply, and right behind it the same line once more, unasked
        Unasked,     // the reply, and `late` after it the same line once more, unasked
        Stray,       // the reply, and `late` after it `text`, a line that answers nothing
        LookAlike,   // `pieces` in place of the reply, a line ending with the identity; the first
                     // `late` after the reply was due, the others `gap` apart
    };
    Kind kind = Kind::None;
    FaultOn on = FaultOn::Command;
    Duration late{};
    size_t cutAt = 0;
    bool restNever = false;
    std::vector<std::string> pieces;
    Duration gap{};
    std::string text;

    // It spoils a reply, so it waits for a message that has one.
    bool OnReply() const { return kind != Kind::Lost && kind != Kind::HeldOutput; }
};

inline const char* FaultKindName(Fault::Kind kind)
{
    using Kind = Fault::Kind;
    switch (kind) {
    case Kind::None: return "none";
    case Kind::Lost: return "lost";
    case Kind::HeldOutput: return "held output";
    case Kind::LostReply: return "lost reply";
    case Kind::Late: return "late";
    case Kind::Cut: return "cut";
    case Kind::Garbled: return "garbled";
    case Kind::Streaming: return "streaming";
    case Kind::Extra: return "extra";
    case Kind::Unasked: return "unasked";
    case Kind::Stray: return "stray";
    case Kind::LookAlike: return "look-alike";
    }
    return "";
}

inline const char* FaultOnName(FaultOn on)
{
    switch (on) {
    case FaultOn::Command: return "command";
    case FaultOn::Idn: return "*IDN?";
    case FaultOn::Any: return "any";
    }
    return "";
}

}  // namespace tdcmodel
