#pragma once
// Every member row of the driver as text, one line per member, interfaces in the order of the
// root's and the channel's interface maps; the golden file of the row test holds it.
#include <string>

std::string DumpTavrolenDCMemberRows();
