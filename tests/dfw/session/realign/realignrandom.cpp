/*
 * Builds a scenario by asking a source of choices for one small number after another, each picking
 * a table entry or a count. DrawScenario settles the line, then the faults through DrawFault, then
 * the calls, the read buffer and the cut write. Some draws happen only after certain others, so
 * adding or removing one shifts the meaning of every later byte of an input.
 */
#include "tests/dfw/session/realign/realignrandom.h"

#include <iterator>
#include <string>
#include <vector>

namespace tdcmodel {

namespace {

// How late, in time-outs and tenths: at most 200 time-outs, mostly a few.
Duration Lateness(const Choose& choose, LONG timeoutMs)
{
    static const int kTenths[] = {0, 5, 10, 15, 24, 40, 80, 120, 200, 2000};
    // With a 100 ms time-out, entry 24 and a last choice of 3 give 240 + 3 = 243 ms. The few extra
    // milliseconds keep arrivals from falling only on round fractions of the time-out.
    return milliseconds(kTenths[choose(std::size(kTenths))] * timeoutMs / 10 + static_cast<int>(choose(7)));
}

}  // namespace

std::vector<std::string> IdentityLookAlike(unsigned which)
{
    const std::string identity = ModelInstrument::kIdentity;
    switch (which % 4) {
    case 0: return {identity};
    case 1: return {"5\n" + identity};
    case 2: return {"9" + identity};
    // The identity must have at least 9 characters, since substr throws when it starts past the
    // end.
    default: return {identity.substr(0, 9), identity.substr(9)};
    }
}

Fault DrawFault(const Choose& choose, LONG timeoutMs)
{
    using Kind = Fault::Kind;
    static const Kind kKinds[] = {Kind::None,    Kind::Lost,      Kind::HeldOutput, Kind::LostReply,
                                  Kind::Late,    Kind::Cut,       Kind::Garbled,    Kind::Streaming,
                                  Kind::Extra,   Kind::Unasked,   Kind::Stray,      Kind::LookAlike};
    // Command stands twice, so it gets half of the choices.
    static const FaultOn kOn[] = {FaultOn::Command, FaultOn::Command, FaultOn::Idn, FaultOn::Any};
    Fault fault;
    fault.kind = kKinds[choose(std::size(kKinds))];
    fault.on = kOn[choose(std::size(kOn))];
    fault.late = Lateness(choose, timeoutMs);
    switch (fault.kind) {
    case Kind::Cut:
        fault.cutAt = choose(6);
        // A choice of 0 means the rest never comes, which is also what a spent input gives.
        fault.restNever = choose(4) == 0;
        break;
    case Kind::Stray: fault.text = choose(2) == 0 ? "+0" : ModelInstrument::kIdentity; break;
    case Kind::LookAlike:
        fault.pieces = IdentityLookAlike(choose(4));
        // The gap is nothing, a quarter or half of the time-out.
        fault.gap = milliseconds(choose(3) * timeoutMs / 4);
        break;
    default: break;
    }
    return fault;
}

Scenario DrawScenario(InstrumentKind kind, const Choose& choose)
{
    Scenario scenario;
    scenario.name = KindName(kind);
    scenario.kind = kind;
    scenario.serial = choose(2) == 1;
    static const int kAnswerMs[] = {1, 0, 5, 30};
    scenario.answerTime = milliseconds(kAnswerMs[choose(std::size(kAnswerMs))]);
    for (unsigned i = 1 + choose(6); i > 0; --i) scenario.faults.push_back(DrawFault(choose, scenario.timeoutMs));
    static const int kRooms[] = {64, 1, 2, 5, 4096};
    // Room and longOwn are drawn for every kind, even where the kind ignores them, so each call
    // takes three choices.
    auto call = [&] {
        CallSpec spec;
        spec.kind = kCallKinds[choose(std::size(kCallKinds))];
        spec.room = kRooms[choose(std::size(kRooms))];
        spec.longOwn = choose(2) == 1;
        return spec;
    };
    for (unsigned i = choose(5); i > 0; --i) scenario.first.push_back(call());
    // Three to eight drawn calls, then the fixed query below.
    for (unsigned i = 3 + choose(6); i > 0; --i) scenario.pattern.push_back(call());
    // The pattern asks something, or no call could show the session back.
    scenario.pattern.push_back({CallKind::QueryString, 64, false});
    static const LONG kBuffers[] = {0, 0, 1, 3, 16};
    scenario.readBufferSize = kBuffers[choose(std::size(kBuffers))];
    if (choose(8) == 0) {
        scenario.cutWriteCall = static_cast<int>(choose(4));
        scenario.cutWriteAt = choose(9);
    }
    return scenario;
}

Scenario ScenarioOfInput(const uint8_t* data, size_t size, std::optional<InstrumentKind> fixed)
{
    size_t pos = 0;
    // An empty input chooses 0 throughout: a socket, a 1 ms answer, one fault of kind None, no
    // first calls, a pattern of four QueryStrings, and the write of call 0 cut at 0.
    const Choose choose = [&](unsigned count) -> unsigned { return pos < size ? data[pos++] % count : 0; };
    // The first byte stands where the kind's choice is, used or not, so that the rest of an input
    // draws the same scenario either way.
    const InstrumentKind drawn = kInstrumentKinds[choose(std::size(kInstrumentKinds))];
    return DrawScenario(fixed.value_or(drawn), choose);
}

}  // namespace tdcmodel
