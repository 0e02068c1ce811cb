#pragma once
// Every member row of the driver as text, one line per member: the root's interfaces, then the
// channel's, each in its class's interface-map order (an interface whose table opens with another's
// members after that one). The golden file of the row test holds it.
#include <string>

std::string DumpTavrolenDCMemberRows();
