/*
 * Maps a channel's output settings to commands under OUTP plus the channel number: relay,
 * polarity, protection, sensing, on/off state and remote inhibit. Switches and enumerations are
 * converted between their typed value and the instrument's text by the type name in braces, which
 * has to match the parameter's type. Getter and setter of a pair share one command node, the
 * getter adding a question mark. The setters pause after writing, except put_SenseEnable and
 * put_RemoteInhibit.
 */
#pragma once
// ITavrolenDCChannelOutput.
#include "tavrolendc/itavrolendcchanneloutput.h"
#include "dfw/core/dfwinterfacelayer.h"
#include "tavrolendcdriver/models/enums.h"
#include "tavrolendcdriver/rows/modelgates.h"

// clang-format off
#define ITavrolenDCChannelOutput_MEMBERS(M)                                                                                          \
    M(get_IsolationRelayEnabled, (VARIANT_BOOL* val), (val), EnumQuery("OUTP%d:ISOL?", "%{VARIANT_BOOL}s"))                          \
    M(put_IsolationRelayEnabled, (VARIANT_BOOL val), (val), Write("OUTP%d:ISOL %{VARIANT_BOOL}s").Pause())                           \
    M(get_Polarity, (TavrolenDCPolarityEnum* val), (val),                                                                            \
      EnumQuery("OUTP%d:POL?", "%{TavrolenDCPolarityEnum}s").Sim(TavrolenDCPolarityNormal))                                          \
    M(put_Polarity, (TavrolenDCPolarityEnum val), (val), Write("OUTP%d:POL %{TavrolenDCPolarityEnum}s").Pause())                     \
    M(get_ProtectionFoldbackMode, (TavrolenDCFoldbackModeEnum* val), (val),                                                          \
      EnumQuery("OUTP%d:PROT:FOLD?", "%{TavrolenDCFoldbackModeEnum}s"))                                                              \
    M(put_ProtectionFoldbackMode, (TavrolenDCFoldbackModeEnum val), (val),                                                           \
      Write("OUTP%d:PROT:FOLD %{TavrolenDCFoldbackModeEnum}s").Pause())                                                              \
    M(get_ProtectionTimeDelay, (double* val), (val), NumberQuery("OUTP%d:PROT:DEL?", "%lf"))                                         \
    M(put_ProtectionTimeDelay, (double val), (val), Write("OUTP%d:PROT:DEL %.15lg").Pause())                                         \
    M(get_SenseEnabled, (VARIANT_BOOL* val), (val), EnumQuery("OUTP%d:SENS?", "%{VARIANT_BOOL}s").Gate(kMultiOutputExclusionGate))   \
    M(put_SenseEnabled, (VARIANT_BOOL val), (val),                                                                                   \
      Write("OUTP%d:SENS %{VARIANT_BOOL}s").Gate(kMultiOutputExclusionGate).Pause())                                                 \
    M(get_OutputEnabled, (VARIANT_BOOL* val), (val), EnumQuery("OUTP%d:STAT?", "%{VARIANT_BOOL}s").Sim(VARIANT_TRUE))                \
    M(put_OutputEnabled, (VARIANT_BOOL val), (val), Write("OUTP%d:STAT %{VARIANT_BOOL}s").Pause())                                   \
    M(get_Tripped, (BSTR* val), (val), FormatQuery("OUTP%d:TRIP?", "%$Bs"))                                                          \
    M(get_SenseEnable, (BSTR* val), (val), FormatQuery("OUTP%d:SENS?", "%$Bs").Gate(kMultiOutputGate))                               \
    M(put_SenseEnable, (BSTR val), (val), Write("OUTP%d:SENS %$Bs").Gate(kMultiOutputGate).TextRule())                               \
    /* answered from the state cache while simulating */                                                                             \
    M(get_RemoteInhibit, (VARIANT_BOOL* val), (val), FormatQuery("OUTP%d:REM:INHIBIT?", "%{VARIANT_BOOL}s").Cached(VARIANT_TRUE))    \
    M(put_RemoteInhibit, (VARIANT_BOOL val), (val), Write("OUTP%d:REM:INHIBIT %{VARIANT_BOOL}s").Cached(VARIANT_TRUE))
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelOutput
// SenseEnabled and SenseEnable talk to the same OUTP%d:SENS node but are not interchangeable: the
// first uses VARIANT_BOOL behind kMultiOutputExclusionGate, the second passes text behind
// kMultiOutputGate. A change to the command has to be made in both pairs. Polarity and
// OutputEnabled name a constant as their simulated answer, while both RemoteInhibit rows name the
// same cache default, which must stay equal so that getter and setter agree. A delay of 0.25 on
// channel 1 formats to OUTP1:PROT:DEL 0.25.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
