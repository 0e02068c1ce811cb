#pragma once
// ITavrolenDCChannelTrigger.
#include "tavrolendc/itavrolendcchanneltrigger.h"
#include "dfw/core/dfwinterfacelayer.h"
#include "tavrolendcdriver/models/enums.h"

// clang-format off
#define ITavrolenDCChannelTrigger_MEMBERS(M)                                                                      \
    M(Abort, (), (), Write("TRIG%d:ABOR").Pause())                                                                \
    /* builds its own command from the type; refused outside the four types, range checking on or off */          \
    M(SendSoftwareTrigger, (TavrolenDCTriggerTypeEnum TriggerType), (TriggerType), HandWritten().Select(0, 3))
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelTrigger
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
