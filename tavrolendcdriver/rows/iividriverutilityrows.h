/*
 * Passes the utility calls on with Forward(), except Disable, which is marked HandWritten() and so
 * takes another route. SelfTest and ErrorQuery each return a number and a text through two
 * pointers, and they are the rows that carry InOut().
 */
#pragma once
// IIviDriverUtility: the driver core's reset, self-test, error query and disable.
#include "platform/ivi/ividriver.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define IIviDriverUtility_MEMBERS(M)                                                                     \
    M(Reset, (), (), Forward())                                                                          \
    M(ResetWithDefaults, (), (), Forward())                                                              \
    M(Disable, (), (), HandWritten())                                                                    \
    M(SelfTest, (LONG* TestResult, BSTR* TestMessage), (TestResult, TestMessage), Forward().InOut())    \
    M(ErrorQuery, (LONG* ErrorCode, BSTR* ErrorMessage), (ErrorCode, ErrorMessage), Forward().InOut())  \
    M(LockObject, (), (), Forward())                                                                     \
    M(UnlockObject, (), (), Forward())
// clang-format on

#define TDC_INTERFACE IIviDriverUtility
// Instrument scope: reset, self-test and the lock act without a channel argument.
#define TDC_INTERFACE_SCOPE CommandScope::Instrument
#include "dfw/core/dfwinterfacelayer.inc"
