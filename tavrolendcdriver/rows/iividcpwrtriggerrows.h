#pragma once
// IIviDCPwrTrigger: the class-compliant trigger of all outputs, armed on the driver side and fired
// through ITavrolenDCTrigger.
#include "platform/ivi/ividcpwr.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define IIviDCPwrTrigger_MEMBERS(M)                    \
    M(Abort, (), (), HandWritten())                    \
    M(Initiate, (), (), HandWritten())                 \
    M(SendSoftwareTrigger, (), (), HandWritten())
// clang-format on

#define TDC_INTERFACE IIviDCPwrTrigger
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
