/*
 * Returns current, voltage and power readings through out pointers, while the HRESULT carries
 * success or failure. Check it before using a reading.
 */
#pragma once
// ITavrolenDCChannelMeasure: the channel's measurements and averaging counts.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelMeasure : IUnknown {
    virtual HRESULT MeasureCurrent(double* val) = 0;
    virtual HRESULT MeasureVoltage(double* val) = 0;
    virtual HRESULT MeasurePower(double* val) = 0;
    // Averaging is set separately for current and voltage; there is no such count for power.
    virtual HRESULT get_CurrentAverageCount(LONG* val) = 0;
    virtual HRESULT put_CurrentAverageCount(LONG val) = 0;
    virtual HRESULT get_VoltageAverageCount(LONG* val) = 0;
    virtual HRESULT put_VoltageAverageCount(LONG val) = 0;

protected:
    ~ITavrolenDCChannelMeasure() = default;
};
