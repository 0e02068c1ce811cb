// The channel trigger's hand-written member: the command depends on the trigger type.
#include <string>

#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"

// The row refuses a type outside the four before this runs.
HRESULT TavrolenDCOutputChannel::ITavrolenDCChannelTrigger_SendSoftwareTrigger(TavrolenDCTriggerTypeEnum TriggerType)
{
    const std::string channel = std::to_string(GetChannelNumber());
    const std::string command = TriggerType == TavrolenDCTriggerTypeRamp
                                    ? "TRIG" + channel + ":RAMP"
                                    : "TRIG" + channel + ":TYP " + std::to_string(static_cast<LONG>(TriggerType));
    if (GetSimulate()) return S_OK;
    return WriteString(command, kIoKeepTimeout);
}
