// Every calibration member that talks to the instrument, against the simulated instrument over
// TCP: the exact message on the wire, whether a pause follows, and what a query reads back from
// the instrument's calibration memory. The table runs in order on one instrument: the unlocks come
// first, since the instrument refuses calibration writes on a locked channel, and the store that
// locks channel 1 again comes last.
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "tests/instrument/tcpinstrument.h"
#include "tests/tavrolendcdriver/channel/calibrationtesting.h"

namespace {

using namespace calibrationtesting;

// A row is filled by position, so a new field must go at the end or every row in the table changes
// meaning. One row stands for one member call and one message on the wire; the test below reads
// the fields in turn and keeps nothing else about the call.
struct WireRow {
    // This is the key into the fixture's channels map, which SetUp fills for 1, 2 and 4. A row
    // with another number makes channels.at throw std::out_of_range until SetUp prepares that
    // channel too.
    int channel;  // 1-based; 4 is the channel with index 3
    // Made by Call or Read, the step holds only a pointer to a field of Calibration, a pointer to
    // the member and copies of the arguments. It holds no interface, so the table can be built
    // before a channel exists, and the test hands in the Calibration of the row's channel when it
    // runs the step.
    Step call;
    // The text is compared as a whole, so blanks, number format and the channel digit all count.
    // It also labels the row when an expectation fails.
    const char* wire;
    // True expects exactly one pause of 100 by Slept's count, false expects none. The flag can't
    // be derived from whether the row writes: putting a Gain pauses, while the unlocks, the EXTV
    // and EXTI writes and the INIT writes go out without one.
    bool pauses;
    // The text is in the form that Show gives the value, not the form on the wire. A gain of 1e-20
    // is sent as 1e-020 but expected here as 1e-20, and a VARIANT_BOOL that is true is expected as
    // -1.
    const char* read;  // what a query reads; null for a write
};

const WireRow kWireRows[] = {
    {1, Call(&Calibration::root, &ITavrolenDCChannelCalibration::CalibrateUnlock),
     "CAL1:UNL \"0000\"", false, nullptr},
    {2, Call(&Calibration::root, &ITavrolenDCChannelCalibration::CalibrateUnlock),
     "CAL2:UNL \"0000\"", false, nullptr},
    {4, Call(&Calibration::root, &ITavrolenDCChannelCalibration::CalibrateUnlock),
     "CAL4:UNL \"0000\"", false, nullptr},
    {2, Call(&Calibration::root, &ITavrolenDCChannelCalibration::Configure, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0),
     "CAL2:DATA 1 0 1 0 1 0 1 0 1 0", true, nullptr},
    {1, Call(&Calibration::root, &ITavrolenDCChannelCalibration::Configure, 1.5, -0.25, 1e-20, 0, 123456789012345678.0, 2, 3, 4, 5, 6),
     "CAL1:DATA 1.5 -0.25 1e-020 0 1.23456789012346e+017 2 3 4 5 6", true, nullptr},
    {1, Read(&Calibration::root, &ITavrolenDCChannelCalibration::get_MaximumCurrent),
     "CAL1:MOD:CURR?", false, "15"},
    {1, Read(&Calibration::root, &ITavrolenDCChannelCalibration::get_MaximumVoltage),
     "CAL1:MOD:VOLT?", false, "40"},
    {1, Call(&Calibration::model, &ITavrolenDCChannelCalibrationModel::ConfigureLastCalDate, 12, 31, 2025),
     "CAL1:MODEL:LASTCALDATE 12 31 2025", true, nullptr},
    {1, Call(&Calibration::model, &ITavrolenDCChannelCalibrationModel::ConfigureNextCalDate, 1, 15, 2026),
     "CAL1:MODEL:NEXTCALDATE 1 15 2026", true, nullptr},
    {1, Read(&Calibration::model, &ITavrolenDCChannelCalibrationModel::QueryNextCalDate),
     "CAL1:MODEL:NEXTCALDATE?", false, "1/15/2026"},
    {1, Read(&Calibration::model, &ITavrolenDCChannelCalibrationModel::QueryLastCalDate),
     "CAL1:MODEL:LASTCALDATE?", false, "12/31/2025"},
    {1, Call(&Calibration::model, &ITavrolenDCChannelCalibrationModel::put_InitialOutputState, VARIANT_TRUE),
     "CAL1:MOD:POWERON 1", false, nullptr},
    {1, Read(&Calibration::model, &ITavrolenDCChannelCalibrationModel::InitialOutputStateQuery),
     "CAL1:MOD:POWERON?", false, "1"},
    {1, Call(&Calibration::model, &ITavrolenDCChannelCalibrationModel::put_InitialOutputState, 0),
     "CAL1:MOD:POWERON 0", false, nullptr},
    {2, Call(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::Calculate),
     "CAL2:MEAS:CURR:CALC", true, nullptr},
    {2, Call(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::SetPoint, 3, 1.25),
     "CAL2:MEAS:CURR:POIN 3 1.25", true, nullptr},
    {2, Read(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::get_ADC),
     "CAL2:MEAS:CURR:ADC?", false, "32768"},
    {2, Call(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::put_Gain, 0.1),
     "CAL2:MEAS:CURR:GAIN 0.1", true, nullptr},
    {2, Read(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::get_Gain),
     "CAL2:MEAS:CURR:GAIN?", false, "0.1"},
    {2, Call(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::put_Offset, -0.002),
     "CAL2:MEAS:CURR:OFFS -0.002", true, nullptr},
    {2, Read(&Calibration::measureCurrent, &ITavrolenDCChannelCalibrationMeasureCurrent::get_Offset),
     "CAL2:MEAS:CURR:OFFS?", false, "-0.002"},
    {1, Call(&Calibration::measureVoltage, &ITavrolenDCChannelCalibrationMeasureVoltage::Calculate),
     "CAL1:MEAS:VOLT:CALC", true, nullptr},
    {1, Call(&Calibration::measureVoltage, &ITavrolenDCChannelCalibrationMeasureVoltage::SetPoint, 1, 5),
     "CAL1:MEAS:VOLT:POIN 1 5", true, nullptr},
    {1, Read(&Calibration::measureVoltage, &ITavrolenDCChannelCalibrationMeasureVoltage::get_ADC),
     "CAL1:MEAS:VOLT:ADC?", false, "32768"},
    {1, Call(&Calibration::measureVoltage, &ITavrolenDCChannelCalibrationMeasureVoltage::put_Gain, 1e-20),
     "CAL1:MEAS:VOLT:GAIN 1e-020", true, nullptr},
    {1, Read(&Calibration::measureVoltage, &ITavrolenDCChannelCalibrationMeasureVoltage::get_Gain),
     "CAL1:MEAS:VOLT:GAIN?", false, "1e-20"},
    {1, Call(&Calibration::measureVoltage, &ITavrolenDCChannelCalibrationMeasureVoltage::put_Offset, 0.5),
     "CAL1:MEAS:VOLT:OFFS 0.5", true, nullptr},
    {1, Read(&Calibration::measureVoltage, &ITavrolenDCChannelCalibrationMeasureVoltage::get_Offset),
     "CAL1:MEAS:VOLT:OFFS?", false, "0.5"},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::Calculate),
     "CAL1:OUTP:CURR:CALC", true, nullptr},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::SetPoint, 5, 0.5),
     "CAL1:OUTP:CURR:FIVEPOINT 5 0.5", true, nullptr},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::SetPoint, 1, 0.1),
     "CAL1:OUTP:CURR:FIVEPOINT 1 0.1", true, nullptr},
    {1, Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::SetPointQuery),
     "CAL1:OUTP:CURR:FIVEPOINT?", false, "0.1,0,0,0,0.5"},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::IMON_FSC, 2.5),
     "CAL1:OUTP:CURR:MON:FSC", false, nullptr},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::IMON_Offset, 7.0),
     "CAL1:OUTP:CURR:MON:OFFS", false, nullptr},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_DAC, 1),
     "CAL1:OUTP:CURR:DAC 1", true, nullptr},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_DAC, 65999),
     "CAL1:OUTP:CURR:DAC 65999", true, nullptr},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_Gain, 1.01),
     "CAL1:OUTP:CURR:GAIN 1.01", true, nullptr},
    {1, Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_Gain),
     "CAL1:OUTP:CURR:GAIN?", false, "1.01"},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_Offset, 0.003),
     "CAL1:OUTP:CURR:OFFS 0.003", true, nullptr},
    {1, Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_Offset),
     "CAL1:OUTP:CURR:OFFS?", false, "0.003"},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_EXTV_FSC, 10),
     "CAL1:OUTP:CURR:EXTV 10", false, nullptr},
    {1, Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_EXTV_FSC),
     "CAL1:OUTP:CURR:EXTV?", false, "10"},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_EXTI_FSC, 5),
     "CAL1:OUTP:CURR:EXTI 5", false, nullptr},
    {1, Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_EXTI_FSC),
     "CAL1:OUTP:CURR:EXTI?", false, "5"},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_EXTI_Offset, 0.02),
     "CAL1:OUTP:CURR:EXTI:OFFS 0.02", false, nullptr},
    {1, Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_EXTI_Offset),
     "CAL1:OUTP:CURR:EXTI:OFFS?", false, "0.02"},
    {1, Call(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::put_EXTV_Offset, 0.01),
     "CAL1:OUTP:CURR:EXTV:OFFS 0.01", false, nullptr},
    {1, Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_EXTV_Offset),
     "CAL1:OUTP:CURR:EXTV:OFFS?", false, "0.01"},
    {1, Read(&Calibration::outputCurrent, &ITavrolenDCChannelCalibrationOutputCurrent::get_Offset),
     "CAL1:OUTP:CURR:OFFS?", false, "0.003"},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::Calculate),
     "CAL4:OUTP:VOLT:CALC", true, nullptr},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::SetPoint, 3, 12.5),
     "CAL4:OUTP:VOLT:FIVEPOINT 3 12.5", true, nullptr},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::VMON_FSC, 2.5),
     "CAL4:OUTP:VOLT:MON:FSC", false, nullptr},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::VMON_Offset, 1.0),
     "CAL4:OUTP:VOLT:MON:OFFS", false, nullptr},
    {4, Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::SetPointQuery),
     "CAL4:OUTP:VOLT:FIVEPOINT?", false, "0,0,12.5,0,0"},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_DAC, 32000),
     "CAL4:OUTP:VOLT:DAC 32000", true, nullptr},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_Gain, 1.0),
     "CAL4:OUTP:VOLT:GAIN 1", true, nullptr},
    {4, Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_Gain),
     "CAL4:OUTP:VOLT:GAIN?", false, "1"},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_Offset, -0.04),
     "CAL4:OUTP:VOLT:OFFS -0.04", true, nullptr},
    {4, Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_Offset),
     "CAL4:OUTP:VOLT:OFFS?", false, "-0.04"},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_EXTI_FSC, 5),
     "CAL4:OUTP:VOLT:EXTI 5", false, nullptr},
    {4, Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_EXTI_FSC),
     "CAL4:OUTP:VOLT:EXTI?", false, "5"},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_EXTI_Offset, 0.02),
     "CAL4:OUTP:VOLT:EXTI:OFFS 0.02", false, nullptr},
    {4, Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_EXTI_Offset),
     "CAL4:OUTP:VOLT:EXTI:OFFS?", false, "0.02"},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_EXTV_FSC, 10),
     "CAL4:OUTP:VOLT:EXTV 10", false, nullptr},
    {4, Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_EXTV_FSC),
     "CAL4:OUTP:VOLT:EXTV?", false, "10"},
    {4, Call(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::put_EXTV_Offset, 0.01),
     "CAL4:OUTP:VOLT:EXTV:OFFS 0.01", false, nullptr},
    {4, Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_EXTV_Offset),
     "CAL4:OUTP:VOLT:EXTV:OFFS?", false, "0.01"},
    {4, Read(&Calibration::outputVoltage, &ITavrolenDCChannelCalibrationOutputVoltage::get_Offset),
     "CAL4:OUTP:VOLT:OFFS?", false, "-0.04"},
    {4, Call(&Calibration::protection, &ITavrolenDCChannelCalibrationOutputVoltageProtection::Calculate),
     "CAL4:OUTP:VOLT:PROT:CALC", false, nullptr},
    {4, Call(&Calibration::protection, &ITavrolenDCChannelCalibrationOutputVoltageProtection::put_DAC, 100),
     "CAL4:OUTP:VOLT:PROT:DAC 100", true, nullptr},
    {4, Call(&Calibration::protection, &ITavrolenDCChannelCalibrationOutputVoltageProtection::put_Gain, 0.98),
     "CAL4:OUTP:VOLT:PROT:GAIN 0.98", true, nullptr},
    {4, Read(&Calibration::protection, &ITavrolenDCChannelCalibrationOutputVoltageProtection::get_Gain),
     "CAL4:OUTP:VOLT:PROT:GAIN?", false, "0.98"},
    {4, Call(&Calibration::protection, &ITavrolenDCChannelCalibrationOutputVoltageProtection::put_Offset, 0.5),
     "CAL4:OUTP:VOLT:PROT:OFFS 0.5", true, nullptr},
    {4, Read(&Calibration::protection, &ITavrolenDCChannelCalibrationOutputVoltageProtection::get_Offset),
     "CAL4:OUTP:VOLT:PROT:OFFS?", false, "0.5"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::VoltageMON),
     "CAL1:INIT:VOLT:MON", false, nullptr},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::CurrentMON),
     "CAL1:INIT:CURR:MON", false, nullptr},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_Amplitude, 12.5),
     "CAL1:INIT:VOLT 12.5", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_Amplitude),
     "CAL1:INIT:VOLT?", false, "12.5"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_Current, 1.5),
     "CAL1:INIT:CURR 1.5", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_Current),
     "CAL1:INIT:CURR?", false, "1.5"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_CurrentLimit, 14),
     "CAL1:INIT:CURR:LIM 14", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_CurrentLimit),
     "CAL1:INIT:CURR:LIM?", false, "14"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_CurrentProgramFSC, 10),
     "CAL1:INIT:CURR:PROG:FSC 10", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_CurrentProgramFSC),
     "CAL1:INIT:CURR:PROG:FSC?", false, "10"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_CurrentProgramFSCR, 5),
     "CAL1:INIT:CURR:PROG:FSCR 5", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_CurrentProgramFSCR),
     "CAL1:INIT:CURR:PROG:FSCR?", false, "5"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_CurrentProgramMode, "ext"),
     "CAL1:INIT:CURR:PROG ext", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_CurrentProgramMode),
     "CAL1:INIT:CURR:PROG?", false, "EXT"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_OvervoltageProtection, 63.5),
     "CAL1:INIT:VOLT:PROT 63.5", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_OvervoltageProtection),
     "CAL1:INIT:VOLT:PROT?", false, "63.5"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_ProgramSource, "VOLT"),
     "CAL1:INIT:VOLT:PROG:SOUR VOLT", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_ProgramSource),
     "CAL1:INIT:VOLT:PROG:SOUR?", false, "VOLT"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_CurrentMonitorFSC, 5),
     "CAL1:INIT:CURR:MON:FSC 5", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_CurrentMonitorFSC),
     "CAL1:INIT:CURR:MON:FSC?", false, "5"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_VoltageLimit, 41),
     "CAL1:INIT:VOLT:LIM 41", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_VoltageLimit),
     "CAL1:INIT:VOLT:LIM?", false, "41"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_VoltageMonitorFSC, 10),
     "CAL1:INIT:VOLT:MON:FSC 10", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_VoltageMonitorFSC),
     "CAL1:INIT:VOLT:MON:FSC?", false, "10"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_VoltageProgramFSC, 5),
     "CAL1:INIT:VOLT:PROG:FSC 5", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_VoltageProgramFSC),
     "CAL1:INIT:VOLT:PROG:FSC?", false, "5"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_VoltageProgramMode, "ADD"),
     "CAL1:INIT:VOLT:PROG ADD", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_VoltageProgramMode),
     "CAL1:INIT:VOLT:PROG?", false, "ADD"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_VoltageProgramFSCR, 10),
     "CAL1:INIT:VOLT:PROG:FSCR 10", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_VoltageProgramFSCR),
     "CAL1:INIT:VOLT:PROG:FSCR?", false, "10"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_Power, 600),
     "CAL1:INIT:POW 600", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_Power),
     "CAL1:INIT:POW?", false, "600"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_PowerLimit, 1e-20),
     "CAL1:INIT:POW:LIM 1e-020", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_PowerLimit),
     "CAL1:INIT:POW:LIM?", false, "1e-20"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_MeasureVoltageAverege, 3),
     "CAL1:INIT:MEAS:VOLT:AVE 3", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_MeasureVoltageAverege),
     "CAL1:INIT:MEAS:VOLT:AVE?", false, "3"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_MeasureCurrentAverage, 4),
     "CAL1:INIT:MEAS:CURR:AVE 4", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_MeasureCurrentAverage),
     "CAL1:INIT:MEAS:CURR:AVE?", false, "4"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_ProtectionFoldbackMode, TavrolenDCFoldbackModeConstantCurrent),
     "CAL1:INIT:OUTP:PROT:FOLD 2", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_ProtectionFoldbackMode),
     "CAL1:INIT:OUTP:PROT:FOLD?", false, "2"},
    {1, Call(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::put_RemoteInhibit, VARIANT_TRUE),
     "CAL1:INIT:REM:INHIBIT 1", false, nullptr},
    {1, Read(&Calibration::initial, &ITavrolenDCChannelCalibrationInitial::get_RemoteInhibit),
     "CAL1:INIT:REM:INHIBIT?", false, "-1"},
    {1, Call(&Calibration::root, &ITavrolenDCChannelCalibration::CalibrateStore),
     "CAL1:STOR;:CAL1:LOCK", true, nullptr},
};

