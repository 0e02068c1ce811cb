/*
 * Writes the calibration dates as three separate numbers in the order month, day, year, but reads
 * each back as one string. The numbers are doubles printed with %.15lg, so 6.0 goes out as 6,
 * while a fraction would be sent as it is; no row sets a range for them. The date writes pause
 * afterwards and the power-on write does not. The power-on state is set as a boolean but returned
 * as the instrument's text.
 */
#pragma once
// ITavrolenDCChannelCalibrationModel: calibration dates, and the power-on output state, which reaches
// the instrument even while simulating (message 12 there).
#include "tavrolendc/itavrolendcchannelcalibrationmodel.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelCalibrationModel_MEMBERS(M)                                                                        \
    M(ConfigureLastCalDate, (double Month, double Day, double Year), (Month, Day, Year),                                     \
      Write("CAL%d:MODEL:LASTCALDATE %.15lg %.15lg %.15lg").Pause())                                                        \
    M(ConfigureNextCalDate, (double Month, double Day, double Year), (Month, Day, Year),                                     \
      Write("CAL%d:MODEL:NEXTCALDATE %.15lg %.15lg %.15lg").Pause())                                                        \
    M(QueryNextCalDate, (BSTR* val), (val), StringQuery("CAL%d:MODEL:NEXTCALDATE?", ""))                                     \
    M(QueryLastCalDate, (BSTR* val), (val), StringQuery("CAL%d:MODEL:LASTCALDATE?", ""))                                     \
    M(InitialOutputStateQuery, (BSTR* val), (val), FormatQuery("CAL%d:MOD:POWERON?", "%$Bs").EvenSimulating())               \
    M(put_InitialOutputState, (VARIANT_BOOL val), (val), Write("CAL%d:MOD:POWERON %{VARIANT_BOOL}s").EvenSimulating())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelCalibrationModel
// Supplies the channel number for the leading %d, ahead of the month, day and year.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
