#pragma once
// ITavrolenDCChannelCalibrationModel: the channel's calibration dates and its power-on output state.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelCalibrationModel : IUnknown {
    virtual HRESULT ConfigureLastCalDate(double Month, double Day, double Year) = 0;
    virtual HRESULT ConfigureNextCalDate(double Month, double Day, double Year) = 0;
    virtual HRESULT QueryNextCalDate(BSTR* val) = 0;
    virtual HRESULT QueryLastCalDate(BSTR* val) = 0;
    virtual HRESULT InitialOutputStateQuery(BSTR* val) = 0;
    // Write-only: InitialOutputStateQuery reads the state back as the instrument's text.
    virtual HRESULT put_InitialOutputState(VARIANT_BOOL val) = 0;

protected:
    ~ITavrolenDCChannelCalibrationModel() = default;
};
