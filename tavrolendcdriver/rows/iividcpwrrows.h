#pragma once
// IIviDCPwr, after the members of IIviDriver: the class root's sub-interfaces.
#include "platform/ivi/ividcpwr.h"
#include "tavrolendcdriver/rows/iividriverrows.h"

// clang-format off
#define IIviDCPwr_MEMBERS(M)                                                 \
    M(get_Outputs, (IIviDCPwrOutputs** val), (val), SubInterface())          \
    M(get_Trigger, (IIviDCPwrTrigger** val), (val), SubInterface())
// clang-format on

#define TDC_INTERFACE IIviDCPwr
#define TDC_INTERFACE_PARENT IIviDriver
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
