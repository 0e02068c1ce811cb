// The class-compliant output's multi-step members: the over-voltage protection set-up and reset,
// which go on after a failed step, and the output state, which polls the protection condition.
#include "platform/win32/clock.h"
#include "tavrolendcdriver/channel/firstfailure.h"
#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"

using SourceVoltage = ITavrolenDCChannelSourceVoltage;
using ChannelOutput = ITavrolenDCChannelOutput;

namespace {

// The protection condition is read until it shows a state: at most this many reads, a pause
// between two of them.
constexpr int kConditionReads = 18;
constexpr DWORD kConditionPauseMs = 100;
constexpr BYTE kConstantVoltageBit = 0x01;
constexpr BYTE kConstantCurrentBit = 0x02;
constexpr BYTE kOverCurrentEventBit = 0x40;

using VoltageRows = ITavrolenDCChannelSourceVoltage_Rows;
using OutputRows = ITavrolenDCChannelOutput_Rows;

// Re-writes the voltage amplitude as the instrument reports it. A failed read leaves nothing to
// write: writing the zeroed output would program 0 V.
void RewriteAmplitude(SourceVoltage* voltage, CFirstFailure& steps)
{
    double amplitude = 0.0;
    if (steps.Step(VoltageRows::get_Amplitude, [&] { return voltage->get_Amplitude(&amplitude); }))
        steps.Step(VoltageRows::put_Amplitude, [&] { return voltage->put_Amplitude(amplitude); });
}

}  // namespace

// Every step runs even after one failed (but the amplitude write needs its read); the first
// failure is the result. A step the instrument's model lacks is left out.
HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_ConfigureOVP(VARIANT_BOOL Enabled, double Limit)
{
    SourceVoltage* voltage = Own<SourceVoltage>();
    CFirstFailure steps(*this);
    steps.Step(VoltageRows::put_ProtectionLevel, [&] { return voltage->put_ProtectionLevel(Limit); });
    RewriteAmplitude(voltage, steps);
    steps.Step(VoltageRows::put_ProtectionEnabled, [&] { return voltage->put_ProtectionEnabled(Enabled); });
    return steps.Result();
}

// Output off, foldback off, status cleared, the protection event read (which clears it),
// protection off where the model has it, the amplitude re-written, and the output on again only
// when all of that worked.
HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_ResetOutputProtection()
{
    ChannelOutput* output = Own<ChannelOutput>();
    SourceVoltage* voltage = Own<SourceVoltage>();
    CFirstFailure steps(*this);
    steps.Step(OutputRows::put_OutputEnabled, [&] { return output->put_OutputEnabled(VARIANT_FALSE); });
    steps.Step(OutputRows::put_ProtectionFoldbackMode,
               [&] { return output->put_ProtectionFoldbackMode(TavrolenDCFoldbackModeOff); });
    steps.Step(ITavrolenDCChannelSystem_Rows::Clear, [&] { return Own<ITavrolenDCChannelSystem>()->Clear(); });
    BYTE event = 0;
    steps.Step(ITavrolenDCChannelStatus_Rows::get_ProtectionEvent,
               [&] { return Own<ITavrolenDCChannelStatus>()->get_ProtectionEvent(&event); });
    steps.Step(VoltageRows::put_ProtectionEnabled, [&] { return voltage->put_ProtectionEnabled(VARIANT_FALSE); });
    RewriteAmplitude(voltage, steps);
    // 1, not VARIANT_TRUE: both give the same command word.
    if (!steps.Failed()) steps.Step(OutputRows::put_OutputEnabled, [&] { return output->put_OutputEnabled(1); });
    return steps.Result();
}

HRESULT TavrolenDCOutputChannel::IIviDCPwrOutput_QueryState(IviDCPwrOutputStateEnum OutputState, VARIANT_BOOL* val)
{
    switch (OutputState) {
    case IviDCPwrOutputConstantVoltage:
        return PollProtectionCondition(kConstantVoltageBit, val);
    case IviDCPwrOutputConstantCurrent:
        return PollProtectionCondition(kConstantCurrentBit, val);
    case IviDCPwrOutputOverCurrent: {
        BYTE event = 0;
        const HRESULT hr = Own<ITavrolenDCChannelStatus>()->get_ProtectionEvent(&event);
        *val = SUCCEEDED(hr) && (event & kOverCurrentEventBit) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return hr;
    }
    case IviDCPwrOutputUnregulated:
        return QueryUnregulated(val);
    default:
        // Over-voltage and values outside the class's members: not in that state, nothing read.
        return S_OK;
    }
}

// The condition is 0 while the instrument has not settled; a failed read counts as 0 and the
// polling goes on. The pauses run under the driver's lock, as every pause does. The result is
// the last read's.
HRESULT TavrolenDCOutputChannel::PollProtectionCondition(BYTE mask, VARIANT_BOOL* val)
{
    ITavrolenDCChannelStatus* status = Own<ITavrolenDCChannelStatus>();
    BYTE condition = 0;
    HRESULT hr = S_OK;
    for (int read = 0; read < kConditionReads; ++read) {
        if (read > 0) Sleep(kConditionPauseMs);
        hr = status->get_ProtectionCondition(&condition);
        if (FAILED(hr)) condition = 0;
        if (condition != 0) break;
    }
    *val = (condition & mask) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

// Unregulated: the programmed voltage above the measured one, and the programmed current above
// the measured one. The first failed read is the result.
HRESULT TavrolenDCOutputChannel::QueryUnregulated(VARIANT_BOOL* val)
{
    IIviDCPwrOutput* self = Own<IIviDCPwrOutput>();
    double measured = 0.0;
    double programmed = 0.0;
    HRESULT hr = self->Measure(IviDCPwrMeasurementVoltage, &measured);
    if (SUCCEEDED(hr)) hr = self->get_VoltageLevel(&programmed);
    if (FAILED(hr) || !(programmed > measured)) return hr;
    hr = self->Measure(IviDCPwrMeasurementCurrent, &measured);
    if (SUCCEEDED(hr)) hr = self->get_CurrentLimit(&programmed);
    if (SUCCEEDED(hr) && programmed > measured) *val = VARIANT_TRUE;
    return hr;
}
