// The class-compliant output's settings: each maps one class setting onto the channel's own
// driver-specific member, called through its COM entry so that it is a complete traced call of its
// own (lock, identity, checks, command, pause). The traced body has refused enumeration values
// outside the class's members before any of these run.
#include <string>

#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/models/enums.h"

using SourceCurrent = ITavrolenDCChannelSourceCurrent;
using SourceVoltage = ITavrolenDCChannelSourceVoltage;
using ChannelOutput = ITavrolenDCChannelOutput;

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_ConfigureCurrentLimit(IviDCPwrCurrentLimitBehaviorEnum Behavior,
                                                                        double Limit)
{
    const HRESULT hr = Own<IIviDCPwrOutput>()->put_CurrentLimitBehavior(Behavior);
    return FAILED(hr) ? hr : Own<SourceCurrent>()->put_Amplitude(Limit);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_ConfigureRange(IviDCPwrRangeTypeEnum RangeType, double Range)
{
    return RangeType == IviDCPwrRangeCurrent ? Own<SourceCurrent>()->put_Limit(Range)
                                             : Own<SourceVoltage>()->put_Limit(Range);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_Measure(IviDCPwrMeasurementTypeEnum MeasurementType, double* val)
{
    return MeasurementType == IviDCPwrMeasurementCurrent ? Own<ITavrolenDCChannelMeasure>()->MeasureCurrent(val)
                                                         : Own<ITavrolenDCChannelMeasure>()->MeasureVoltage(val);
}

// The instrument's maximum does not depend on the other setting; the argument is not used.
HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_QueryCurrentLimitMax(double, double* val)
{
    return Own<ITavrolenDCChannelCalibration>()->get_MaximumCurrent(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_QueryVoltageLevelMax(double, double* val)
{
    return Own<ITavrolenDCChannelCalibration>()->get_MaximumVoltage(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_Enabled(VARIANT_BOOL val)
{
    return Own<ChannelOutput>()->put_OutputEnabled(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_Enabled(VARIANT_BOOL* val)
{
    return Own<ChannelOutput>()->get_OutputEnabled(val);
}

// Only the immediate and the software trigger are this driver's; the source is kept on the
// driver side and never sent.
HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_TriggerSource(IviDCPwrTriggerSourceEnum val)
{
    if (val != IviDCPwrTriggerSourceImmediate && val != IviDCPwrTriggerSourceSwTrigFunc) {
        std::string name;
        GetEnumNameConverter<IviDCPwrTriggerSourceEnum>().GetName(val, name);
        return ReportError(MSG_VALUE_NOT_SUPPORTED, name, "val", "put_TriggerSource");
    }
    m_eTriggerSource = val;
    return S_OK;
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_TriggerSource(IviDCPwrTriggerSourceEnum* val)
{
    *val = m_eTriggerSource;
    return S_OK;
}

// With the immediate trigger the triggered level is the level itself.
HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_TriggeredCurrentLimit(double val)
{
    return m_eTriggerSource == IviDCPwrTriggerSourceImmediate ? Own<SourceCurrent>()->put_Amplitude(val)
                                                              : Own<SourceCurrent>()->put_TriggeredAmplitude(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_TriggeredCurrentLimit(double* val)
{
    return m_eTriggerSource == IviDCPwrTriggerSourceImmediate ? Own<SourceCurrent>()->get_Amplitude(val)
                                                              : Own<SourceCurrent>()->get_TriggeredAmplitude(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_TriggeredVoltageLevel(double val)
{
    return m_eTriggerSource == IviDCPwrTriggerSourceImmediate ? Own<IIviDCPwrOutput>()->put_VoltageLevel(val)
                                                              : Own<SourceVoltage>()->put_TriggeredAmplitude(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_TriggeredVoltageLevel(double* val)
{
    return m_eTriggerSource == IviDCPwrTriggerSourceImmediate ? Own<IIviDCPwrOutput>()->get_VoltageLevel(val)
                                                              : Own<SourceVoltage>()->get_TriggeredAmplitude(val);
}

// The isolation relay goes off and the polarity follows the sign; the amplitude keeps its sign.
// At exactly 0 the polarity stays as it was.
HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_VoltageLevel(double val)
{
    HRESULT hr = Own<ChannelOutput>()->put_IsolationRelayEnabled(VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    if (val > 0.0)
        hr = Own<ChannelOutput>()->put_Polarity(TavrolenDCPolarityNormal);
    else if (val < 0.0)
        hr = Own<ChannelOutput>()->put_Polarity(TavrolenDCPolarityInverted);
    if (FAILED(hr)) return hr;
    return Own<SourceVoltage>()->put_Amplitude(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_VoltageLevel(double* val)
{
    return Own<SourceVoltage>()->get_Amplitude(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_CurrentLimit(double val)
{
    return Own<SourceCurrent>()->put_Amplitude(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_CurrentLimit(double* val)
{
    return Own<SourceCurrent>()->get_Amplitude(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_CurrentLimitBehavior(IviDCPwrCurrentLimitBehaviorEnum val)
{
    if (GetSimulate()) return S_OK;
    return Own<ChannelOutput>()->put_ProtectionFoldbackMode(
        val == IviDCPwrCurrentLimitTrip ? TavrolenDCFoldbackModeConstantCurrent : TavrolenDCFoldbackModeOff);
}

// While simulating the answer stays as the body zeroed it: regulate.
HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_CurrentLimitBehavior(IviDCPwrCurrentLimitBehaviorEnum* val)
{
    if (GetSimulate()) return S_OK;
    TavrolenDCFoldbackModeEnum mode = TavrolenDCFoldbackModeOff;
    const HRESULT hr = Own<ChannelOutput>()->get_ProtectionFoldbackMode(&mode);
    if (FAILED(hr)) return hr;
    switch (mode) {
    case TavrolenDCFoldbackModeOff:
    case TavrolenDCFoldbackModeConstantVoltage:
        *val = IviDCPwrCurrentLimitRegulate;
        return hr;
    case TavrolenDCFoldbackModeConstantCurrent:
        *val = IviDCPwrCurrentLimitTrip;
        return hr;
    }
    return ReportError(MSG_UNEXPECTED_RESPONSE);
}

// The protection members do nothing while simulating: setters succeed, getters answer 0 and false.
HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_OVPLimit(double val)
{
    return GetSimulate() ? S_OK : Own<SourceVoltage>()->put_ProtectionLevel(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_OVPLimit(double* val)
{
    return GetSimulate() ? S_OK : Own<SourceVoltage>()->get_ProtectionLevel(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_put_OVPEnabled(VARIANT_BOOL val)
{
    return GetSimulate() ? S_OK : Own<SourceVoltage>()->put_ProtectionEnabled(val);
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_get_OVPEnabled(VARIANT_BOOL* val)
{
    return GetSimulate() ? S_OK : Own<SourceVoltage>()->get_ProtectionEnabled(val);
}
