/*
 * Gives a caller the calibration of voltage output: points, DAC value, gain and offset for the
 * output itself, and full-scale and offset pairs for the monitor and external signals.
 * Over-voltage protection is reached through a further interface obtained here.
 */
#pragma once
// ITavrolenDCChannelCalibrationOutputVoltage: calibration of how the channel sets its output voltage,
// of its voltage monitor signal and of voltage programming from an external source.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibrationOutputVoltage : IUnknown {
    virtual HRESULT Calculate() = 0;
    virtual HRESULT SetPoint(LONG Point, double Voltage) = 0;
    // These two take a value as plain methods and have no matching getter in this interface,
    // unlike the EXTI and EXTV settings below.
    virtual HRESULT VMON_FSC(double Value) = 0;
    virtual HRESULT VMON_Offset(double Value) = 0;
    virtual HRESULT SetPointQuery(BSTR* val) = 0;
    virtual HRESULT put_DAC(LONG val) = 0;
    virtual HRESULT get_Gain(double* val) = 0;
    virtual HRESULT put_Gain(double val) = 0;
    virtual HRESULT get_Offset(double* val) = 0;
    virtual HRESULT put_Offset(double val) = 0;
    virtual HRESULT get_Protection(ITavrolenDCChannelCalibrationOutputVoltageProtection** val) = 0;
    virtual HRESULT get_EXTI_FSC(double* val) = 0;
    virtual HRESULT put_EXTI_FSC(double val) = 0;
    virtual HRESULT get_EXTI_Offset(double* val) = 0;
    virtual HRESULT put_EXTI_Offset(double val) = 0;
    virtual HRESULT get_EXTV_FSC(double* val) = 0;
    virtual HRESULT put_EXTV_FSC(double val) = 0;
    virtual HRESULT get_EXTV_Offset(double* val) = 0;
    virtual HRESULT put_EXTV_Offset(double val) = 0;

protected:
    ~ITavrolenDCChannelCalibrationOutputVoltage() = default;
};
