/*
 * Covers a channel's current side: the immediate and triggered set value, the limit, three kinds
 * of ramp, and programming from an analog source. The ramp rows send amplitude and time in one
 * message and differ only in the node they address: RAMP alone, RAMP:HTRIG or RAMP:TRIG. Each has
 * a getter that returns the reply undivided, as text. TriggeredAmplitude is held at its own node,
 * CURR:TRIG, so setting it does not go through the command that put_Amplitude uses, and
 * ClearTriggerMode works below that same node.
 */
#pragma once
// ITavrolenDCChannelSourceCurrent. The ramp and external-programming setters write without a pause.
#include "tavrolendc/itavrolendcchannelsourcecurrent.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelSourceCurrent_MEMBERS(M)                                                                       \
    M(ClearTriggerMode, (), (), Write("SOUR%d:CURR:TRIG:CLE").Pause())                                                   \
    M(RampAbort, (), (), Write("SOUR%d:CURR:RAMP:ABOR").Pause())                                                         \
    /* pauses after its query, as a write does */                                                                        \
    M(QueryRamp, (LONG* val), (val), NumberQuery("SOUR%d:CURR:RAMP:ALL?", "").Pause())                                   \
    M(RegulationMode, (LONG* val), (val), FormatQuery("SOUR%d:CURR:MODE?", "%d"))                                        \
    M(ConfigureRampHTriggered, (double Amplitude, double Time), (Amplitude, Time),                                      \
      Write("SOUR%d:CURR:RAMP:HTRIG %.15lg %.15lg"))                                                                     \
    M(ConfigureRampTriggered, (double Amplitude, double Time), (Amplitude, Time),                                       \
      Write("SOUR%d:CURR:RAMP:TRIG %.15lg %.15lg"))                                                                      \
    M(ConfigureRamp, (double Amplitude, double Time), (Amplitude, Time), Write("SOUR%d:CURR:RAMP %.15lg %.15lg"))        \
    M(get_Amplitude, (double* val), (val), NumberQuery("SOUR%d:CURR?", "%lf"))                                           \
    M(put_Amplitude, (double val), (val), Write("SOUR%d:CURR %.15lg").Pause())                                           \
    M(get_TriggeredAmplitude, (double* val), (val), NumberQuery("SOUR%d:CURR:TRIG?", "%lf"))                             \
    M(put_TriggeredAmplitude, (double val), (val), Write("SOUR%d:CURR:TRIG %.15lg").Pause())                             \
    M(get_Limit, (double* val), (val), NumberQuery("SOUR%d:CURR:LIM?", "%lf"))                                           \
    M(put_Limit, (double val), (val), Write("SOUR%d:CURR:LIM %.15lg").Pause())                                           \
    M(get_ProgramMode, (BSTR* val), (val), FormatQuery("SOUR%d:CURR:PROG?", "%$Bs"))                                     \
    M(put_ProgramMode, (BSTR val), (val), Write("SOUR%d:CURR:PROG %$Bs").TextRule())                                     \
    M(get_ProgramFSC, (double* val), (val), FormatQuery("SOUR%d:CURR:PROG:FSC?", "%lf"))                                 \
    M(put_ProgramFSC, (double val), (val), Write("SOUR%d:CURR:PROG:FSC %.15lg"))                                         \
    M(get_ProgramFSCR, (double* val), (val), FormatQuery("SOUR%d:CURR:PROG:FSCR?", "%lf"))                               \
    M(put_ProgramFSCR, (double val), (val), Write("SOUR%d:CURR:PROG:FSCR %.15lg"))                                       \
    M(get_ConfigureRampQuery, (BSTR* val), (val), FormatQuery("SOUR%d:CURR:RAMP?", "%$Bs"))                              \
    M(get_ConfigureRampHTriggeredQuery, (BSTR* val), (val), FormatQuery("SOUR%d:CURR:RAMP:HTRIG?", "%$Bs"))              \
    M(get_ConfigureRampTriggeredQuery, (BSTR* val), (val), FormatQuery("SOUR%d:CURR:RAMP:TRIG?", "%$Bs"))                \
    /* one setting shared with the voltage side */                                                                       \
    M(get_ProgramSource, (BSTR* val), (val), FormatQuery("SOUR%d:ANALOG:PROG:SOUR?", "%$Bs"))                            \
    M(put_ProgramSource, (BSTR val), (val), Write("SOUR%d:ANALOG:PROG:SOUR %$Bs").TextRule())                            \
    M(get_ProgramIMON_FSC, (LONG* val), (val), FormatQuery("SOUR%d:CURR:MON:FSC?", "%d"))                                \
    M(put_ProgramIMON_FSC, (LONG val), (val), Write("SOUR%d:CURR:MON:FSC %d"))
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelSourceCurrent
// ConfigureRamp(10, 2.5) on channel 1 formats to SOUR1:CURR:RAMP 10 2.5, with a blank between the
// values where the program table uses commas. The full-scale rows differ in type: ProgramFSC and
// ProgramFSCR are doubles, read with %lf and written with up to 15 significant digits, but
// ProgramIMON_FSC is a LONG with %d, so it takes whole numbers only. Placeholder and parameter
// type have to be changed together. ProgramSource has no CURR in its path, so a value written here
// is also what the voltage interface reads back.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
