/*
 * Gives the choices that the power supply interfaces pass by value or through pointers. Each
 * enumeration fixes LONG as its underlying type, so its size agrees on both sides of a call, and a
 * caller can pass a LONG that matches no enumerator.
 */
#pragma once
// The IviDCPwr class enumerations, numbered as the class-compliant interfaces use them.
#include "platform/com/types.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

enum IviDCPwrCurrentLimitBehaviorEnum : LONG {
    IviDCPwrCurrentLimitRegulate = 0,
    IviDCPwrCurrentLimitTrip = 1,
};

enum IviDCPwrMeasurementTypeEnum : LONG {
    // Current comes before voltage here and in the range types, but the output states put constant
    // voltage first, so values cannot be carried from one enumeration to another.
    IviDCPwrMeasurementCurrent = 0,
    IviDCPwrMeasurementVoltage = 1,
};

enum IviDCPwrOutputStateEnum : LONG {
    IviDCPwrOutputConstantVoltage = 0,
    IviDCPwrOutputConstantCurrent = 1,
    IviDCPwrOutputOverVoltage = 2,
    IviDCPwrOutputOverCurrent = 3,
    IviDCPwrOutputUnregulated = 4,
};

enum IviDCPwrRangeTypeEnum : LONG {
    IviDCPwrRangeCurrent = 0,
    IviDCPwrRangeVoltage = 1,
};

enum IviDCPwrTriggerSourceEnum : LONG {
    IviDCPwrTriggerSourceImmediate = 0,
    IviDCPwrTriggerSourceExternal = 1,
    IviDCPwrTriggerSourceSwTrigFunc = 2,
    // TTL line n is 3 + n, so TTL5 is 8; likewise ECL line n is 11 + n and RTSI line n is 14 + n.
    IviDCPwrTriggerSourceTTL0 = 3,
    IviDCPwrTriggerSourceTTL1 = 4,
    IviDCPwrTriggerSourceTTL2 = 5,
    IviDCPwrTriggerSourceTTL3 = 6,
    IviDCPwrTriggerSourceTTL4 = 7,
    IviDCPwrTriggerSourceTTL5 = 8,
    IviDCPwrTriggerSourceTTL6 = 9,
    IviDCPwrTriggerSourceTTL7 = 10,
    IviDCPwrTriggerSourceECL0 = 11,
    IviDCPwrTriggerSourceECL1 = 12,
    IviDCPwrTriggerSourcePXIStar = 13,
    IviDCPwrTriggerSourceRTSI0 = 14,
    IviDCPwrTriggerSourceRTSI1 = 15,
    IviDCPwrTriggerSourceRTSI2 = 16,
    IviDCPwrTriggerSourceRTSI3 = 17,
    IviDCPwrTriggerSourceRTSI4 = 18,
    IviDCPwrTriggerSourceRTSI5 = 19,
    IviDCPwrTriggerSourceRTSI6 = 20,
};

TDC_PLATFORM_API_END
