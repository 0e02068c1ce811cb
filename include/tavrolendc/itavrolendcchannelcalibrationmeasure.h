#pragma once
// ITavrolenDCChannelCalibrationMeasure: the way to the calibration of the two measurement paths.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibrationMeasure : IUnknown {
    virtual HRESULT get_Current(ITavrolenDCChannelCalibrationMeasureCurrent** val) = 0;
    virtual HRESULT get_Voltage(ITavrolenDCChannelCalibrationMeasureVoltage** val) = 0;

protected:
    ~ITavrolenDCChannelCalibrationMeasure() = default;
};
