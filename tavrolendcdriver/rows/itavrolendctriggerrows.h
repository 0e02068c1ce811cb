#pragma once
// ITavrolenDCTrigger: the instrument-wide trigger subsystem "TRIG0" (the 0 is part of the header).
#include "tavrolendc/itavrolendctrigger.h"
#include "dfw/core/dfwinterfacelayer.h"
#include "tavrolendcdriver/models/enums.h"

// clang-format off
#define ITavrolenDCTrigger_MEMBERS(M)                                                                     \
    M(AbortAll, (), (), Write("TRIG0:ABOR").Pause())                                                      \
    /* the command depends on the type: "TRIG0:RAMP" or "TRIG0:TYP %d"; a bad type fails in simulation too */ \
    M(SendSoftwareTriggerAll, (TavrolenDCTriggerTypeEnum TriggerType), (TriggerType), HandWritten().Select(0, 3))
// clang-format on

#define TDC_INTERFACE ITavrolenDCTrigger
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
