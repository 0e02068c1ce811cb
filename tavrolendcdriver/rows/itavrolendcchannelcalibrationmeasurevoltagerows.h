#pragma once
// ITavrolenDCChannelCalibrationMeasureVoltage: points, calculation, A/D reading, gain and offset of the
// voltage measurement.
#include "tavrolendc/itavrolendcchannelcalibrationmeasurevoltage.h"
#include "tavrolendcdriver/rows/calibrationmeasuremembers.h"

#define ITavrolenDCChannelCalibrationMeasureVoltage_MEMBERS(M) TAVROLENDC_CALIBRATION_MEASURE_MEMBERS(M, "VOLT", Voltage)

#define TDC_INTERFACE ITavrolenDCChannelCalibrationMeasureVoltage
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
