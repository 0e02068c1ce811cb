// The output delay's hand-written member: the reference channel goes out as its number, in a
// command of the member's own making; the text the body pushed is not sent.
#include <string>

#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"

// Refuses any other value in every mode, range checking or not, before anything is sent.
HRESULT TavrolenDCOutputChannel::ITavrolenDCChannelOuputDelay_ReferenceChannel(TavrolenDCReferenceChannelEnum RefChannel)
{
    const LONG number = static_cast<LONG>(RefChannel);
    if (RefChannel != TavrolenDCReferenceChannel1 && RefChannel != TavrolenDCReferenceChannel2 &&
        RefChannel != TavrolenDCReferenceChannel3)
        return ReportInvalidValue("ReferenceChannel", "RefChannel", number);
    if (GetSimulate()) return S_OK;
    return WriteString("SYST:PROGDELAY:REF " + std::to_string(number), kIoKeepTimeout);
}
