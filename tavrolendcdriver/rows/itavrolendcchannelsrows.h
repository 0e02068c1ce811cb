/*
 * Lists the channel collection's members as macro rows, each giving a member's name, parameters,
 * arguments and command description. The rows are HandWritten and carry no command text.
 */
#pragma once
// ITavrolenDCChannels: the driver-specific collection of the output channels.
#include "tavrolendc/itavrolendcchannels.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCChannels_MEMBERS(M)                                                       \
    M(get_Count, (LONG* val), (val), HandWritten())                                          \
    M(get_Item, (BSTR Name, ITavrolenDCChannel** val), (Name, val), HandWritten())           \
    M(get_Name, (LONG Index, BSTR* val), (Index, val), HandWritten())
// clang-format on

#define TDC_INTERFACE ITavrolenDCChannels
// Instrument scope, since the collection belongs to no single channel.
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
