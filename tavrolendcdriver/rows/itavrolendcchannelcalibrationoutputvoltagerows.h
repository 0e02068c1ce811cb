#pragma once
// ITavrolenDCChannelCalibrationOutputVoltage: the output voltage's five points, calculation, D/A
// code, gain and offset; the voltage monitor signal; voltage programming from an external voltage
// (EXTV) or resistance (EXTI); the way to the protection's calibration. The monitor and
// external-programming members reach the instrument even while simulating (message 12 there).
#include "tavrolendc/itavrolendcchannelcalibrationoutputvoltage.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelCalibrationOutputVoltage_MEMBERS(M)                                                                \
    M(Calculate, (), (), Write("CAL%d:OUTP:VOLT:CALC").Pause())                                                              \
    M(SetPoint, (LONG Point, double Voltage), (Point, Voltage), Write("CAL%d:OUTP:VOLT:FIVEPOINT %d %.15lg").Range(1, 5).Pause()) \
    /* Value is traced, not sent */                                                                                          \
    M(VMON_FSC, (double Value), (Value), Write("CAL%d:OUTP:VOLT:MON:FSC").EvenSimulating())                                  \
    M(VMON_Offset, (double Value), (Value), Write("CAL%d:OUTP:VOLT:MON:OFFS").EvenSimulating())                              \
    M(SetPointQuery, (BSTR* val), (val), FormatQuery("CAL%d:OUTP:VOLT:FIVEPOINT?", "%$Bs").EvenSimulating())                 \
    M(put_DAC, (LONG val), (val), Write("CAL%d:OUTP:VOLT:DAC %d").Range(1, 65999).Pause())                                   \
    M(get_Gain, (double* val), (val), NumberQuery("CAL%d:OUTP:VOLT:GAIN?", "%lf"))                                           \
    M(put_Gain, (double val), (val), Write("CAL%d:OUTP:VOLT:GAIN %.15lg").Pause())                                           \
    M(get_Offset, (double* val), (val), NumberQuery("CAL%d:OUTP:VOLT:OFFS?", "%lf"))                                         \
    M(put_Offset, (double val), (val), Write("CAL%d:OUTP:VOLT:OFFS %.15lg").Pause())                                         \
    M(get_Protection, (ITavrolenDCChannelCalibrationOutputVoltageProtection** val), (val), SubInterface())                   \
    M(get_EXTI_FSC, (double* val), (val), FormatQuery("CAL%d:OUTP:VOLT:EXTI?", "%lf").EvenSimulating())                      \
    M(put_EXTI_FSC, (double val), (val), Write("CAL%d:OUTP:VOLT:EXTI %.15lg").EvenSimulating())                              \
    /* a node of its own beside EXTV:OFFS, so that it does not overwrite the output-voltage offset */                       \
    M(get_EXTI_Offset, (double* val), (val), FormatQuery("CAL%d:OUTP:VOLT:EXTI:OFFS?", "%lf").EvenSimulating())              \
    M(put_EXTI_Offset, (double val), (val), Write("CAL%d:OUTP:VOLT:EXTI:OFFS %.15lg").EvenSimulating())                      \
    M(get_EXTV_FSC, (double* val), (val), FormatQuery("CAL%d:OUTP:VOLT:EXTV?", "%lf").EvenSimulating())                      \
    M(put_EXTV_FSC, (double val), (val), Write("CAL%d:OUTP:VOLT:EXTV %.15lg").EvenSimulating())                              \
    M(get_EXTV_Offset, (double* val), (val), FormatQuery("CAL%d:OUTP:VOLT:EXTV:OFFS?", "%lf").EvenSimulating())              \
    M(put_EXTV_Offset, (double val), (val), Write("CAL%d:OUTP:VOLT:EXTV:OFFS %.15lg").EvenSimulating())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelCalibrationOutputVoltage
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
