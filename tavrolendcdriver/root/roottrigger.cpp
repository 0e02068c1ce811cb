// The root's triggers: the class-compliant trigger, armed on the driver side and fired through the
// instrument-wide trigger's own COM entries, and the instrument-wide software trigger.
#include <string>

#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/root/tavrolendc.h"

HRESULT TavrolenDC::IIviDCPwrTrigger_Abort()
{
    if (!m_bTriggerInitiated) return S_OK;
    const HRESULT hr = static_cast<ITavrolenDCTrigger*>(this)->AbortAll();
    // Disarmed even when the instrument did not take the abort.
    m_bTriggerInitiated = false;
    return hr;
}

HRESULT TavrolenDC::IIviDCPwrTrigger_Initiate()
{
    m_bTriggerInitiated = true;
    return S_OK;
}

// One channel on another trigger source holds off the trigger of all.
HRESULT TavrolenDC::IIviDCPwrTrigger_SendSoftwareTrigger()
{
    if (!m_bTriggerInitiated) return S_OK;
    const LONG count = GetRepCapCount<TavrolenDCOutputChannel>();
    for (LONG index = 0; index < count; ++index) {
        TavrolenDCOutputChannel* channel = GetRepCapInstance<TavrolenDCOutputChannel>(index);
        if (channel != nullptr && channel->GetTriggerSource() != IviDCPwrTriggerSourceSwTrigFunc)
            return m_pErrorReporter->ReportTriggerNotSoftware("");
    }
    return static_cast<ITavrolenDCTrigger*>(this)->SendSoftwareTriggerAll(TavrolenDCTriggerTypeVoltageAndCurrent);
}

// The type was checked by the traced body; ramps have a command of their own.
HRESULT TavrolenDC::ITavrolenDCTrigger_SendSoftwareTriggerAll(TavrolenDCTriggerTypeEnum TriggerType)
{
    const std::string command = TriggerType == TavrolenDCTriggerTypeRamp
                                    ? std::string("TRIG0:RAMP")
                                    : "TRIG0:TYP " + std::to_string(static_cast<LONG>(TriggerType));
    if (GetSimulate()) return S_OK;
    const HRESULT hr = CNode::WriteString(command, kIoKeepTimeout);
    PauseAfterWrite(*this);
    return hr;
}
