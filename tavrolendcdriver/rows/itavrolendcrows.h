#pragma once
// ITavrolenDC, after the members of IIviDriver: device clear and the driver's sub-interfaces.
#include "tavrolendc/itavrolendc.h"
#include "tavrolendcdriver/rows/iividriverrows.h"

// clang-format off
#define ITavrolenDC_MEMBERS(M)                                                   \
    M(Clear, (), (), HandWritten())                                              \
    M(get_Channels, (ITavrolenDCChannels** val), (val), SubInterface())          \
    M(get_Trigger, (ITavrolenDCTrigger** val), (val), SubInterface())            \
    M(get_System, (ITavrolenDCSystem** val), (val), SubInterface())
// clang-format on

#define TDC_INTERFACE ITavrolenDC
#define TDC_INTERFACE_PARENT IIviDriver
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