// The fixture joins the driver session of RootTest to a simulated instrument that listens on TCP.
// GoogleTest builds a new fixture for each test, so an instrument unlocked or written to here does
// not carry its state into another test.
class CalibrationWire : public RootTest {
protected:
    // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body, so the table
    // does not run against channels that were not prepared.
    void SetUp() override
    {
        // The resource name comes from the instrument this fixture owns, so the driver connects to
        // that one. The instrument is a member and therefore already constructed when SetUp runs.
        ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK);
        // Each number used in the table gets its full set of interfaces once, and the rows share
        // them. The CComPtr fields hold references of their own, so the channel pointer that
        // Channel returns may go away at the end of the statement.
        for (int number : {1, 2, 4}) channels[number] = CalibrationOf(Channel(root, number));
        // Whatever opening the session put on the wire is dropped here, so that the tests start
        // from an empty list of messages.
        instrument.Logic().ClearReceived();
    }
    // The question goes straight to the instrument's logic and not through the driver, so it tests
    // the instrument's view of the command and causes no driver call of its own. When the logic
    // gives no reply, the empty string takes its place, and the comparison in the test fails with
    // a readable message instead of an exception.
    std::string NextError() { return instrument.Logic().Handle("SYST:ERR?").value_or(""); }
    // A write returns once its bytes are sent; the instrument reads them on its own thread.
    std::vector<std::string> ReceivedMessages(size_t count)
    {
        // Waiting for a count replaces a fixed delay. The caller has to clear the list first,
        // because messages left from an earlier call would count towards the number awaited.
        return instrument.Logic().AwaitReceived(count);
    }

    // Declared before channels, the instrument is destroyed after them, so the interfaces are
    // released while the instrument still exists. Keep this order when adding members.
    tdcsim::TcpInstrument instrument;
    // The key is the 1-based channel number as the rows give it. A map suits the gap between 2 and
    // 4, and its entries stay modifiable because a Step takes its Calibration by non-const
    // reference.
    std::map<int, Calibration> channels;
};

