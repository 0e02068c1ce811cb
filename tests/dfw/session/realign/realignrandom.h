#pragma once
// Scenarios drawn from a source of choices: the fuzz target's input bytes, or a seeded generator
// for the figures. Each draws its line, faults, read rooms and calls within the model's ranges:
// messages lost on the way in (a command, a probe, any), replies lost, late (up to 200 time-outs),
// cut with the rest late or never, garbled, streaming, output held, copies and stray lines sent
// unasked, look-alikes of the identity whole or in pieces, a cut write.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "tests/dfw/session/realign/realignrun.h"

namespace tdcmodel {

// A choice among `count` (0 .. count-1).
using Choose = std::function<unsigned(unsigned count)>;

Scenario DrawScenario(InstrumentKind kind, const Choose& choose);
// The scenario that an input of the fuzz target draws: its first byte the instrument's kind
// (unless fixed), each later byte a choice, and the plain choice once the input runs out.
Scenario ScenarioOfInput(const uint8_t* data, size_t size, std::optional<InstrumentKind> fixed = std::nullopt);
Fault DrawFault(const Choose& choose, LONG timeoutMs);
// Lines that end with the instrument's identity, in place of a reply: whole, behind another line,
// behind other bytes, in two pieces.
std::vector<std::string> IdentityLookAlike(unsigned which);

}  // namespace tdcmodel
