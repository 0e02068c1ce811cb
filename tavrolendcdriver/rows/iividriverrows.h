/*
 * Gives the root interface its three sub-interface getters and the session calls. Initialize has
 * to skip the initialized check, or it could never be the first call; get_Initialized skips it
 * too, so a client can ask at any time. Close keeps the check.
 */
#pragma once
// IIviDriver. Its members also open ITavrolenDC and IIviDCPwr, under this interface's identity.
#include "platform/ivi/ividriver.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define IIviDriver_MEMBERS(M)                                                                         \
    M(get_DriverOperation, (IIviDriverOperation** val), (val), SubInterface())                        \
    M(get_Identity, (IIviDriverIdentity** val), (val), SubInterface())                                \
    M(get_Utility, (IIviDriverUtility** val), (val), SubInterface())                                  \
    M(Initialize, (BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset, BSTR OptionString),   \
      (ResourceName, IdQuery, Reset, OptionString), Forward().NoInitializedCheck())                   \
    M(get_Initialized, (VARIANT_BOOL* val), (val), Forward().NoInitializedCheck())                    \
    M(Close, (), (), Forward())
// clang-format on

#define TDC_INTERFACE IIviDriver
// Instrument scope, as no member here concerns a single channel.
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
