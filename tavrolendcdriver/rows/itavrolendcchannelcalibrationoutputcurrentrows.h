#pragma once
// ITavrolenDCChannelCalibrationOutputCurrent: the output current's five points, calculation, D/A
// code, gain and offset; the current monitor signal; current programming from an external voltage
// (EXTV) or resistance (EXTI). The monitor and external-programming members reach the instrument
// even while simulating, where no session is open (message 12).
#include "tavrolendc/itavrolendcchannelcalibrationoutputcurrent.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelCalibrationOutputCurrent_MEMBERS(M)                                                                \
    M(Calculate, (), (), Write("CAL%d:OUTP:CURR:CALC").Pause())                                                              \
    M(SetPoint, (LONG Point, double Current), (Point, Current), Write("CAL%d:OUTP:CURR:FIVEPOINT %d %.15lg").Range(1, 5).Pause()) \
    /* Value is traced, not sent */                                                                                          \
    M(IMON_FSC, (double Value), (Value), Write("CAL%d:OUTP:CURR:MON:FSC").EvenSimulating())                                  \
    M(IMON_Offset, (double Value), (Value), Write("CAL%d:OUTP:CURR:MON:OFFS").EvenSimulating())                              \
    M(SetPointQuery, (BSTR* val), (val), FormatQuery("CAL%d:OUTP:CURR:FIVEPOINT?", "%$Bs").EvenSimulating())                 \
    M(put_DAC, (LONG val), (val), Write("CAL%d:OUTP:CURR:DAC %d").Range(1, 65999).Pause())                                   \
    M(get_Gain, (double* val), (val), NumberQuery("CAL%d:OUTP:CURR:GAIN?", "%lf"))                                           \
    M(put_Gain, (double val), (val), Write("CAL%d:OUTP:CURR:GAIN %.15lg").Pause())                                           \
    M(get_Offset, (double* val), (val), NumberQuery("CAL%d:OUTP:CURR:OFFS?", "%lf"))                                         \
    M(put_Offset, (double val), (val), Write("CAL%d:OUTP:CURR:OFFS %.15lg").Pause())                                         \
    M(get_EXTV_FSC, (double* val), (val), FormatQuery("CAL%d:OUTP:CURR:EXTV?", "%lf").EvenSimulating())                      \
    M(put_EXTV_FSC, (double val), (val), Write("CAL%d:OUTP:CURR:EXTV %.15lg").EvenSimulating())                              \
    M(get_EXTI_FSC, (double* val), (val), FormatQuery("CAL%d:OUTP:CURR:EXTI?", "%lf").EvenSimulating())                      \
    M(put_EXTI_FSC, (double val), (val), Write("CAL%d:OUTP:CURR:EXTI %.15lg").EvenSimulating())                              \
    /* a node of its own beside EXTV:OFFS, so that it does not overwrite the output-current offset */                       \
    M(get_EXTI_Offset, (double* val), (val), FormatQuery("CAL%d:OUTP:CURR:EXTI:OFFS?", "%lf").EvenSimulating())              \
    M(put_EXTI_Offset, (double val), (val), Write("CAL%d:OUTP:CURR:EXTI:OFFS %.15lg").EvenSimulating())                      \
    M(get_EXTV_Offset, (double* val), (val), FormatQuery("CAL%d:OUTP:CURR:EXTV:OFFS?", "%lf").EvenSimulating())              \
    M(put_EXTV_Offset, (double val), (val), Write("CAL%d:OUTP:CURR:EXTV:OFFS %.15lg").EvenSimulating())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelCalibrationOutputCurrent
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
