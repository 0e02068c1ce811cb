/*
 * Calibrates the over-voltage protection of one channel through writes and number queries under a
 * common OUTP:VOLT:PROT path. The D/A code can only be written and is bounded to 1 to 65999, so 0
 * and 66000 both fall outside; gain and offset can be read back and have no range here. Their
 * setters and the D/A write pause afterwards.
 */
#pragma once
// ITavrolenDCChannelCalibrationOutputVoltageProtection: calculation, D/A code, gain and offset of the
// over-voltage protection.
#include "tavrolendc/itavrolendcchannelcalibrationoutputvoltageprotection.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelCalibrationOutputVoltageProtection_MEMBERS(M)                                           \
    /* no instrument-status poll after it, and no pause */                                                        \
    M(Calculate, (), (), Write("CAL%d:OUTP:VOLT:PROT:CALC").NoStatusPoll())                                       \
    M(put_DAC, (LONG val), (val), Write("CAL%d:OUTP:VOLT:PROT:DAC %d").Range(1, 65999).Pause())                   \
    M(get_Gain, (double* val), (val), NumberQuery("CAL%d:OUTP:VOLT:PROT:GAIN?", "%lf"))                           \
    M(put_Gain, (double val), (val), Write("CAL%d:OUTP:VOLT:PROT:GAIN %.15lg").Pause())                           \
    M(get_Offset, (double* val), (val), NumberQuery("CAL%d:OUTP:VOLT:PROT:OFFS?", "%lf"))                         \
    M(put_Offset, (double val), (val), Write("CAL%d:OUTP:VOLT:PROT:OFFS %.15lg").Pause())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelCalibrationOutputVoltageProtection
// With channel number 2, put_DAC(1000) becomes "CAL2:OUTP:VOLT:PROT:DAC 1000".
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
