/*
 * Sets up the delays between outputs, chooses which channels take part, names a reference channel
 * and switches the function on or off. The settings for three channels travel in a single message,
 * in parameter order, and the matching queries hand back the whole reply as text. A row's gate
 * belongs to that row alone, so a new row needs its own.
 */
#pragma once
// ITavrolenDCChannelOuputDelay: instrument-wide commands, the same through every channel, for the
// multi-output models. Only put_OutputState pauses.
#include "tavrolendc/itavrolendcchannelouputdelay.h"
#include "dfw/core/dfwinterfacelayer.h"
#include "tavrolendcdriver/models/enums.h"
#include "tavrolendcdriver/rows/modelgates.h"

// clang-format off
#define ITavrolenDCChannelOuputDelay_MEMBERS(M)                                                                           \
    M(Delay, (LONG Channel1Delay, LONG Channel2Delay, LONG Channel3Delay), (Channel1Delay, Channel2Delay, Channel3Delay), \
      Write("SYST:PROGDELAY:DELAY %d,%d,%d").Gate(kMultiOutputGate))                                                      \
    M(DelayQuery, (BSTR* val), (val), FormatQuery("SYST:PROGDELAY:DELAY?", "%$Bs").Gate(kMultiOutputGate))                \
    M(EnableChannels, (LONG Argument1, LONG Argument2, LONG Argument3), (Argument1, Argument2, Argument3),                \
      Write("SYST:PROGDELAY:ENAB %.1d %.1d %.1d").Gate(kMultiOutputGate))                                                 \
    M(EnableChannelQuery, (BSTR* val), (val), FormatQuery("SYST:PROGDELAY:ENAB?", "%$Bs").Gate(kMultiOutputGate))         \
    M(DisableChannel, (), (), Write("SYST:PROGDELAY:DISABLE").Gate(kMultiOutputGate))                                     \
    /* no gate; the pushed text is not sent: the implementation builds its own command */                                 \
    M(ReferenceChannel, (TavrolenDCReferenceChannelEnum RefChannel), (RefChannel), HandWritten("SYST:PROGDELAY:REF"))     \
    M(get_OutputState, (VARIANT_BOOL* val), (val),                                                                        \
      FormatQuery("SYST:PROGDELAY:OUTP:STAT?", "%{VARIANT_BOOL}s").Gate(kMultiOutputGate).Sim(VARIANT_TRUE))              \
    M(put_OutputState, (VARIANT_BOOL val), (val),                                                                         \
      Write("SYST:PROGDELAY:OUTP:STAT %{VARIANT_BOOL}s").Gate(kMultiOutputGate).Pause())                                  \
    M(get_ReferenceChannelQuery, (LONG* val), (val), FormatQuery("SYST:PROGDELAY:REF?", "%d").Gate(kMultiOutputGate))
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannelOuputDelay
// Instrument scope fits these texts because no placeholder stands for a channel: Delay(10, 20, 30)
// formats to SYST:PROGDELAY:DELAY 10,20,30. Under channel scope an extra number would come first
// and push the three values out of place. Delay separates its values with commas but
// EnableChannels uses blanks, so 1, 0, 1 becomes SYST:PROGDELAY:ENAB 1 0 1.
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
