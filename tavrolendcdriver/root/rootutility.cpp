// The root's own Disable: the instrument reset, every output off through its channel's complete
// call, then the status cleared.
#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/root/tavrolendc.h"

HRESULT TavrolenDC::IIviDriverUtility_Disable()
{
    HRESULT hr = CDriver::Disable();
    if (FAILED(hr)) return hr;
    // Each channel's result is not looked at: one output that fails does not keep the others on.
    const LONG count = GetRepCapCount<TavrolenDCOutputChannel>();
    for (LONG index = 0; index < count; ++index) {
        if (TavrolenDCOutputChannel* channel = GetRepCapInstance<TavrolenDCOutputChannel>(index))
            static_cast<ITavrolenDCChannelOutput*>(channel)->put_OutputEnabled(VARIANT_FALSE);
    }
    if (GetSimulate()) return S_OK;
    hr = CNode::WriteString("*CLS", kIoKeepTimeout);
    PauseAfterWrite(*this);
    return hr;
}
