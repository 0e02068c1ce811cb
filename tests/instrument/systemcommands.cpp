// The instrument-wide system, network and trigger headers of the simulated power supply, in the
// manual's notation (see instrumentcommands.h).
#include "tests/instrument/instrumentcommands.h"

namespace tdcsim {

namespace {

constexpr const char* kSystemPatterns[] = {
    // Fault registers, the slave processor and the SCPI version.
    "SYSTem:FAULt",
    "SYSTem:UPGRADE",
    "SYSTem#:SLAVEBAUD",
    "SYSTem:VERSion",
    // Network settings.
    "SYSTem:NETwork:IP",
    "SYSTem:NETwork:MASK",
    "SYSTem:NETwork:GATE",
    "SYSTem:NETwork:DNS",
    "SYSTem:NETwork:LANLED",
    "SYSTem:NETwork:PORT",
    "SYSTem:NETwork:AUTOIP",
    "SYSTem:NETwork:HOST",
    "SYSTem:NETwork:DESCription",
    "SYSTem:NETwork:DHCPMODE",
    "SYSTem:NETwork:MAC",
    "SYSTem:NETwork:TERMinator",
};

}  // namespace

std::span<const char* const> SystemCommandPatterns() { return kSystemPatterns; }

}  // namespace tdcsim
