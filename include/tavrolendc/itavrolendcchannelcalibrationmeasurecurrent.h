/*
 * Lets a caller calibrate current readings through pure virtual calls: it supplies numbered
 * points, has the calibration calculated, and reads or writes gain and offset; the integer ADC
 * value is read-only.
 */
#pragma once
// ITavrolenDCChannelCalibrationMeasureCurrent: calibration of the channel's current measurement.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibrationMeasureCurrent : IUnknown {
    virtual HRESULT Calculate() = 0;
    virtual HRESULT SetPoint(LONG Point, double Current) = 0;
    virtual HRESULT get_ADC(LONG* val) = 0;
    virtual HRESULT get_Gain(double* val) = 0;
    virtual HRESULT put_Gain(double val) = 0;
    virtual HRESULT get_Offset(double* val) = 0;
    virtual HRESULT put_Offset(double val) = 0;

protected:
    ~ITavrolenDCChannelCalibrationMeasureCurrent() = default;
};
