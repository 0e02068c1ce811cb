/*
 * Describes a channel's calibration commands as one table, where each row gives a member's name,
 * its parameters, the same parameters as bare arguments, and how the call is carried out. The
 * include at the end reads the table together with the two TDC macros, so all three must be
 * defined before it. Most rows format a command or query under CAL plus the channel number, and
 * the SubInterface rows only lead on to further interfaces.
 */
#pragma once
// ITavrolenDCChannelCalibration: the ten constants in one message, store and lock, unlock, the
// channel's maximum current and voltage, and the ways to the other calibration interfaces.
#include "tavrolendc/itavrolendcchannelcalibration.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelCalibration_MEMBERS(M)                                                                           \
    M(Configure, (double OutputVoltageDACGain, double OutputVoltageDACOffset, double OutputCurrentDACGain,                  \
                  double OutputCurrentDACOffset, double OutputVoltageProtectionDACGain,                                     \
                  double OutputVoltageProtectionDACOffset, double VoltageMeasADCGain, double VoltageMeasADCOffset,          \
                  double CurrentMeasADCGain, double CurrentMeasADCOffset),                                                  \
      (OutputVoltageDACGain, OutputVoltageDACOffset, OutputCurrentDACGain, OutputCurrentDACOffset,                          \
       OutputVoltageProtectionDACGain, OutputVoltageProtectionDACOffset, VoltageMeasADCGain, VoltageMeasADCOffset,          \
       CurrentMeasADCGain, CurrentMeasADCOffset),                                                                           \
      Write("CAL%d:DATA %.15lg %.15lg %.15lg %.15lg %.15lg %.15lg %.15lg %.15lg %.15lg %.15lg").Pause())                   \
    M(CalibrateStore, (), (), Write("CAL%d:STOR;:CAL%d:LOCK").ChannelTwice().Pause())                                     \
    /* CAL<n>:UNL "<code>": the access code is a DriverSetup item, so the command is built per call */                    \
    M(CalibrateUnlock, (), (), HandWritten())                                                                              \
    M(get_Measure, (ITavrolenDCChannelCalibrationMeasure** val), (val), SubInterface())                                    \
    M(get_Output, (ITavrolenDCChannelCalibrationOutput** val), (val), SubInterface())                                      \
    M(get_MaximumCurrent, (double* val), (val), NumberQuery("CAL%d:MOD:CURR?", "%lf"))                                     \
    M(get_MaximumVoltage, (double* val), (val), NumberQuery("CAL%d:MOD:VOLT?", "%lf"))                                     \
    M(get_Model, (ITavrolenDCChannelCalibrationModel** val), (val), SubInterface())                                        \
    M(get_Initial, (ITavrolenDCChannelCalibrationInitial** val), (val), SubInterface())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelCalibration
// Channel scope supplies the number for the %d after CAL, which no argument list contains.
// Configure therefore has eleven placeholders for ten arguments. CalibrateStore has two and no
// arguments, hence ChannelTwice: channel 2 gives CAL2:STOR;:CAL2:LOCK, storing before locking. The
// colon after the semicolon restarts at the command root, so the second CAL is not looked up below
// the first.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