// The whole table is one test and not one test per row, because the rows share the memory of one
// instrument. The checks are EXPECTs, so a failing row does not stop the run; but a write that
// fails can make later queries fail as well, so start with the first failure in the output.
TEST_F(CalibrationWire, EveryMemberSendsItsCommandAndTheInstrumentKnowsIt)
{
    // Sorting, filtering or splitting this loop would break pairs such as putting a Gain of 0.1
    // and reading "0.1" back, and writes would be refused if their channel's unlock had not run
    // before them.
    for (const WireRow& row : kWireRows) {
        // The message names the failing row. It is not always unique: "CAL1:OUTP:CURR:OFFS?" and
        // "CAL4:OUTP:VOLT:OFFS?" each stand in two rows.
        SCOPED_TRACE(row.wire);
        // Without this, the message of the row before would satisfy the wait for one message at
        // once, and the comparison would see the old text.
        instrument.Logic().ClearReceived();
        // Slept gives a running total over the test, so only the difference across the call
        // belongs to this row.
        const uint64_t sleptBefore = Slept();
        // A write leaves this empty. Read fills it even when the member fails: its output starts
        // value-initialized, so a failed query for a double that writes nothing would show "0"
        // beside the failing HRESULT.
        std::string read;
        // Only S_OK passes. A success code such as S_FALSE would fail here too, which a test with
        // SUCCEEDED would let through.
        EXPECT_EQ(row.call(channels.at(row.channel), read), S_OK);
        // The list must hold this one message and nothing else by the time the wait ends. The
        // store row fits this rule although it carries two commands, since "CAL1:STOR;:CAL1:LOCK"
        // travels as one message. The wait also has to come before the error check below: a write
        // may return before the instrument has read it, and asking for errors too early would miss
        // a refusal.
        EXPECT_EQ(ReceivedMessages(1), std::vector<std::string>{row.wire});
        // The amount is checked exactly, so a member that paused twice would give 200 and fail, as
        // would a query that paused at all.
        EXPECT_EQ(Slept() - sleptBefore, row.pauses ? 100u : 0u);
        // The guard is needed because comparing a std::string with a null character pointer is
        // undefined behaviour, and rows that write carry null here.
        if (row.read != nullptr) {
            // The operand on the left is a std::string, so the characters are compared and not the
            // pointers.
            EXPECT_EQ(read, row.read);
        }
        // Neither an unknown header nor a refused write.
        EXPECT_EQ(NextError(), "0,\"No error\"");
    }
    // The store kept channel 1's constants and locked its memory again.
    auto [locked, stored] = instrument.Logic().WithCalibration([](tdcsim::CalibrationMemory& memory) {
        // Both values leave the callback as a pair, so the expectations below don't need the
        // memory reference after WithCalibration has returned. The constant is named by its header
        // without the CAL1 prefix, as the channel is an argument of its own.
        return std::make_pair(memory.IsLocked(1), memory.StoredValue(1, "OUTP:CURR:EXTI:OFFS"));
    });
    // The first row unlocked channel 1 and the writes after it were accepted, so a lock found now
    // must come from the CAL1:LOCK in the last row.
    EXPECT_TRUE(locked);
    // The value was written by put_EXTI_Offset on the output current interface of channel 1. The
    // EXTV offset beside it was set to 0.01, so a store that mixed up the two would show here.
    EXPECT_EQ(stored, "0.02");
}

}  // namespace
