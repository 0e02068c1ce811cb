#pragma once
// IIviDCPwrOutput: the class-compliant face of a channel. No member sends a command of its own:
// each is built from the channel's driver-specific members, called through their COM entries, or
// from the trigger source the channel keeps. The enumerations the class defines are refused with
// message 8 outside their members, whether simulating or not and whatever range checking says.
#include "platform/ivi/ividcpwr.h"
#include "dfw/core/dfwinterfacelayer.h"

// clang-format off
#define IIviDCPwrOutput_MEMBERS(M)                                                                                     \
    M(ConfigureCurrentLimit, (IviDCPwrCurrentLimitBehaviorEnum Behavior, double Limit), (Behavior, Limit),             \
      HandWritten())                                                                                                   \
    M(ConfigureRange, (IviDCPwrRangeTypeEnum RangeType, double Range), (RangeType, Range), HandWritten().Select(0, 1)) \
    M(ConfigureOVP, (VARIANT_BOOL Enabled, double Limit), (Enabled, Limit), HandWritten())                             \
    M(Measure, (IviDCPwrMeasurementTypeEnum MeasurementType, double* val), (MeasurementType, val),                     \
      HandWritten().Select(0, 1))                                                                                      \
    M(QueryCurrentLimitMax, (double VoltageLevel, double* val), (VoltageLevel, val), HandWritten())                    \
    /* every state value is accepted: those it does not poll answer false */                                           \
    M(QueryState, (IviDCPwrOutputStateEnum OutputState, VARIANT_BOOL* val), (OutputState, val), HandWritten())         \
    M(QueryVoltageLevelMax, (double CurrentLimit, double* val), (CurrentLimit, val), HandWritten())                    \
    M(ResetOutputProtection, (), (), HandWritten())                                                                    \
    M(put_Enabled, (VARIANT_BOOL val), (val), HandWritten())                                                           \
    M(get_Enabled, (VARIANT_BOOL* val), (val), HandWritten())                                                          \
    /* the class's other sources (1, 3 to 20) are message 11 */                                                        \
    M(put_TriggerSource, (IviDCPwrTriggerSourceEnum val), (val), HandWritten().Select(0, 20))                          \
    M(get_TriggerSource, (IviDCPwrTriggerSourceEnum* val), (val), HandWritten())                                       \
    M(put_TriggeredCurrentLimit, (double val), (val), HandWritten())                                                   \
    M(get_TriggeredCurrentLimit, (double* val), (val), HandWritten())                                                  \
    M(put_TriggeredVoltageLevel, (double val), (val), HandWritten())                                                   \
    M(get_TriggeredVoltageLevel, (double* val), (val), HandWritten())                                                  \
    M(put_VoltageLevel, (double val), (val), HandWritten())                                                            \
    M(get_VoltageLevel, (double* val), (val), HandWritten())                                                           \
    M(put_CurrentLimit, (double val), (val), HandWritten())                                                            \
    M(get_CurrentLimit, (double* val), (val), HandWritten())                                                           \
    M(put_CurrentLimitBehavior, (IviDCPwrCurrentLimitBehaviorEnum val), (val), HandWritten().Select(0, 1))             \
    M(get_CurrentLimitBehavior, (IviDCPwrCurrentLimitBehaviorEnum* val), (val), HandWritten())                         \
    M(put_OVPLimit, (double val), (val), HandWritten())                                                                \
    M(get_OVPLimit, (double* val), (val), HandWritten())                                                               \
    M(put_OVPEnabled, (VARIANT_BOOL val), (val), HandWritten())                                                        \
    M(get_OVPEnabled, (VARIANT_BOOL* val), (val), HandWritten())
// clang-format on

#define TDC_INTERFACE IIviDCPwrOutput
#define TDC_INTERFACE_SCOPE CommandScope::Channel
#include "dfw/core/dfwinterfacelayer.inc"
