/*
 * Aborts or fires a trigger for one channel; a zero-initialised TriggerType means the ramp
 * trigger.
 */
#pragma once
// ITavrolenDCChannelTrigger: the per-channel trigger.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCChannelTrigger : IUnknown {
    virtual HRESULT Abort() = 0;
    virtual HRESULT SendSoftwareTrigger(TavrolenDCTriggerTypeEnum TriggerType) = 0;

protected:
    ~ITavrolenDCChannelTrigger() = default;
};
