#pragma once
// ITavrolenDCChannelCalibrationMeasureCurrent: points, calculation, A/D reading, gain and offset of the
// current measurement.
#include "tavrolendc/itavrolendcchannelcalibrationmeasurecurrent.h"
#include "tavrolendcdriver/rows/calibrationmeasuremembers.h"

#define ITavrolenDCChannelCalibrationMeasureCurrent_MEMBERS(M) TAVROLENDC_CALIBRATION_MEASURE_MEMBERS(M, "CURR", Current)

#define TDC_INTERFACE ITavrolenDCChannelCalibrationMeasureCurrent
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
