// The calibration functions of each channel.
#include "TavrolenDC.h"
#include "tavrolendc/itavrolendcchannelcalibration.h"
#include "tavrolendc/itavrolendcchannelcalibrationmeasurecurrent.h"
#include "tavrolendc/itavrolendcchannelcalibrationmeasurevoltage.h"
#include "tavrolendc/itavrolendcchannelcalibrationoutputcurrent.h"
#include "tavrolendc/itavrolendcchannelcalibrationoutputvoltage.h"
#include "tavrolendc/itavrolendcchannelcalibrationoutputvoltageprotection.h"
#include "tavrolendc/itavrolendcchannelcalibrationmodel.h"
#include "tavrolendc/itavrolendcchannelcalibrationinitial.h"
#include "tavrolendcdriver/ivic/ivicframe.h"

// clang-format off
extern "C" {

// Defines the C entry points for calibration, each line binding an exported name to one interface
// method with its parameter list and the matching argument list. Lines with TDC_IVIC_ONE hand back
// a result through a pointer or a sized buffer; those with TDC_IVIC_EACH take inputs only. The
// parentheses keep each list a single macro argument. The argument list must repeat the parameter
// order: Configure takes ten ViReal64 values, so two swapped names would still compile. C linkage
// allows no overloads, hence TavrolenDC_SetPointQuery for output voltage and
// TavrolenDC_SetPointQuery2 for output current. The initial Amplitude has its accessors here and
// no row in the attribute table.
TDC_IVIC_EACH(TavrolenDC_Configure, &ITavrolenDCChannelCalibration::Configure, (ViReal64 OutputVoltageDACGain, ViReal64 OutputVoltageDACOffset, ViReal64 OutputCurrentDACGain, ViReal64 OutputCurrentDACOffset, ViReal64 OutputVoltageProtectionDACGain, ViReal64 OutputVoltageProtectionDACOffset, ViReal64 VoltageMeasADCGain, ViReal64 VoltageMeasADCOffset, ViReal64 CurrentMeasADCGain, ViReal64 CurrentMeasADCOffset), (OutputVoltageDACGain, OutputVoltageDACOffset, OutputCurrentDACGain, OutputCurrentDACOffset, OutputVoltageProtectionDACGain, OutputVoltageProtectionDACOffset, VoltageMeasADCGain, VoltageMeasADCOffset, CurrentMeasADCGain, CurrentMeasADCOffset))
TDC_IVIC_EACH(TavrolenDC_CalStore, &ITavrolenDCChannelCalibration::CalibrateStore, (), ())
TDC_IVIC_EACH(TavrolenDC_CalibrateUnlock, &ITavrolenDCChannelCalibration::CalibrateUnlock, (), ())
TDC_IVIC_EACH(TavrolenDC_MeasCurrCalculate, &ITavrolenDCChannelCalibrationMeasureCurrent::Calculate, (), ())
TDC_IVIC_EACH(TavrolenDC_MeasCurrSetPoint, &ITavrolenDCChannelCalibrationMeasureCurrent::SetPoint, (ViInt32 Point, ViReal64 Current), (Point, Current))
TDC_IVIC_EACH(TavrolenDC_MeasVoltCalculate, &ITavrolenDCChannelCalibrationMeasureVoltage::Calculate, (), ())
TDC_IVIC_EACH(TavrolenDC_MeasVoltSetPoint, &ITavrolenDCChannelCalibrationMeasureVoltage::SetPoint, (ViInt32 Point, ViReal64 Voltage), (Point, Voltage))
TDC_IVIC_EACH(TavrolenDC_OutCurrCalculate, &ITavrolenDCChannelCalibrationOutputCurrent::Calculate, (), ())
TDC_IVIC_EACH(TavrolenDC_OutCurrSetPoint, &ITavrolenDCChannelCalibrationOutputCurrent::SetPoint, (ViInt32 Point, ViReal64 Current), (Point, Current))
TDC_IVIC_EACH(TavrolenDC_IMON_FSC, &ITavrolenDCChannelCalibrationOutputCurrent::IMON_FSC, (ViReal64 Value), (Value))
TDC_IVIC_EACH(TavrolenDC_IMON_Offset, &ITavrolenDCChannelCalibrationOutputCurrent::IMON_Offset, (ViReal64 Value), (Value))
TDC_IVIC_ONE(TavrolenDC_SetPointQuery2, &ITavrolenDCChannelCalibrationOutputCurrent::SetPointQuery, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_OutVoltCalculate, &ITavrolenDCChannelCalibrationOutputVoltage::Calculate, (), ())
TDC_IVIC_EACH(TavrolenDC_OutVoltSetPoint, &ITavrolenDCChannelCalibrationOutputVoltage::SetPoint, (ViInt32 Point, ViReal64 Voltage), (Point, Voltage))
TDC_IVIC_EACH(TavrolenDC_VMON_FSC, &ITavrolenDCChannelCalibrationOutputVoltage::VMON_FSC, (ViReal64 Value), (Value))
TDC_IVIC_EACH(TavrolenDC_VMON_Offset, &ITavrolenDCChannelCalibrationOutputVoltage::VMON_Offset, (ViReal64 Value), (Value))
TDC_IVIC_ONE(TavrolenDC_SetPointQuery, &ITavrolenDCChannelCalibrationOutputVoltage::SetPointQuery, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_OutVoltProtCalculate, &ITavrolenDCChannelCalibrationOutputVoltageProtection::Calculate, (), ())
TDC_IVIC_EACH(TavrolenDC_ConfigureLastCalDate, &ITavrolenDCChannelCalibrationModel::ConfigureLastCalDate, (ViReal64 Month, ViReal64 Day, ViReal64 Year), (Month, Day, Year))
TDC_IVIC_EACH(TavrolenDC_ConfigureNextCalDate, &ITavrolenDCChannelCalibrationModel::ConfigureNextCalDate, (ViReal64 Month, ViReal64 Day, ViReal64 Year), (Month, Day, Year))
TDC_IVIC_ONE(TavrolenDC_QueryNextCalDate, &ITavrolenDCChannelCalibrationModel::QueryNextCalDate, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_ONE(TavrolenDC_QueryLastCalDate, &ITavrolenDCChannelCalibrationModel::QueryLastCalDate, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_ONE(TavrolenDC_InitialOutputStateQuery, &ITavrolenDCChannelCalibrationModel::InitialOutputStateQuery, (ViInt32 BufferSize, ViChar Val[]), (BufferSize, Val))
TDC_IVIC_EACH(TavrolenDC_VoltageMON, &ITavrolenDCChannelCalibrationInitial::VoltageMON, (), ())
TDC_IVIC_EACH(TavrolenDC_CurrentMON, &ITavrolenDCChannelCalibrationInitial::CurrentMON, (), ())
TDC_IVIC_ONE(TavrolenDC_GetInitialVoltage2, &ITavrolenDCChannelCalibrationInitial::get_Amplitude, (ViReal64* Amplitude), (Amplitude))
TDC_IVIC_EACH(TavrolenDC_SetInitialVoltage2, &ITavrolenDCChannelCalibrationInitial::put_Amplitude, (ViReal64 Amplitude), (Amplitude))

}  // extern "C"
// clang-format on
