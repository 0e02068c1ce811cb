#pragma once
// ITavrolenDCChannelCalibrationOutput: the ways to the current and voltage calibration of the output paths.
#include "tavrolendc/itavrolendcchannelcalibrationoutput.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelCalibrationOutput_MEMBERS(M)                                                    \
    M(get_Current, (ITavrolenDCChannelCalibrationOutputCurrent** val), (val), SubInterface())             \
    M(get_Voltage, (ITavrolenDCChannelCalibrationOutputVoltage** val), (val), SubInterface())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelCalibrationOutput
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
