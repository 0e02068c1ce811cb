#pragma once
// ITavrolenDC, the root's default interface: the IIviDriver members, then its own.
#include "platform/ivi/ividriver.h"
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDC : IIviDriver {
    virtual HRESULT Clear() = 0;
    virtual HRESULT get_Channels(ITavrolenDCChannels** val) = 0;
    virtual HRESULT get_Trigger(ITavrolenDCTrigger** val) = 0;
    virtual HRESULT get_System(ITavrolenDCSystem** val) = 0;

protected:
    ~ITavrolenDC() = default;
};
