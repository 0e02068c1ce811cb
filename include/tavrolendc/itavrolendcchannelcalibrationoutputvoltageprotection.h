/*
 * Calibrates the over-voltage protection through a write-only DAC value and a readable gain and
 * offset. Unlike the output-voltage interface that hands it out, it has no SetPoint, so Calculate
 * takes no numbered points from here.
 */
#pragma once
// ITavrolenDCChannelCalibrationOutputVoltageProtection: calibration of the over-voltage protection.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibrationOutputVoltageProtection : IUnknown {
    virtual HRESULT Calculate() = 0;
    virtual HRESULT put_DAC(LONG val) = 0;
    virtual HRESULT get_Gain(double* val) = 0;
    virtual HRESULT put_Gain(double val) = 0;
    virtual HRESULT get_Offset(double* val) = 0;
    virtual HRESULT put_Offset(double val) = 0;

protected:
    ~ITavrolenDCChannelCalibrationOutputVoltageProtection() = default;
};
