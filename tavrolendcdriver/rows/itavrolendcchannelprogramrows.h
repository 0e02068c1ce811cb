/*
 * Builds, runs, names, saves and deletes a channel's program of numbered steps. Each Define row
 * writes one step: the step number, a keyword, then that keyword's values separated by commas.
 * Execute runs the program, whereas ExecuteVIMode, the two ramp variants and ExecutePowerMode
 * carry their values in the message itself and take no step number. Of those four only the ramps
 * take a Time. QueryDefine reads one step back as text, so its argument list holds both an input,
 * the step, and the output.
 */
#pragma once
// ITavrolenDCChannelProgram. Every write pauses but DeleteSelected; no query pauses.
#include "tavrolendc/itavrolendcchannelprogram.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannelProgram_MEMBERS(M)                                                                              \
    M(Execute, (), (), Write("PROG%d:EXEC").Pause())                                                                      \
    M(DefineVIMode, (SHORT Step, double Voltage, double Current, double OVP, double Time),                               \
      (Step, Voltage, Current, OVP, Time), Write("PROG%d:DEF %hd,VIMODE,%.15lg,%.15lg,%.15lg,%.15lg").Pause())            \
    M(DefineRampVoltage, (SHORT Step, double VoltageInitial, double VoltageFinal, double Current, double OVP, double Time), \
      (Step, VoltageInitial, VoltageFinal, Current, OVP, Time),                                                           \
      Write("PROG%d:DEF %hd,RAMPTOV,%.15lg,%.15lg,%.15lg,%.15lg,%.15lg").Pause())                                         \
    M(DefineRampCurrent, (SHORT Step, double Voltage, double CurrentInitial, double CurrentFinal, double OVP, double Time), \
      (Step, Voltage, CurrentInitial, CurrentFinal, OVP, Time),                                                           \
      Write("PROG%d:DEF %hd,RAMPTOC,%.15lg,%.15lg,%.15lg,%.15lg,%.15lg").Pause())                                         \
    M(DefinePowerMode, (SHORT Step, double Power, double Voltage, double Current, double OVP, double Time),              \
      (Step, Power, Voltage, Current, OVP, Time),                                                                         \
      Write("PROG%d:DEF %hd,POWERSETTINGS,%.15lg,%.15lg,%.15lg,%.15lg,%.15lg").Pause())                                   \
    M(DefineRepeat, (SHORT Step), (Step), Write("PROG%d:DEF %hd,REPEAT").Pause())                                         \
    /* a blank after the comma, the name in double quotes */                                                              \
    M(DefineSubCall, (SHORT Step, BSTR SequenceName), (Step, SequenceName),                                               \
      Write("PROG%d:DEF %hd,SUBCALL, \"%$Bs\"").TextRule().Pause())                                                       \
    /* String is the step number */                                                                                       \
    M(DefineReturn, (SHORT String), (String), Write("PROG%d:DEF %hd,RETURN").Pause())                                     \
    M(DefineLoop, (SHORT Step, SHORT Count), (Step, Count), Write("PROG%d:DEF %hd,LOOP,%hd").Pause())                     \
    M(DefineNext, (SHORT Step), (Step), Write("PROG%d:DEF %hd,NEXT").Pause())                                             \
    M(DefineStop, (SHORT Step), (Step), Write("PROG%d:DEF %hd,STOP").Pause())                                             \
    /* a blank after the comma, the name without quotes */                                                                \
    M(DefineGoto, (SHORT Step, BSTR SequenceName), (Step, SequenceName),                                                  \
      Write("PROG%d:DEF %hd,GOTO, %$Bs").TextRule().Pause())                                                              \
    M(DefinePause, (SHORT Step), (Step), Write("PROG%d:DEF %hd,PAUSE").Pause())                                           \
    M(DefineNoOperation, (SHORT Step), (Step), Write("PROG%d:DEF %hd,NOP").Pause())                                       \
    M(QueryDefine, (SHORT Step, BSTR* val), (Step, val), FormatQuery("PROG%d:DEF? %hd", "%$Bs"))                          \
    M(DeleteAll, (), (), Write("PROG%d:DEL:ALL").Pause())                                                                 \
    M(MemoryAllocate, (), (), Write("PROG%d:MALL DEFAULT").Pause())                                                       \
    M(NameChannel, (BSTR Name, SHORT Channel), (Name, Channel), Write("PROG%d:NAME %$Bs,%hd").TextRule().Pause())         \
    M(SaveSelected, (), (), Write("PROG%d:SAV:SEL").Pause())                                                              \
    M(SaveAll, (), (), Write("PROG%d:SAV:ALL").Pause())                                                                   \
    M(ExecuteVIMode, (double Voltage, double Current, double OVP), (Voltage, Current, OVP),                               \
      Write("PROG%d:EXEC VIMODE,%.15lg,%.15lg,%.15lg").Pause())                                                           \
    M(ExecuteVoltageRamp, (double VoltageInitial, double VoltageFinal, double Current, double OVP, double Time),          \
      (VoltageInitial, VoltageFinal, Current, OVP, Time), Write("PROG%d:EXEC RAMPTOV,%.15lg,%.15lg,%.15lg,%.15lg,%.15lg").Pause()) \
    M(ExecuteCurrentRamp, (double Voltage, double CurrentInitial, double CurrentFinal, double OVP, double Time),          \
      (Voltage, CurrentInitial, CurrentFinal, OVP, Time), Write("PROG%d:EXEC RAMPTOC,%.15lg,%.15lg,%.15lg,%.15lg,%.15lg").Pause()) \
    M(ExecutePowerMode, (double Power, double Voltage, double Current, double OVP), (Power, Voltage, Current, OVP),      \
      Write("PROG%d:EXEC POWERSETTINGS,%.15lg,%.15lg,%.15lg,%.15lg").Pause())                                             \
    M(StateOuery, (BSTR* val), (val), FormatQuery("PROG%d:STATE?", "%$Bs"))                                               \
    /* the one write without a pause */                                                                                   \
    M(DeleteSelected, (), (), Write("PROG%d:DEL:SEL"))                                                                    \
    M(get_Arm, (VARIANT_BOOL* val), (val), EnumQuery("PROG%d:ARM?", "%{VARIANT_BOOL}s").Sim(VARIANT_TRUE))                \
    M(put_Arm, (VARIANT_BOOL val), (val), Write("PROG%d:ARM %{VARIANT_BOOL}s").Pause())                                   \
    M(get_Catalog, (BSTR* val), (val), StringQuery("PROG%d:CAT?", "%$Bs"))                                                \
    /* the same query whatever the channel */                                                                             \
    M(get_Name, (BSTR* val), (val), StringQuery("PROG:NAME?", "%$Bs").Instrument())                                       \
    M(put_Name, (BSTR val), (val), Write("PROG%d:NAME %$BQs").TextRule().Pause())                                         \
    M(put_State, (BSTR val), (val), Write("PROG%d:STATE %$Bs").TextRule().Pause())                                        \
    M(get_Initializing, (LONG* val), (val), FormatQuery("PROG%d:INIT?", "%d"))
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelProgram
// Argument order must follow the placeholders, because the values are nearly all doubles and a
// swap still compiles. DefineRampVoltage puts the ramp's start and end first; DefineRampCurrent
// puts them after the fixed voltage. DefineVIMode(1, 5, 2, 6, 0.5) on channel 1 formats to
// PROG1:DEF 1,VIMODE,5,2,6,0.5. NameChannel has two channel numbers, the scope's after PROG and
// its own parameter last. get_Name has no placeholder, so Instrument() keeps the channel out.
// Notes between rows need the block form: a line comment ending in a backslash would swallow the
// next row.
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
