#pragma once
// ITavrolenDCChannelSource: the channel's online and time-out states, its power settings and the
// way to its current and voltage sides.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelSource : IUnknown {
    virtual HRESULT get_Online(VARIANT_BOOL* val) = 0;
    virtual HRESULT get_Timeout(VARIANT_BOOL* val) = 0;
    virtual HRESULT get_Current(ITavrolenDCChannelSourceCurrent** val) = 0;
    virtual HRESULT get_Voltage(ITavrolenDCChannelSourceVoltage** val) = 0;
    virtual HRESULT get_Power(LONG* val) = 0;
    virtual HRESULT put_Power(LONG val) = 0;
    virtual HRESULT get_PowerLimit(LONG* val) = 0;
    virtual HRESULT put_PowerLimit(LONG val) = 0;
    virtual HRESULT get_PowerMAX(LONG* val) = 0;

protected:
    ~ITavrolenDCChannelSource() = default;
};
