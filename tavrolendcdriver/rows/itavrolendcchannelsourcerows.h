/*
 * Groups a channel's source side: two read-only status flags, the power setting with its limit and
 * maximum, and the ways to the current and voltage interfaces, where the set values and ramps are.
 */
#pragma once
// ITavrolenDCChannelSource.
#include "tavrolendc/itavrolendcchannelsource.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelSource_MEMBERS(M)                                                      \
    M(get_Online, (VARIANT_BOOL* val), (val), EnumQuery("SOUR%d:ONL?", "%{VARIANT_BOOL}s"))      \
    M(get_Timeout, (VARIANT_BOOL* val), (val), EnumQuery("SOUR%d:TIM?", "%{VARIANT_BOOL}s"))     \
    M(get_Current, (ITavrolenDCChannelSourceCurrent** val), (val), SubInterface())               \
    M(get_Voltage, (ITavrolenDCChannelSourceVoltage** val), (val), SubInterface())               \
    M(get_Power, (LONG* val), (val), NumberQuery("SOUR%d:POW?", "%d"))                           \
    M(put_Power, (LONG val), (val), Write("SOUR%d:POW %d").Pause())                              \
    M(get_PowerLimit, (LONG* val), (val), FormatQuery("SOUR%d:POW:LIM?", "%d"))                  \
    M(put_PowerLimit, (LONG val), (val), Write("SOUR%d:POW:LIM %d"))                             \
    /* while simulating the body answers 0 before any command is formatted */                    \
    M(get_PowerMAX, (LONG* val), (val), FormatQuery("SOUR%d:POW:MAX?", "%d").SimByBody())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelSource
// The power values are LONG with %d, so fractions cannot be passed: 500 on channel 1 formats to
// SOUR1:POW 500. put_Power pauses and put_PowerLimit does not, so the two writes differ in timing.
// PowerMAX has a getter only.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
