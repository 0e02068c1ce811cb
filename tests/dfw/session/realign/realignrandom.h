#pragma once
// Scenarios drawn from a source of choices: the fuzz target's input bytes, or a seeded generator
// for the figures. Each draws its faults, holds, read rooms and calls within the model's ranges:
// replies up to 200 time-outs late, cuts at any byte with the rest late or never, look-alikes of
// every marker answer, whole or in pieces, replies sent unasked, refused queries.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "tests/dfw/session/realign/realignrun.h"

namespace tdcmodel {

// A choice among `count` (0 .. count-1).
using Choose = std::function<unsigned(unsigned count)>;

Scenario DrawScenario(Dialect dialect, const Choose& choose);
// The scenario that an input of the fuzz target draws: its first byte the dialect (unless fixed),
// each later byte a choice, and the plain choice once the input runs out.
Scenario ScenarioOfInput(const uint8_t* data, size_t size, std::optional<Dialect> fixed = std::nullopt);
// One reply's fault.
ReplyFault DrawFault(const Choose& choose, LONG timeoutMs);

}  // namespace tdcmodel
