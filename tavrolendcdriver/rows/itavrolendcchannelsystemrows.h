/*
 * Maps a channel's system object onto the IEEE 488.2 common commands and the SCPI error query.
 * Most of the rows act on the whole instrument although the object belongs to a channel, so they
 * override the scope set below. The enable registers are read and written as plain decimal
 * numbers, and each write ends with Pause().
 */
#pragma once
// ITavrolenDCChannelSystem. Only Wait and ChannelIdentification carry the channel number. The error
// query and the channel identification return the whole reply line: their texts hold blanks.
#include "tavrolendc/itavrolendcchannelsystem.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelSystem_MEMBERS(M)                                                                         \
    M(Reset, (), (), Write("*RST").Instrument().Pause())                                                            \
    M(Clear, (), (), Write("*CLS").Instrument().Pause())                                                            \
    M(Wait, (), (), Write("*WAI%d").Pause())                                                                        \
    M(SelfTest, (LONG* val), (val), NumberQuery("*TST?", "").Instrument())                                          \
    M(ErrorQuery, (BSTR* val), (val), FormatQuery("SYST:ERR?", "%$Bt").Instrument())                                \
    M(get_ServiceRequestEnableRegister, (LONG* val), (val), NumberQuery("*SRE?", "%d").Instrument())                \
    M(put_ServiceRequestEnableRegister, (LONG val), (val), Write("*SRE %d").Instrument().Pause())                    \
    M(get_StandardEventEnableRegister, (LONG* val), (val), NumberQuery("*ESE?", "%d").Instrument())                 \
    M(put_StandardEventEnableRegister, (LONG val), (val), Write("*ESE %d").Instrument().Pause())                    \
    M(get_DeviceIdentification, (BSTR* val), (val), StringQuery("*IDN?", "%$Bs").Instrument())                      \
    M(get_StandardEventRegister, (LONG* val), (val), NumberQuery("*ESR?", "%d").Instrument())                       \
    M(get_StatusByte, (LONG* val), (val), NumberQuery("*STB?", "%d").Instrument())                                  \
    M(get_ChannelIdentification, (BSTR* val), (val), FormatQuery("*IDN%d?", "%$Bt"))
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelSystem
// This is the default scope, and a row without Instrument() has a %d for the channel in its text:
// *IDN%d? becomes *IDN2? on channel 2. In *SRE %d the only conversion is the register value, so
// that row needs Instrument(). Change the modifier and the command text together, or conversions
// and arguments no longer match.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
