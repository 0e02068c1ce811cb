/*
 * Maps each power-on property to one instrument path: the setter writes the path with a value, and
 * the getter sends the same path with a question mark and parses the reply. Keep both rows of a
 * pair on the same path when changing one. The leading %d has no matching parameter in the rows,
 * because the channel scope supplies it: put_Current(1.5) on channel number 2 gives
 * "CAL2:INIT:CURR 1.5". Doubles go out with up to 15 significant digits, so 0.1 is sent as 0.1.
 * The three text setters also carry TextRule(), and VoltageMON and CurrentMON send a bare command
 * without a value.
 */
#pragma once
// ITavrolenDCChannelCalibrationInitial: the channel's power-on defaults, one setting per property, and
// the starts of the two monitor-signal calibrations. No pause after any write; the instrument judges
// every value, so nothing is range-checked.
#include "tavrolendc/itavrolendcchannelcalibrationinitial.h"
#include "dfw/core/dfwinterfacelayer.h"
#include "tavrolendcdriver/models/enums.h"

// clang-format off
#define ITavrolenDCChannelCalibrationInitial_MEMBERS(M)                                                                                                   \
    M(VoltageMON, (), (), Write("CAL%d:INIT:VOLT:MON"))                                                                                                   \
    M(CurrentMON, (), (), Write("CAL%d:INIT:CURR:MON"))                                                                                                   \
    M(get_Amplitude, (double* val), (val), FormatQuery("CAL%d:INIT:VOLT?", "%lf"))                                                                        \
    M(put_Amplitude, (double val), (val), Write("CAL%d:INIT:VOLT %.15lg"))                                                                                \
    M(get_Current, (double* val), (val), FormatQuery("CAL%d:INIT:CURR?", "%lf"))                                                                          \
    M(put_Current, (double val), (val), Write("CAL%d:INIT:CURR %.15lg"))                                                                                  \
    M(get_CurrentLimit, (double* val), (val), FormatQuery("CAL%d:INIT:CURR:LIM?", "%lf"))                                                                 \
    M(put_CurrentLimit, (double val), (val), Write("CAL%d:INIT:CURR:LIM %.15lg"))                                                                         \
    M(get_CurrentProgramFSC, (double* val), (val), FormatQuery("CAL%d:INIT:CURR:PROG:FSC?", "%lf"))                                                       \
    M(put_CurrentProgramFSC, (double val), (val), Write("CAL%d:INIT:CURR:PROG:FSC %.15lg"))                                                               \
    M(get_CurrentProgramFSCR, (double* val), (val), FormatQuery("CAL%d:INIT:CURR:PROG:FSCR?", "%lf"))                                                     \
    M(put_CurrentProgramFSCR, (double val), (val), Write("CAL%d:INIT:CURR:PROG:FSCR %.15lg"))                                                             \
    M(get_CurrentProgramMode, (BSTR* val), (val), FormatQuery("CAL%d:INIT:CURR:PROG?", "%$Bs"))                                                           \
    M(put_CurrentProgramMode, (BSTR val), (val), Write("CAL%d:INIT:CURR:PROG %$Bs").TextRule())                                                           \
    M(get_OvervoltageProtection, (double* val), (val), FormatQuery("CAL%d:INIT:VOLT:PROT?", "%lf"))                                                       \
    M(put_OvervoltageProtection, (double val), (val), Write("CAL%d:INIT:VOLT:PROT %.15lg"))                                                               \
    M(get_ProgramSource, (BSTR* val), (val), FormatQuery("CAL%d:INIT:VOLT:PROG:SOUR?", "%$Bs"))                                                           \
    M(put_ProgramSource, (BSTR val), (val), Write("CAL%d:INIT:VOLT:PROG:SOUR %$Bs").TextRule())                                                           \
    M(get_CurrentMonitorFSC, (double* val), (val), FormatQuery("CAL%d:INIT:CURR:MON:FSC?", "%lf"))                                                        \
    M(put_CurrentMonitorFSC, (double val), (val), Write("CAL%d:INIT:CURR:MON:FSC %.15lg"))                                                                \
    M(get_VoltageLimit, (double* val), (val), FormatQuery("CAL%d:INIT:VOLT:LIM?", "%lf"))                                                                 \
    M(put_VoltageLimit, (double val), (val), Write("CAL%d:INIT:VOLT:LIM %.15lg"))                                                                         \
    M(get_VoltageMonitorFSC, (double* val), (val), FormatQuery("CAL%d:INIT:VOLT:MON:FSC?", "%lf"))                                                        \
    M(put_VoltageMonitorFSC, (double val), (val), Write("CAL%d:INIT:VOLT:MON:FSC %.15lg"))                                                                \
    M(get_VoltageProgramFSC, (double* val), (val), FormatQuery("CAL%d:INIT:VOLT:PROG:FSC?", "%lf"))                                                       \
    M(put_VoltageProgramFSC, (double val), (val), Write("CAL%d:INIT:VOLT:PROG:FSC %.15lg"))                                                               \
    M(get_VoltageProgramMode, (BSTR* val), (val), FormatQuery("CAL%d:INIT:VOLT:PROG?", "%$Bs"))                                                           \
    M(put_VoltageProgramMode, (BSTR val), (val), Write("CAL%d:INIT:VOLT:PROG %$Bs").TextRule())                                                           \
    M(get_VoltageProgramFSCR, (double* val), (val), FormatQuery("CAL%d:INIT:VOLT:PROG:FSCR?", "%lf"))                                                     \
    M(put_VoltageProgramFSCR, (double val), (val), Write("CAL%d:INIT:VOLT:PROG:FSCR %.15lg"))                                                             \
    M(get_Power, (double* val), (val), FormatQuery("CAL%d:INIT:POW?", "%lf"))                                                                             \
    M(put_Power, (double val), (val), Write("CAL%d:INIT:POW %.15lg"))                                                                                     \
    M(get_PowerLimit, (double* val), (val), FormatQuery("CAL%d:INIT:POW:LIM?", "%lf"))                                                                    \
    M(put_PowerLimit, (double val), (val), Write("CAL%d:INIT:POW:LIM %.15lg"))                                                                            \
    M(get_MeasureVoltageAverege, (LONG* val), (val), FormatQuery("CAL%d:INIT:MEAS:VOLT:AVE?", "%d"))                                                      \
    M(put_MeasureVoltageAverege, (LONG val), (val), Write("CAL%d:INIT:MEAS:VOLT:AVE %d"))                                                                 \
    M(get_MeasureCurrentAverage, (LONG* val), (val), FormatQuery("CAL%d:INIT:MEAS:CURR:AVE?", "%d"))                                                      \
    M(put_MeasureCurrentAverage, (LONG val), (val), Write("CAL%d:INIT:MEAS:CURR:AVE %d"))                                                                 \
    M(get_ProtectionFoldbackMode, (TavrolenDCFoldbackModeEnum* val), (val), FormatQuery("CAL%d:INIT:OUTP:PROT:FOLD?", "%{TavrolenDCFoldbackModeEnum}s"))  \
    M(put_ProtectionFoldbackMode, (TavrolenDCFoldbackModeEnum val), (val), Write("CAL%d:INIT:OUTP:PROT:FOLD %{TavrolenDCFoldbackModeEnum}s"))             \
    M(get_RemoteInhibit, (VARIANT_BOOL* val), (val), FormatQuery("CAL%d:INIT:REM:INHIBIT?", "%{VARIANT_BOOL}s"))                                          \
    M(put_RemoteInhibit, (VARIANT_BOOL val), (val), Write("CAL%d:INIT:REM:INHIBIT %{VARIANT_BOOL}s"))
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelCalibrationInitial
// Channel scope is what fills the first %d of every command above; a row's own arguments only
// start at the next conversion. In put_MeasureCurrentAverage, "CAL%d:INIT:MEAS:CURR:AVE %d" has
// two conversions but one parameter: the first takes the channel number and the second takes val,
// so 8 on channel number 1 gives "CAL1:INIT:MEAS:CURR:AVE 8". A new row has to keep that order. It
// also needs a backslash as the last character of each line but the final one, and notes between
// rows must use the block form, since a line comment would swallow the rows spliced on after it.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
