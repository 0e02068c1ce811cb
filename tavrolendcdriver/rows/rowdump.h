#pragma once
// Every member row of the driver as text, one line per member: the root's interfaces, then the
// channel's, each in its class's interface-map order (an interface whose table opens with another's
// members after that one). The golden file of the row test holds it.
#include <functional>
#include <string>

struct MemberRowEntry;

std::string DumpTavrolenDCMemberRows();

// Each member row once, in the dump's order, with the name of its interface.
void ForEachTavrolenDCMemberRow(const std::function<void(const char* interfaceName, const MemberRowEntry&)>& visit);
