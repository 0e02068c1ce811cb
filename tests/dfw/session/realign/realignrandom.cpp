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
    return milliseconds(kTenths[choose(std::size(kTenths))] * timeoutMs / 10 + static_cast<int>(choose(7)));
}

// The replies exactly equal to a marker's answer, or ending in one.
std::vector<std::string> LookAlike(unsigned which)
{
    switch (which % 6) {
    case 0: return {"1;1;1"};
    case 1: return {"+1;+1;+1"};
    case 2: return {"1;1;1;1"};
    case 3: return {"5\n1;1;1"};
    case 4: return {"1;", "1;", "1"};
    default: return {"1;1;1;1;1"};
    }
}

}  // namespace

ReplyFault DrawFault(const Choose& choose, LONG timeoutMs)
{
    using Kind = ReplyFault::Kind;
    ReplyFault fault;
    switch (choose(10)) {
    case 0: fault.kind = Kind::None; break;
    case 1: fault.kind = Kind::Late; break;
    case 2:
        fault.kind = Kind::Cut;
        fault.cutAt = choose(6);
        fault.restNever = choose(4) == 0;
        break;
    case 3: fault.kind = Kind::Garbled; break;
    case 4: fault.kind = Kind::Streaming; break;
    case 5: fault.kind = Kind::Extra; break;
    case 6: fault.kind = Kind::Unasked; break;
    case 7: fault.kind = Kind::Refused; break;
    default:
        fault.kind = Kind::LookAlike;
        fault.pieces = LookAlike(choose(6));
        fault.gap = milliseconds(choose(3) * timeoutMs / 4);
        break;
    }
    fault.late = Lateness(choose, timeoutMs);
    return fault;
}

Scenario DrawScenario(Dialect dialect, const Choose& choose)
{
    Scenario scenario;
    scenario.name = DialectName(dialect);
    scenario.dialect = dialect;
    scenario.serial = choose(2) == 1;
    static const int kAnswerMs[] = {1, 0, 5, 30};
    scenario.answerTime = milliseconds(kAnswerMs[choose(std::size(kAnswerMs))]);
    for (unsigned i = 1 + choose(4); i > 0; --i) scenario.faults.push_back(DrawFault(choose, scenario.timeoutMs));
    for (unsigned i = choose(3); i > 0; --i) {
        OpcHold hold;
        hold.untilNextCommand = choose(3) == 0;
        hold.hold = Lateness(choose, scenario.timeoutMs);
        scenario.opcHolds.push_back(hold);
    }
    static const int kRooms[] = {64, 1, 2, 5, 4096};
    auto call = [&] {
        CallSpec spec;
        spec.kind = kCallKinds[choose(std::size(kCallKinds))];
        spec.room = kRooms[choose(std::size(kRooms))];
        spec.longOwn = choose(2) == 1;
        return spec;
    };
    for (unsigned i = choose(5); i > 0; --i) scenario.first.push_back(call());
    for (unsigned i = 3 + choose(6); i > 0; --i) scenario.pattern.push_back(call());
    // The pattern asks something, or no call could come back.
    scenario.pattern.push_back({CallKind::QueryString, 64, false});
    static const LONG kBuffers[] = {0, 0, 1, 3, 16};
    scenario.readBufferSize = kBuffers[choose(std::size(kBuffers))];
    if (choose(8) == 0) scenario.cutFirstWriteAt = choose(9);
    return scenario;
}

Scenario ScenarioOfInput(const uint8_t* data, size_t size, std::optional<Dialect> fixed)
{
    size_t pos = 0;
    const Choose choose = [&](unsigned count) -> unsigned { return pos < size ? data[pos++] % count : 0; };
    // The first byte stands where the dialect's choice is, used or not, so that the rest of an
    // input draws the same scenario either way.
    const Dialect drawn = kDialects[choose(std::size(kDialects))];
    return DrawScenario(fixed.value_or(drawn), choose);
}

}  // namespace tdcmodel
