/*
 * Calibrates voltage readings with the same methods in the same vtable order as the
 * current-measurement interface. The two remain separate types with their own IIDs, so a pointer
 * to one must not be cast to the other.
 */
#pragma once
// ITavrolenDCChannelCalibrationMeasureVoltage: calibration of the channel's voltage measurement.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibrationMeasureVoltage : IUnknown {
    virtual HRESULT Calculate() = 0;
    virtual HRESULT SetPoint(LONG Point, double Voltage) = 0;
    virtual HRESULT get_ADC(LONG* val) = 0;
    virtual HRESULT get_Gain(double* val) = 0;
    virtual HRESULT put_Gain(double val) = 0;
    virtual HRESULT get_Offset(double* val) = 0;
    virtual HRESULT put_Offset(double val) = 0;

protected:
    ~ITavrolenDCChannelCalibrationMeasureVoltage() = default;
};
