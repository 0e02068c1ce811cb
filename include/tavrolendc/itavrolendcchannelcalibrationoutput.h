#pragma once
// ITavrolenDCChannelCalibrationOutput: the way to the calibration of the two output paths.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibrationOutput : IUnknown {
    virtual HRESULT get_Current(ITavrolenDCChannelCalibrationOutputCurrent** val) = 0;
    virtual HRESULT get_Voltage(ITavrolenDCChannelCalibrationOutputVoltage** val) = 0;

protected:
    ~ITavrolenDCChannelCalibrationOutput() = default;
};
