/*
 * Exposes protection status as BYTE registers, holding 0 to 255. Condition and event can only be
 * read; enable and select can also be written, and Preset takes no argument.
 */
#pragma once
// ITavrolenDCChannelStatus: the channel's protection status registers.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelStatus : IUnknown {
    virtual HRESULT Preset() = 0;
    virtual HRESULT get_ProtectionCondition(BYTE* val) = 0;
    virtual HRESULT get_ProtectionEvent(BYTE* val) = 0;
    virtual HRESULT get_ProtectionEnable(BYTE* val) = 0;
    virtual HRESULT put_ProtectionEnable(BYTE val) = 0;
    virtual HRESULT get_ProtectionSelect(BYTE* val) = 0;
    virtual HRESULT put_ProtectionSelect(BYTE val) = 0;

protected:
    ~ITavrolenDCChannelStatus() = default;
};
