/*
 * Describes one channel's protection status as macro rows that the included layer file turns into
 * members. The getters are number queries, while Preset and the two setters are writes followed by
 * Pause().
 */
#pragma once
// ITavrolenDCChannelStatus.
#include "tavrolendc/itavrolendcchannelstatus.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelStatus_MEMBERS(M)                                                     \
    M(Preset, (), (), Write("STAT%d:PRES").Pause())                                             \
    M(get_ProtectionCondition, (BYTE* val), (val), NumberQuery("STAT%d:PROT:COND?", "%bd"))     \
    M(get_ProtectionEvent, (BYTE* val), (val), NumberQuery("STAT%d:PROT:EVEN?", "%bd"))         \
    M(get_ProtectionEnable, (BYTE* val), (val), NumberQuery("STAT%d:PROT:ENAB?", "%bd"))        \
    M(put_ProtectionEnable, (BYTE val), (val), Write("STAT%d:PROT:ENAB %bd").Pause())           \
    M(get_ProtectionSelect, (BYTE* val), (val), NumberQuery("STAT%d:PROT:SELE?", "%bd"))        \
    M(put_ProtectionSelect, (BYTE val), (val), Write("STAT%d:PROT:SELE %bd").Pause())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelStatus
// Channel scope supplies the first %d in each header. With channel 2 and val 1,
// put_ProtectionEnable reads STAT2:PROT:ENAB 1, the %bd taking the byte.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
