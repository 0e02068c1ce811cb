#pragma once
// ITavrolenDCChannelCalibrationMeasure: the ways to the current and voltage calibration of the measure paths.
#include "tavrolendc/itavrolendcchannelcalibrationmeasure.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelCalibrationMeasure_MEMBERS(M)                                                    \
    M(get_Current, (ITavrolenDCChannelCalibrationMeasureCurrent** val), (val), SubInterface())             \
    M(get_Voltage, (ITavrolenDCChannelCalibrationMeasureVoltage** val), (val), SubInterface())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelCalibrationMeasure
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
