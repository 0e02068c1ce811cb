// The instrument-specific channel functions: measurement, source, status, system, trigger, output
// delay and program sequences.
#include "TavrolenDC.h"
#include "tavrolendc/itavrolendcchannelmeasure.h"
#include "tavrolendc/itavrolendcchannelsourcecurrent.h"
#include "tavrolendc/itavrolendcchannelsourcevoltage.h"
#include "tavrolendc/itavrolendcchannelstatus.h"
#include "tavrolendc/itavrolendcchannelsystem.h"
#include "tavrolendc/itavrolendcchanneltrigger.h"
#include "tavrolendc/itavrolendcchannelouputdelay.h"
#include "tavrolendc/itavrolendcchannelprogram.h"
#include "tavrolendcdriver/ivic/ivicframe.h"

// clang-format off
extern "C" {

// Binds exported C names to the methods of the channel interfaces, using TDC_IVIC_ONE where a
// result comes back and TDC_IVIC_EACH where there are only inputs. Since C names cannot be
// overloaded, current and voltage ramps differ by suffix: TavrolenDC_ConfigureRamp3 drives current
// and TavrolenDC_ConfigureRamp2 voltage, while TavrolenDC_ConfigureRampTriggered is current and
// TavrolenDC_ConfigureRampTriggered2 voltage. Argument order needs care because neighbouring
// ViReal64 values swap without a compile error: a voltage ramp takes two voltages and then a
// current, a current ramp one voltage and then two currents. Exported spellings such as
// TavrolenDC_StateOuery are what callers link against, so renaming one breaks them.
TDC_IVIC_ONE(TavrolenDC_MeasureCurrent, &ITavrolenDCChannelMeasure::MeasureCurrent, (ViReal64* RetVal), (RetVal))
TDC_IVIC_ONE(TavrolenDC_MeasureVoltage, &ITavrolenDCChannelMeasure::MeasureVoltage, (ViReal64* RetVal), (RetVal))
TDC_IVIC_ONE(TavrolenDC_MeasurePower, &ITavrolenDCChannelMeasure::MeasurePower, (ViReal64* RetVal), (RetVal))
TDC_IVIC_EACH(TavrolenDC_ClearCurrTriggerMode, &ITavrolenDCChannelSourceCurrent::ClearTriggerMode, (), ())
TDC_IVIC_EACH(TavrolenDC_CurrentAbort, &ITavrolenDCChannelSourceCurrent::RampAbort, (), ())
TDC_IVIC_ONE(TavrolenDC_QueryCurrRamp, &ITavrolenDCChannelSourceCurrent::QueryRamp, (ViInt32* RetVal), (RetVal))
TDC_IVIC_ONE(TavrolenDC_RegulationMode, &ITavrolenDCChannelSourceCurrent::RegulationMode, (ViInt32* Val), (Val))
TDC_IVIC_EACH(TavrolenDC_ConfigureRampHTriggered, &ITavrolenDCChannelSourceCurrent::ConfigureRampHTriggered, (ViReal64 Amplitude, ViReal64 Time), (Amplitude, Time))
TDC_IVIC_EACH(TavrolenDC_ConfigureRampTriggered, &ITavrolenDCChannelSourceCurrent::ConfigureRampTriggered, (ViReal64 Amplitude, ViReal64 Time), (Amplitude, Time))
TDC_IVIC_EACH(TavrolenDC_ConfigureRamp3, &ITavrolenDCChannelSourceCurrent::ConfigureRamp, (ViReal64 Amplitude, ViReal64 Time), (Amplitude, Time))
TDC_IVIC_EACH(TavrolenDC_ClearVoltTriggerMode, &ITavrolenDCChannelSourceVoltage::ClearTriggerMode, (), ())
TDC_IVIC_EACH(TavrolenDC_VoltageAbort, &ITavrolenDCChannelSourceVoltage::RampAbort, (), ())
TDC_IVIC_ONE(TavrolenDC_QueryVoltRamp, &ITavrolenDCChannelSourceVoltage::QueryRamp, (ViInt32* RetVal), (RetVal))
TDC_IVIC_EACH(TavrolenDC_ConfigureRamp2, &ITavrolenDCChannelSourceVoltage::ConfigureRamp, (ViReal64 Amplitude, ViReal64 Time), (Amplitude, Time))
TDC_IVIC_EACH(TavrolenDC_ConfigureRampHTriggered2, &ITavrolenDCChannelSourceVoltage::ConfigureRampHTriggered, (ViReal64 Amplitude, ViReal64 Time), (Amplitude, Time))
TDC_IVIC_EACH(TavrolenDC_ConfigureRampTriggered2, &ITavrolenDCChannelSourceVoltage::ConfigureRampTriggered, (ViReal64 Amplitude, ViReal64 Time), (Amplitude, Time))
TDC_IVIC_ONE(TavrolenDC_ProtectionEnabledQuery, &ITavrolenDCChannelSourceVoltage::ProtectionEnabledQuery, (ViInt32* Val), (Val))
TDC_IVIC_EACH(TavrolenDC_Preset, &ITavrolenDCChannelStatus::Preset, (), ())
TDC_IVIC_EACH(TavrolenDC_Reset, &ITavrolenDCChannelSystem::Reset, (), ())
TDC_IVIC_EACH(TavrolenDC_Clear, &ITavrolenDCChannelSystem::Clear, (), ())
TDC_IVIC_EACH(TavrolenDC_Wait, &ITavrolenDCChannelSystem::Wait, (), ())
TDC_IVIC_ONE(TavrolenDC_SystemSelfTest, &ITavrolenDCChannelSystem::SelfTest, (ViInt32* RetVal), (RetVal))
TDC_IVIC_ONE(TavrolenDC_ErrorQuery, &ITavrolenDCChannelSystem::ErrorQuery, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_TriggerAbort, &ITavrolenDCChannelTrigger::Abort, (), ())
TDC_IVIC_EACH(TavrolenDC_ChanSendSoftwareTrigger, &ITavrolenDCChannelTrigger::SendSoftwareTrigger, (ViInt32 TriggerType), (TriggerType))
TDC_IVIC_EACH(TavrolenDC_Delay, &ITavrolenDCChannelOuputDelay::Delay, (ViInt32 Channel1Delay, ViInt32 Channel2Delay, ViInt32 Channel3Delay), (Channel1Delay, Channel2Delay, Channel3Delay))
TDC_IVIC_ONE(TavrolenDC_DelayQuery, &ITavrolenDCChannelOuputDelay::DelayQuery, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_EnableChannels, &ITavrolenDCChannelOuputDelay::EnableChannels, (ViInt32 Argument1, ViInt32 Argument2, ViInt32 Argument3), (Argument1, Argument2, Argument3))
TDC_IVIC_ONE(TavrolenDC_EnableChannelQuery, &ITavrolenDCChannelOuputDelay::EnableChannelQuery, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_DisableChannel, &ITavrolenDCChannelOuputDelay::DisableChannel, (), ())
TDC_IVIC_EACH(TavrolenDC_ReferenceChannel, &ITavrolenDCChannelOuputDelay::ReferenceChannel, (ViInt32 RefChannel), (RefChannel))
TDC_IVIC_ONE(TavrolenDC_GetProtectionFoldbackMode2, &ITavrolenDCChannelOuputDelay::get_ReferenceChannelQuery, (ViInt32* RefrenceChannel), (RefrenceChannel))
TDC_IVIC_EACH(TavrolenDC_ProgramExecute, &ITavrolenDCChannelProgram::Execute, (), ())
TDC_IVIC_EACH(TavrolenDC_ProgramVIMode, &ITavrolenDCChannelProgram::DefineVIMode, (ViInt16 Step, ViReal64 Voltage, ViReal64 Current, ViReal64 OVP, ViReal64 Time), (Step, Voltage, Current, OVP, Time))
TDC_IVIC_EACH(TavrolenDC_ProgramVoltageRamp, &ITavrolenDCChannelProgram::DefineRampVoltage, (ViInt16 Step, ViReal64 VoltageInitial, ViReal64 VoltageFinal, ViReal64 Current, ViReal64 OVP, ViReal64 Time), (Step, VoltageInitial, VoltageFinal, Current, OVP, Time))
TDC_IVIC_EACH(TavrolenDC_ProgramCurrentRamp, &ITavrolenDCChannelProgram::DefineRampCurrent, (ViInt16 Step, ViReal64 Voltage, ViReal64 CurrentInitial, ViReal64 CurrentFinal, ViReal64 OVP, ViReal64 Time), (Step, Voltage, CurrentInitial, CurrentFinal, OVP, Time))
TDC_IVIC_EACH(TavrolenDC_ProgramPowerMode, &ITavrolenDCChannelProgram::DefinePowerMode, (ViInt16 Step, ViReal64 Power, ViReal64 Voltage, ViReal64 Current, ViReal64 OVP, ViReal64 Time), (Step, Power, Voltage, Current, OVP, Time))
TDC_IVIC_EACH(TavrolenDC_ProgramRepeat, &ITavrolenDCChannelProgram::DefineRepeat, (ViInt16 Step), (Step))
TDC_IVIC_EACH(TavrolenDC_ProgramSubCall, &ITavrolenDCChannelProgram::DefineSubCall, (ViInt16 Step, ViConstString SequenceName), (Step, SequenceName))
TDC_IVIC_EACH(TavrolenDC_ProgramReturn, &ITavrolenDCChannelProgram::DefineReturn, (ViInt16 String), (String))
TDC_IVIC_EACH(TavrolenDC_ProgramLoop, &ITavrolenDCChannelProgram::DefineLoop, (ViInt16 Step, ViInt16 Count), (Step, Count))
TDC_IVIC_EACH(TavrolenDC_ProgramNext, &ITavrolenDCChannelProgram::DefineNext, (ViInt16 Step), (Step))
TDC_IVIC_EACH(TavrolenDC_ProgramStop, &ITavrolenDCChannelProgram::DefineStop, (ViInt16 Step), (Step))
TDC_IVIC_EACH(TavrolenDC_ProgramGoto, &ITavrolenDCChannelProgram::DefineGoto, (ViInt16 Step, ViConstString SequenceName), (Step, SequenceName))
TDC_IVIC_EACH(TavrolenDC_ProgramPause, &ITavrolenDCChannelProgram::DefinePause, (ViInt16 Step), (Step))
TDC_IVIC_EACH(TavrolenDC_ProgramNoOperation, &ITavrolenDCChannelProgram::DefineNoOperation, (ViInt16 Step), (Step))
TDC_IVIC_ONE(TavrolenDC_ProgramQueryDefine, &ITavrolenDCChannelProgram::QueryDefine, (ViInt16 Step, ViInt32 BufferSize, ViChar Val[]), (Step, BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_ProgramDeleteAll, &ITavrolenDCChannelProgram::DeleteAll, (), ())
TDC_IVIC_EACH(TavrolenDC_ProgramMemoryAllocate, &ITavrolenDCChannelProgram::MemoryAllocate, (), ())
TDC_IVIC_EACH(TavrolenDC_ProgramNameChannel, &ITavrolenDCChannelProgram::NameChannel, (ViConstString Name, ViInt16 Channel), (Name, Channel))
TDC_IVIC_EACH(TavrolenDC_ProgramSaveSelected, &ITavrolenDCChannelProgram::SaveSelected, (), ())
TDC_IVIC_EACH(TavrolenDC_ProgramSaveAll, &ITavrolenDCChannelProgram::SaveAll, (), ())
TDC_IVIC_EACH(TavrolenDC_ProgramExecuteVIMode, &ITavrolenDCChannelProgram::ExecuteVIMode, (ViReal64 Voltage, ViReal64 Current, ViReal64 OVP), (Voltage, Current, OVP))
TDC_IVIC_EACH(TavrolenDC_ProgramExecuteVoltageRamp, &ITavrolenDCChannelProgram::ExecuteVoltageRamp, (ViReal64 VoltageInitial, ViReal64 VoltageFinal, ViReal64 Current, ViReal64 OVP, ViReal64 Time), (VoltageInitial, VoltageFinal, Current, OVP, Time))
TDC_IVIC_EACH(TavrolenDC_ProgramExecuteCurrentRamp, &ITavrolenDCChannelProgram::ExecuteCurrentRamp, (ViReal64 Voltage, ViReal64 CurrentInitial, ViReal64 CurrentFinal, ViReal64 OVP, ViReal64 Time), (Voltage, CurrentInitial, CurrentFinal, OVP, Time))
TDC_IVIC_EACH(TavrolenDC_ProgramExecutePowerMode, &ITavrolenDCChannelProgram::ExecutePowerMode, (ViReal64 Power, ViReal64 Voltage, ViReal64 Current, ViReal64 OVP), (Power, Voltage, Current, OVP))
TDC_IVIC_ONE(TavrolenDC_StateOuery, &ITavrolenDCChannelProgram::StateOuery, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_DeleteSelected, &ITavrolenDCChannelProgram::DeleteSelected, (), ())
TDC_IVIC_ONE(TavrolenDC_GetProgramName, &ITavrolenDCChannelProgram::get_Name, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_SetProgramName, &ITavrolenDCChannelProgram::put_Name, (ViConstString Name), (Name))

}  // extern "C"
// clang-format on
