/*
 * Describes the instrument-wide system object as macro rows of two kinds. Version, baud rate,
 * upgrade and clear are plain command texts, whereas raw reads and writes, the serial poll, the
 * session and the time-out are HandWritten, because they are not one formatted command. The
 * network settings are reached through a sub-interface of their own.
 */
#pragma once
// ITavrolenDCSystem: instrument-wide system operations, the connection's time-out and direct I/O.
#include "tavrolendc/itavrolendcsystem.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCSystem_MEMBERS(M)                                                                      \
    /* the registers are in-out; the reply is read as text and parsed by the member */                   \
    M(QueryFault, (unsigned char* Register1, unsigned char* Register2, unsigned char* Register3,           \
                   unsigned char* Register4), (Register1, Register2, Register3, Register4),                \
      HandWritten("SYST:FAUL?", "").InOut())                                                              \
    M(SlaveUpgrade, (), (), Write("SYST:UPGRADE").Pause())                                                \
    M(ClearAll, (), (), Write("*CLS").Pause())                                                            \
    M(ReadBytes, (SAFEARRAY** val), (val), HandWritten())                                                 \
    M(ReadString, (BSTR* val), (val), HandWritten())                                                      \
    M(WriteBytes, (SAFEARRAY** Buffer, LONGLONG* val), (Buffer, val), HandWritten().ArrayIn())            \
    M(WriteString, (BSTR Data), (Data), HandWritten())                                                    \
    M(get_Version, (BSTR* val), (val), StringQuery("SYST:VER?", "%$Bs").SimText("1995.0"))               \
    M(get_SerialPoll, (LONG* val), (val), HandWritten())                                                  \
    M(get_Net, (ITavrolenDCSystemNet** val), (val), SubInterface())                                       \
    M(get_SlaveBAUDRate, (LONG* val), (val), NumberQuery("SYST0:SLAVEBAUD?", "%d"))                       \
    M(put_SlaveBAUDRate, (LONG val), (val), Write("SYST0:SLAVEBAUD %d").Pause())                          \
    /* answered from the state cache while simulating; E_NOTIMPL with an instrument */                   \
    M(get_Session, (LONG* val), (val), HandWritten().Cached(0))                                           \
    M(put_Session, (LONG val), (val), HandWritten().Cached(0))                                            \
    M(get_IOTimeout, (LONG* val), (val), HandWritten())                                                   \
    M(put_IOTimeout, (LONG val), (val), HandWritten())
// clang-format on

#define TDC_INTERFACE ITavrolenDCSystem
// With instrument scope, *CLS in ClearAll needs no Instrument() modifier, unlike the same command
// in the channel's system rows. The 0 in SYST0:SLAVEBAUD is literal text and not a channel slot,
// so 9600 goes out as SYST0:SLAVEBAUD 9600.
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
