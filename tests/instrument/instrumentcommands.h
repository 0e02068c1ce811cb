#pragma once
// The command headers the simulated power supply knows, in the manual's notation: each node's
// long form with its short form in capitals, '#' where the node takes a numeric suffix (1 when it
// is left out), brackets around an optional node. A header matches in its short or its long form,
// in any letter case; anything else is an undefined header, as on the real instrument.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tdcsim {

std::span<const char* const> InstrumentCommandPatterns();
// The instrument-wide system, network and trigger headers (systemcommands.cpp).
std::span<const char* const> SystemCommandPatterns();

// The header (without a trailing '?') in its one canonical form: every node short, in capitals,
// with its suffix written out and its optional nodes present; nullopt for an undefined header.
std::optional<std::string> CanonicalHeader(std::string_view header);

}  // namespace tdcsim
