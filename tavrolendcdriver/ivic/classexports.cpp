// The class functions of the DC power supply: triggers on the root, settings and queries on the
// channels; five settings go through their attributes.
#include "TavrolenDC.h"
#include "platform/ivi/ividcpwr.h"
#include "tavrolendcdriver/ivic/ivicframe.h"

// clang-format off
extern "C" {

// Exports the power supply's class functions as thin C entry points, each pairing a C parameter
// list with one COM member through the call frame. Arguments are checked before the root or a
// channel is fetched, so a refused call reaches no COM member. Settings run on every channel the
// selector names until a status other than 0, while queries ask only the first one. Parameter
// names count as written, because error texts are cut from them: a null second argument to
// TavrolenDC_Measure gives "Parameter Measurement is VI_NULL."
TDC_IVIC_ROOT(TavrolenDC_Abort, &IIviDCPwrTrigger::Abort, (), ())
TDC_IVIC_ROOT(TavrolenDC_Initiate, &IIviDCPwrTrigger::Initiate, (), ())
TDC_IVIC_ROOT(TavrolenDC_SendSoftwareTrigger, &IIviDCPwrTrigger::SendSoftwareTrigger, (), ())
TDC_IVIC_EACH(TavrolenDC_ConfigureCurrentLimit, &IIviDCPwrOutput::ConfigureCurrentLimit, (ViInt32 Behavior, ViReal64 Limit), (Behavior, Limit))
TDC_IVIC_EACH(TavrolenDC_ConfigureOutputRange, &IIviDCPwrOutput::ConfigureRange, (ViInt32 RangeType, ViReal64 Range), (RangeType, Range))
TDC_IVIC_EACH(TavrolenDC_ConfigureOVP, &IIviDCPwrOutput::ConfigureOVP, (ViBoolean Enabled, ViReal64 Limit), (Enabled, Limit))
TDC_IVIC_EACH(TavrolenDC_ResetOutputProtection, &IIviDCPwrOutput::ResetOutputProtection, (), ())
TDC_IVIC_ONE(TavrolenDC_Measure, &IIviDCPwrOutput::Measure, (ViInt32 MeasurementType, ViReal64* Measurement), (MeasurementType, Measurement))
TDC_IVIC_ONE(TavrolenDC_QueryMaxCurrentLimit, &IIviDCPwrOutput::QueryCurrentLimitMax, (ViReal64 VoltageLevel, ViReal64* MaxCurrentLimit), (VoltageLevel, MaxCurrentLimit))
TDC_IVIC_ONE(TavrolenDC_QueryMaxVoltageLevel, &IIviDCPwrOutput::QueryVoltageLevelMax, (ViReal64 CurrentLimit, ViReal64* MaxVoltageLevel), (CurrentLimit, MaxVoltageLevel))
TDC_IVIC_ONE(TavrolenDC_QueryOutputState, &IIviDCPwrOutput::QueryState, (ViInt32 OutputState, ViBoolean* InState), (OutputState, InState))
TDC_IVIC_ROOT(TavrolenDC_GetChannelName, &IIviDCPwrOutputs::get_Name, (ViInt32 Index, ViInt32 BufferSize, ViChar Name[]), (Index, BufferSize, Name))

}  // extern "C"
// clang-format on
