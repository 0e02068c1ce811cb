/*
 * Gives the network settings as macro rows, nearly all of them plain command texts with a
 * conversion for the value. Several settings can be reached in two ways: a Configure or Query
 * method and a put or get property that send the same command. A change to one command text
 * therefore has to be made in both rows. The IP and mask queries differ in what they read: the
 * Query methods are HandWritten and take two texts from the reply, while the properties take one.
 */
#pragma once
// ITavrolenDCSystemNet: the instrument's network settings, one "SYST:NET:" command each. Texts go
// out unchanged, except that one that would split or inject a command is refused.
#include "tavrolendc/itavrolendcsystemnet.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define ITavrolenDCSystemNet_MEMBERS(M)                                                                          \
    /* setpoint and actual address from one reply */                                                            \
    M(QueryNetIP, (BSTR* SetpointIPAddress, BSTR* ActualIPAddress), (SetpointIPAddress, ActualIPAddress),        \
      HandWritten("SYST:NET:IP?", "%$Bs %$Bs").InOut())                                                          \
    M(QueryNetMask, (BSTR* SetpointMaskAddress, BSTR* ActualMaskAddress), (SetpointMaskAddress, ActualMaskAddress), \
      HandWritten("SYST:NET:MASK?", "%$Bs %$Bs").InOut())                                                        \
    M(QueryNetGate, (BSTR* ActualGateAddress), (ActualGateAddress), StringQuery("SYST:NET:GATE?", "%$Bs").InOut()) \
    M(QueryNetDNS, (BSTR* ActualDNSAddress), (ActualDNSAddress), StringQuery("SYST:NET:DNS?", "%$Bs").InOut())   \
    M(ConfigureNetDNS, (BSTR ConfigDNSAddress), (ConfigDNSAddress), Write("SYST:NET:DNS %$Bs").Pause().TextRule()) \
    M(ConfigureNetGate, (BSTR ConfigGateAddress), (ConfigGateAddress), Write("SYST:NET:GATE %$Bs").Pause().TextRule()) \
    M(ConfigureNetIP, (BSTR ConfigIPAddress), (ConfigIPAddress), Write("SYST:NET:IP %$Bs").Pause().TextRule())   \
    M(ConfigureNetMask, (BSTR ConfigMaskAddress), (ConfigMaskAddress), Write("SYST:NET:MASK %$Bs").Pause().TextRule()) \
    M(ConfigureNetLANLED, (BSTR Blink), (Blink), Write("SYST:NET:LANLED %$Bs").Pause().TextRule())              \
    M(QueryNetLANLED, (VARIANT_BOOL* val), (val), EnumQuery("SYST:NET:LANLED?", "%{VARIANT_BOOL}s").Sim(-1))     \
    M(get_NetPort, (SHORT* val), (val), NumberQuery("SYST:NET:PORT?", "%hd"))                                   \
    M(put_NetPort, (SHORT val), (val), Write("SYST:NET:PORT %hd").Pause())                                      \
    M(get_NetAutoIP, (VARIANT_BOOL* val), (val), EnumQuery("SYST:NET:AUTOIP?", "%{VARIANT_BOOL}s").Sim(-1))     \
    M(put_NetAutoIP, (VARIANT_BOOL val), (val), Write("SYST:NET:AUTOIP %{VARIANT_BOOL}s").Pause())              \
    M(get_NetMask, (BSTR* val), (val), StringQuery("SYST:NET:MASK?", "%$Bs"))                                   \
    M(put_NetMask, (BSTR val), (val), Write("SYST:NET:MASK %$Bs").Pause().TextRule())                           \
    M(get_NetIP, (BSTR* val), (val), StringQuery("SYST:NET:IP?", "%$Bs"))                                       \
    M(put_NetIP, (BSTR val), (val), Write("SYST:NET:IP %$Bs").Pause().TextRule())                               \
    M(get_NetGate, (BSTR* val), (val), StringQuery("SYST:NET:GATE?", "%$Bs"))                                   \
    M(put_NetGate, (BSTR val), (val), Write("SYST:NET:GATE %$Bs").Pause().TextRule())                           \
    M(get_NetDNS, (BSTR* val), (val), StringQuery("SYST:NET:DNS?", "%$Bs"))                                     \
    M(put_NetDNS, (BSTR val), (val), Write("SYST:NET:DNS %$Bs").Pause().TextRule())                             \
    M(get_NetHost, (BSTR* val), (val), StringQuery("SYST:NET:HOST?", "%$Bs"))                                   \
    M(put_NetHost, (BSTR val), (val), Write("SYST:NET:HOST %$Bs").Pause().TextRule())                           \
    M(get_NetDescription, (BSTR* val), (val), StringQuery("SYST:NET:DESC?", "%$Bs"))                            \
    M(put_NetDescription, (BSTR val), (val), Write("SYST:NET:DESC %$Bs").Pause().TextRule())                    \
    M(get_NetDHCPMode, (VARIANT_BOOL* val), (val), EnumQuery("SYST:NET:DHCPMODE?", "%{VARIANT_BOOL}s").Sim(-1)) \
    M(put_NetDHCPMode, (VARIANT_BOOL val), (val), Write("SYST:NET:DHCPMODE %{VARIANT_BOOL}s").Pause())          \
    M(get_NetMAC, (BSTR* val), (val), StringQuery("SYST:NET:MAC?", "%$Bs"))                                     \
    M(get_NetTerminator, (LONG* val), (val), NumberQuery("SYST:NET:TERM?", "%d"))                               \
    M(put_NetTerminator, (LONG val), (val), Write("SYST:NET:TERM %d").Pause())
// clang-format on

#define TDC_INTERFACE ITavrolenDCSystemNet
// Instrument scope: no command here has a channel slot, so the one conversion in a write is its
// value, and NetPort 502 goes out as SYST:NET:PORT 502. Each write that takes a BSTR carries
// TextRule(), which a new text setter needs too, because the caller's text lands inside the
// command. The number and Boolean writes do without it, since their values are formatted from
// typed arguments. The three Boolean queries give Sim(-1), and -1 is VARIANT_TRUE. The get rows
// for IP and mask read the first word of a reply that QueryNetIP and QueryNetMask read as
// setpoint, then actual.
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
