#pragma once
// ITavrolenDCTrigger: triggering that concerns every output of the instrument at once.
#include "tavrolendc/tavrolendcinterfaces.h"

struct ITavrolenDCTrigger : IUnknown {
    virtual HRESULT AbortAll() = 0;
    virtual HRESULT SendSoftwareTriggerAll(TavrolenDCTriggerTypeEnum TriggerType) = 0;

protected:
    ~ITavrolenDCTrigger() = default;
};
