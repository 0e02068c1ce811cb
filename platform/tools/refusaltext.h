#pragma once
// Why the registry refused a change, in words a user can act on: what tdc_reg says of a refused
// change and tdc_regsvr of a failed registration, so that both say the same of the same refusal.
#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/win32/wintypes.h"

// The hive a tool was changing: the machine's (HKLM, and HKCR's classes when registering for the
// machine) or the user's (HKCU, and HKCR's classes when registering for the user).
enum class ChangedHive { Machine, User };

// The words for a registry status (no final period), naming `tool` where the remedy is to run it
// otherwise; empty for a status the registry gives no refusal of its own for.
std::string RegistryRefusalText(LSTATUS status, ChangedHive hive, std::string_view tool);

// The words for a registration entry point's failure (no final period): the registry's, when the
// registry refused, otherwise what the code means; empty for a code this tool has no text for.
std::string RegistrationFailureText(HRESULT hr, ChangedHive hive, std::string_view tool);
