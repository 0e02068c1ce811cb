#pragma once
// IIviClassWrapper: the IVI-C hand-over, which this driver does not support.
#include "platform/ivi/ividriver.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define IIviClassWrapper_MEMBERS(M)                                  \
    M(AttachToExistingCSession, (LONG Vi), (Vi), Forward())          \
    M(get_NativeCHandle, (LONG* val), (val), Forward())
// clang-format on

#define TDC_INTERFACE IIviClassWrapper
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
