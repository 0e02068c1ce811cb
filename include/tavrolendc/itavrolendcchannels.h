#pragma once
// ITavrolenDCChannels: the driver-specific collection of the output channels.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannels : IUnknown {
    virtual HRESULT get_Count(LONG* val) = 0;
    virtual HRESULT get_Item(BSTR Name, ITavrolenDCChannel** val) = 0;
    virtual HRESULT get_Name(LONG Index, BSTR* val) = 0;

protected:
    ~ITavrolenDCChannels() = default;
};
