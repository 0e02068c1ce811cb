/*
 * Acts as the hub from which a caller reaches each area of one channel. No row holds a command
 * text; every getter hands out another interface, whose own table holds the commands or leads
 * further, as Source and Calibration do.
 */
#pragma once
// ITavrolenDCChannel: the channel's sub-interfaces, answered detached and in simulation alike.
#include "tavrolendc/itavrolendcchannel.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannel_MEMBERS(M)                                                     \
    M(get_Measure, (ITavrolenDCChannelMeasure** val), (val), SubInterface())              \
    M(get_Output, (ITavrolenDCChannelOutput** val), (val), SubInterface())                \
    M(get_Source, (ITavrolenDCChannelSource** val), (val), SubInterface())                \
    M(get_Status, (ITavrolenDCChannelStatus** val), (val), SubInterface())                \
    M(get_Trigger, (ITavrolenDCChannelTrigger** val), (val), SubInterface())              \
    M(get_System, (ITavrolenDCChannelSystem** val), (val), SubInterface())                \
    M(get_Calibration, (ITavrolenDCChannelCalibration** val), (val), SubInterface())      \
    M(get_Program, (ITavrolenDCChannelProgram** val), (val), SubInterface())              \
    M(get_OuputDelay, (ITavrolenDCChannelOuputDelay** val), (val), SubInterface())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannel
// The scope set here does not carry over to the interfaces handed out: OuputDelay is reached
// through a channel, yet its table uses instrument scope.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
