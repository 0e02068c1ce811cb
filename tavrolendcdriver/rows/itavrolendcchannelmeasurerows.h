/*
 * Lists a channel's current, voltage and power readings and the averaging counts behind two of
 * them, as rows that the include at the end works through.
 */
#pragma once
// ITavrolenDCChannelMeasure.
#include "tavrolendc/itavrolendcchannelmeasure.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelMeasure_MEMBERS(M)                                                                   \
    M(MeasureCurrent, (double* val), (val), NumberQuery("MEAS%d:CURR?", "%lf"))                                \
    M(MeasureVoltage, (double* val), (val), NumberQuery("MEAS%d:VOLT?", "%lf"))                                \
    M(MeasurePower, (double* val), (val), FormatQuery("MEAS%d:POW?", "%lf"))                                   \
    M(get_CurrentAverageCount, (LONG* val), (val), NumberQuery("MEAS%d:CURR:AVE?", "%d").Sim(1))               \
    M(put_CurrentAverageCount, (LONG val), (val), Write("MEAS%d:CURR:AVE %d").Range(1, 5).Pause())             \
    M(get_VoltageAverageCount, (LONG* val), (val), NumberQuery("MEAS%d:VOLT:AVE?", "%d").Sim(1))               \
    M(put_VoltageAverageCount, (LONG val), (val), Write("MEAS%d:VOLT:AVE %d").Range(1, 5).Pause())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelMeasure
// Both averaging setters accept 1 to 5, and the simulated count of 1 lies inside that range, so a
// value read while simulating can be written back. Setting 3 on channel 2 formats to
// MEAS2:CURR:AVE 3.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
