#pragma once
// The members shared by the two measurement calibration interfaces, which differ only in the
// command word of the path ("CURR" or "VOLT") and the name of SetPoint's value.
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define TAVROLENDC_CALIBRATION_MEASURE_MEMBERS(M, WORD, Value)                                                        \
    M(Calculate, (), (), Write("CAL%d:MEAS:" WORD ":CALC").Pause())                                                  \
    M(SetPoint, (LONG Point, double Value), (Point, Value), Write("CAL%d:MEAS:" WORD ":POIN %d %.15lg").Range(1, 5).Pause()) \
    M(get_ADC, (LONG* val), (val), NumberQuery("CAL%d:MEAS:" WORD ":ADC?", "%d"))                                    \
    M(get_Gain, (double* val), (val), NumberQuery("CAL%d:MEAS:" WORD ":GAIN?", "%lf"))                               \
    M(put_Gain, (double val), (val), Write("CAL%d:MEAS:" WORD ":GAIN %.15lg").Pause())                               \
    M(get_Offset, (double* val), (val), NumberQuery("CAL%d:MEAS:" WORD ":OFFS?", "%lf"))                             \
    M(put_Offset, (double val), (val), Write("CAL%d:MEAS:" WORD ":OFFS %.15lg").Pause())
// clang-format on
