/*
 * Covers a channel's voltage side: set value, triggered value, limit, ramps, analog programming
 * and the protection with its level, state and trip report. Much of the table runs parallel to the
 * one for current, with VOLT in place of CURR, so a change to a shared row usually concerns both.
 * The protection rows exist only here, and they are why this header needs the gates. The level
 * sits directly at VOLT:PROT, while the state and the trip report sit below it at STAT and TRIP.
 */
#pragma once
// ITavrolenDCChannelSourceVoltage. The ramp, external-programming and protection-enable setters
// write without a pause.
#include "tavrolendc/itavrolendcchannelsourcevoltage.h"
#include "dfw/core/dfwinterfacelayer.h"
#include "tavrolendcdriver/rows/modelgates.h"

// clang-format off
#define ITavrolenDCChannelSourceVoltage_MEMBERS(M)                                                                       \
    M(ClearTriggerMode, (), (), Write("SOUR%d:VOLT:TRIG:CLE").Pause())                                                   \
    M(RampAbort, (), (), Write("SOUR%d:VOLT:RAMP:ABOR").Pause())                                                         \
    /* pauses after its query, as a write does */                                                                        \
    M(QueryRamp, (LONG* val), (val), NumberQuery("SOUR%d:VOLT:RAMP:ALL?", "").Pause())                                   \
    M(ConfigureRamp, (double Amplitude, double Time), (Amplitude, Time), Write("SOUR%d:VOLT:RAMP %.15lg %.15lg"))        \
    M(ConfigureRampHTriggered, (double Amplitude, double Time), (Amplitude, Time),                                      \
      Write("SOUR%d:VOLT:RAMP:HTRIG %.15lg %.15lg"))                                                                     \
    M(ConfigureRampTriggered, (double Amplitude, double Time), (Amplitude, Time),                                       \
      Write("SOUR%d:VOLT:RAMP:TRIG %.15lg %.15lg"))                                                                      \
    /* the query of get_ProtectionEnabled without its gate, the number unconverted */                                   \
    M(ProtectionEnabledQuery, (LONG* val), (val), FormatQuery("SOUR%d:VOLT:PROT:STAT?", "%d"))                           \
    M(get_Amplitude, (double* val), (val), NumberQuery("SOUR%d:VOLT?", "%lf"))                                           \
    M(put_Amplitude, (double val), (val), Write("SOUR%d:VOLT %.15lg").Pause())                                           \
    M(get_TriggeredAmplitude, (double* val), (val), NumberQuery("SOUR%d:VOLT:TRIG?", "%lf"))                             \
    M(put_TriggeredAmplitude, (double val), (val), Write("SOUR%d:VOLT:TRIG %.15lg").Pause())                             \
    M(get_Limit, (double* val), (val), NumberQuery("SOUR%d:VOLT:LIM?", "%lf"))                                           \
    M(put_Limit, (double val), (val), Write("SOUR%d:VOLT:LIM %.15lg").Pause())                                           \
    M(get_ProtectionLevel, (double* val), (val), NumberQuery("SOUR%d:VOLT:PROT?", "%lf"))                                \
    M(put_ProtectionLevel, (double val), (val), Write("SOUR%d:VOLT:PROT %.15lg").Pause())                                \
    M(get_ProgramFSC, (double* val), (val), FormatQuery("SOUR%d:VOLT:PROG:FSC?", "%lf"))                                 \
    M(put_ProgramFSC, (double val), (val), Write("SOUR%d:VOLT:PROG:FSC %.15lg"))                                         \
    M(get_ProgramFSCR, (double* val), (val), FormatQuery("SOUR%d:VOLT:PROG:FSCR?", "%lf"))                               \
    M(put_ProgramFSCR, (double val), (val), Write("SOUR%d:VOLT:PROG:FSCR %.15lg"))                                       \
    M(get_ProgramVMON_FSC, (LONG* val), (val), FormatQuery("SOUR%d:VOLT:MON:FSC?", "%d"))                                \
    M(put_ProgramVMON_FSC, (LONG val), (val), Write("SOUR%d:VOLT:MON:FSC %d"))                                           \
    M(get_ProgramMode, (BSTR* val), (val), FormatQuery("SOUR%d:VOLT:PROG?", "%$Bs"))                                     \
    M(put_ProgramMode, (BSTR val), (val), Write("SOUR%d:VOLT:PROG %$Bs").TextRule())                                     \
    M(get_ConfigureRampQuery, (BSTR* val), (val), FormatQuery("SOUR%d:VOLT:RAMP?", "%$Bs"))                              \
    M(get_ConfigureRampHTriggeredQuery, (BSTR* val), (val), FormatQuery("SOUR%d:VOLT:RAMP:HTRIG?", "%$Bs"))              \
    M(get_ConfigureRampTriggeredQuery, (BSTR* val), (val), FormatQuery("SOUR%d:VOLT:RAMP:TRIG?", "%$Bs"))                \
    /* one setting shared with the current side */                                                                       \
    M(get_ProgramSource, (BSTR* val), (val), FormatQuery("SOUR%d:ANALOG:PROG:SOUR?", "%$Bs"))                            \
    M(put_ProgramSource, (BSTR val), (val), Write("SOUR%d:ANALOG:PROG:SOUR %$Bs").TextRule())                            \
    M(get_ProtectionTripped, (BSTR* val), (val), FormatQuery("SOUR%d:VOLT:PROT:TRIP?", "%$Bs"))                          \
    M(get_ProtectionEnabled, (VARIANT_BOOL* val), (val),                                                                 \
      FormatQuery("SOUR%d:VOLT:PROT:STAT?", "%{VARIANT_BOOL}s").Gate(kMultiOutputExclusionGate))                         \
    M(put_ProtectionEnabled, (VARIANT_BOOL val), (val),                                                                  \
      Write("SOUR%d:VOLT:PROT:STAT %{VARIANT_BOOL}s").Gate(kMultiOutputExclusionGate))
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelSourceVoltage
// ProtectionEnabledQuery and get_ProtectionEnabled send the same text but decode the reply
// differently. A reply of 1 reaches the caller of the first as the LONG 1, whereas true in a
// VARIANT_BOOL is -1, so results of the two must not be compared directly. The gate also stands on
// the VARIANT_BOOL pair alone. put_ProtectionLevel pauses but put_ProtectionEnabled does not. A
// level of 12.5 on channel 2 formats to SOUR2:VOLT:PROT 12.5. A row added at the end needs a
// backslash on the row before it, or the table stops there.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
