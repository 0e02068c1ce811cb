#pragma once
// ITavrolenDCChannelOuputDelay (spelled so): the instrument's output on/off delays. Its commands
// address the instrument as a whole, whichever channel they come through.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelOuputDelay : IUnknown {
    virtual HRESULT Delay(LONG Channel1Delay, LONG Channel2Delay, LONG Channel3Delay) = 0;
    virtual HRESULT DelayQuery(BSTR* val) = 0;
    virtual HRESULT EnableChannels(LONG Argument1, LONG Argument2, LONG Argument3) = 0;
    virtual HRESULT EnableChannelQuery(BSTR* val) = 0;
    virtual HRESULT DisableChannel() = 0;
    virtual HRESULT ReferenceChannel(TavrolenDCReferenceChannelEnum RefChannel) = 0;
    virtual HRESULT get_OutputState(VARIANT_BOOL* val) = 0;
    virtual HRESULT put_OutputState(VARIANT_BOOL val) = 0;
    virtual HRESULT get_ReferenceChannelQuery(LONG* val) = 0;

protected:
    ~ITavrolenDCChannelOuputDelay() = default;
};
