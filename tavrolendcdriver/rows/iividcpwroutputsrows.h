#pragma once
// IIviDCPwrOutputs: the class-compliant collection of the output channels.
#include "platform/ivi/ividcpwr.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define IIviDCPwrOutputs_MEMBERS(M)                                                                      \
    /* before Initialize and after Close: E_UNEXPECTED without a report */                               \
    M(get_Item, (BSTR OutputName, IIviDCPwrOutput** val), (OutputName, val), HandWritten().NoInitializedCheck()) \
    M(get_Count, (LONG* val), (val), HandWritten())                                                      \
    M(get_Name, (LONG Index, BSTR* val), (Index, val), HandWritten())
// clang-format on

#define TDC_INTERFACE IIviDCPwrOutputs
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
