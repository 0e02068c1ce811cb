#pragma once
// IIviComponentIdentity. Its members also open IIviDriverIdentity, under this interface's identity.
#include "platform/ivi/ividriver.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define IIviComponentIdentity_MEMBERS(M)                                         \
    M(get_Description, (BSTR* val), (val), Forward().NoInitializedCheck())       \
    M(get_Revision, (BSTR* val), (val), Forward().NoInitializedCheck())          \
    M(get_Vendor, (BSTR* val), (val), Forward().NoInitializedCheck())
// clang-format on

#define TDC_INTERFACE IIviComponentIdentity
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
