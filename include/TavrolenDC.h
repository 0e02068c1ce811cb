/* TavrolenDC: the IVI-C interface of the DC power-supply driver (libtavrolendc).
   Plain C99; every function returns a ViStatus: 0 success, positive a warning, negative an error.

   Text outputs that take a buffer size follow the IVI-C buffer rule: a size of 0 (or a VI_NULL
   buffer) returns the size needed, terminator included, and writes nothing; a negative size, or
   one of at least the size needed, copies the whole text and returns 0 (or the call's warning); a
   smaller positive size copies size - 1 bytes and a terminator and returns the size needed. The
   classic functions without a size (error_query, error_message) take buffers of 256 bytes. */
#ifndef TAVROLENDC_H
#define TAVROLENDC_H

#include "tavrolendc/vitypes.h"

#define TAVROLENDC_MAX_MESSAGE_BUF_SIZE 256

/* Status codes */
#define IVI_ERROR_BASE ((ViStatus)0xBFFA0000)
#define IVI_WARN_BASE ((ViStatus)0x3FFA0000)
#define TAVROLENDC_ERROR_GENERIC ((ViStatus)0x80000000)
#define TAVROLENDC_ERROR_CANNOT_RECOVER ((ViStatus)0xBFFA0000)
#define TAVROLENDC_ERROR_INSTRUMENT_STATUS ((ViStatus)0xBFFA0001)
#define TAVROLENDC_ERROR_CANNOT_OPEN_FILE ((ViStatus)0xBFFA0002)
#define TAVROLENDC_ERROR_READING_FILE ((ViStatus)0xBFFA0003)
#define TAVROLENDC_ERROR_WRITING_FILE ((ViStatus)0xBFFA0004)
#define TAVROLENDC_ERROR_INVALID_PATHNAME ((ViStatus)0xBFFA000B)
#define TAVROLENDC_ERROR_INVALID_ATTRIBUTE ((ViStatus)0xBFFA000C)
#define TAVROLENDC_ERROR_ATTR_NOT_WRITABLE ((ViStatus)0xBFFA000D)
#define TAVROLENDC_ERROR_ATTR_NOT_READABLE ((ViStatus)0xBFFA000E)
#define TAVROLENDC_ERROR_INVALID_VALUE ((ViStatus)0xBFFA0010)
#define TAVROLENDC_ERROR_FUNCTION_NOT_SUPPORTED ((ViStatus)0xBFFA0011)
#define TAVROLENDC_ERROR_ATTRIBUTE_NOT_SUPPORTED ((ViStatus)0xBFFA0012)
#define TAVROLENDC_ERROR_VALUE_NOT_SUPPORTED ((ViStatus)0xBFFA0013)
#define TAVROLENDC_ERROR_TYPES_DO_NOT_MATCH ((ViStatus)0xBFFA0015)
#define TAVROLENDC_ERROR_NOT_INITIALIZED ((ViStatus)0xBFFA001D)
#define TAVROLENDC_ERROR_UNKNOWN_CHANNEL_NAME ((ViStatus)0xBFFA0020)
#define TAVROLENDC_ERROR_TOO_MANY_OPEN_FILES ((ViStatus)0xBFFA0023)
#define TAVROLENDC_ERROR_CHANNEL_NAME_REQUIRED ((ViStatus)0xBFFA0044)
#define TAVROLENDC_ERROR_MISSING_OPTION_NAME ((ViStatus)0xBFFA0049)
#define TAVROLENDC_ERROR_MISSING_OPTION_VALUE ((ViStatus)0xBFFA004A)
#define TAVROLENDC_ERROR_BAD_OPTION_NAME ((ViStatus)0xBFFA004B)
#define TAVROLENDC_ERROR_BAD_OPTION_VALUE ((ViStatus)0xBFFA004C)
#define TAVROLENDC_ERROR_OUT_OF_MEMORY ((ViStatus)0xBFFA0056)
#define TAVROLENDC_ERROR_OPERATION_PENDING ((ViStatus)0xBFFA0057)
#define TAVROLENDC_ERROR_NULL_POINTER ((ViStatus)0xBFFA0058)
#define TAVROLENDC_ERROR_UNEXPECTED_RESPONSE ((ViStatus)0xBFFA0059)
#define TAVROLENDC_ERROR_FILE_NOT_FOUND ((ViStatus)0xBFFA005B)
#define TAVROLENDC_ERROR_INVALID_FILE_FORMAT ((ViStatus)0xBFFA005C)
#define TAVROLENDC_ERROR_STATUS_NOT_AVAILABLE ((ViStatus)0xBFFA005D)
#define TAVROLENDC_ERROR_ID_QUERY_FAILED ((ViStatus)0xBFFA005E)
#define TAVROLENDC_ERROR_RESET_FAILED ((ViStatus)0xBFFA005F)
#define TAVROLENDC_ERROR_RESOURCE_UNKNOWN ((ViStatus)0xBFFA0060)
#define TAVROLENDC_ERROR_ALREADY_INITIALIZED ((ViStatus)0xBFFA0061)
#define TAVROLENDC_ERROR_CANNOT_CHANGE_SIMULATION_STATE ((ViStatus)0xBFFA0062)
#define TAVROLENDC_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR ((ViStatus)0xBFFA0063)
#define TAVROLENDC_ERROR_INVALID_RANGE_IN_SELECTOR ((ViStatus)0xBFFA0064)
#define TAVROLENDC_ERROR_UNKNOWN_NAME_IN_SELECTOR ((ViStatus)0xBFFA0065)
#define TAVROLENDC_ERROR_BADLY_FORMED_SELECTOR ((ViStatus)0xBFFA0066)
#define TAVROLENDC_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER ((ViStatus)0xBFFA0067)
#define TAVROLENDC_ERROR_TRIGGER_NOT_SOFTWARE ((ViStatus)0xBFFA1001)
#define TAVROLENDC_ERROR_INVALID_SESSION_HANDLE ((ViStatus)0xBFFA1190)
#define TAVROLENDC_ERROR_IO_GENERAL ((ViStatus)0xBFFA4214)
#define TAVROLENDC_ERROR_IO_TIMEOUT ((ViStatus)0xBFFA4215)
#define TAVROLENDC_ERROR_MODEL_NOT_SUPPORTED ((ViStatus)0xBFFA4216)
#define TAVROLENDC_ERROR_WRAPPED_DRIVER_ERROR ((ViStatus)0xBFFA4218)
#define TAVROLENDC_WARN_NSUP_ID_QUERY ((ViStatus)0x3FFA0065)
#define TAVROLENDC_WARN_NSUP_RESET ((ViStatus)0x3FFA0066)
#define TAVROLENDC_WARN_NSUP_SELF_TEST ((ViStatus)0x3FFA0067)
#define TAVROLENDC_WARN_NSUP_ERROR_QUERY ((ViStatus)0x3FFA0068)
#define TAVROLENDC_WARN_NSUP_REV_QUERY ((ViStatus)0x3FFA0069)

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
#ifdef __cplusplus
extern "C" {
#endif

/* Opens a session on a resource or IVI logical name, with the default options. */
ViStatus TavrolenDC_init(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset, ViSession* Vi);
/* Opens a session; OptionString holds name=value pairs such as "Simulate=1, DriverSetup=Model=TVN40-15". */
ViStatus TavrolenDC_InitWithOptions(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                                    ViConstString OptionString, ViSession* Vi);
/* Closes the driver and ends the session; the handle is invalid afterwards, even when Close failed. */
ViStatus TavrolenDC_close(ViSession Vi);
/* Takes the session's recursive lock, waiting while another thread holds it (a session closed meanwhile
   gives the invalid-session status); with CallerHasLock, nothing happens while *CallerHasLock is VI_TRUE,
   and it is VI_TRUE afterwards. */
ViStatus TavrolenDC_LockSession(ViSession Vi, ViBoolean* CallerHasLock);
/* Releases one level of the session's lock; with CallerHasLock, nothing happens while *CallerHasLock
   is VI_FALSE, and it is VI_FALSE afterwards. */
ViStatus TavrolenDC_UnlockSession(ViSession Vi, ViBoolean* CallerHasLock);
/* The last error of the session (of the calling thread for VI_NULL): its code and description. */
ViStatus TavrolenDC_GetError(ViSession Vi, ViStatus* ErrorCode, ViInt32 BufferSize, ViChar Description[]);
/* Clears the last error of the session (of the calling thread for VI_NULL). */
ViStatus TavrolenDC_ClearError(ViSession Vi);
/* Reads one error from the instrument's error queue into ErrorCode and ErrorMessage[256]. */
ViStatus TavrolenDC_error_query(ViSession Vi, ViInt32* ErrorCode, ViChar ErrorMessage[]);
/* The driver's text for a status code into ErrorMessage[256]; Vi is not used and may be VI_NULL. */
ViStatus TavrolenDC_error_message(ViSession Vi, ViStatus ErrorCode, ViChar ErrorMessage[]);

/* Attribute IDs, for the TavrolenDC_GetAttribute and TavrolenDC_SetAttribute functions (the type
   and access of each in its comment; a channel attribute takes a channel selector, the others
   ignore it). */
#define TAVROLENDC_ATTR_RANGE_CHECK 1050002 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_QUERY_INSTRUMENT_STATUS 1050003 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_CACHE 1050004 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_SIMULATE 1050005 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_RECORD_COERCIONS 1050006 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_DRIVER_SETUP 1050007 /* ViString, R */
#define TAVROLENDC_ATTR_INTERCHANGE_CHECK 1050021 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_CHANNEL_COUNT 1050203 /* ViInt32, R */
#define TAVROLENDC_ATTR_SPECIFIC_DRIVER_PREFIX 1050302 /* ViString, R */
#define TAVROLENDC_ATTR_IO_RESOURCE_DESCRIPTOR 1050304 /* ViString, R */
#define TAVROLENDC_ATTR_LOGICAL_NAME 1050305 /* ViString, R */
#define TAVROLENDC_ATTR_SUPPORTED_INSTRUMENT_MODELS 1050327 /* ViString, R */
#define TAVROLENDC_ATTR_GROUP_CAPABILITIES 1050401 /* ViString, R */
#define TAVROLENDC_ATTR_INSTRUMENT_FIRMWARE_REVISION 1050510 /* ViString, R */
#define TAVROLENDC_ATTR_INSTRUMENT_MANUFACTURER 1050511 /* ViString, R */
#define TAVROLENDC_ATTR_INSTRUMENT_MODEL 1050512 /* ViString, R */
#define TAVROLENDC_ATTR_SPECIFIC_DRIVER_VENDOR 1050513 /* ViString, R */
#define TAVROLENDC_ATTR_SPECIFIC_DRIVER_DESCRIPTION 1050514 /* ViString, R */
#define TAVROLENDC_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION 1050515 /* ViInt32, R */
#define TAVROLENDC_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION 1050516 /* ViInt32, R */
#define TAVROLENDC_ATTR_SPECIFIC_DRIVER_REVISION 1050551 /* ViString, R */
#define TAVROLENDC_ATTR_VOLTAGE_LEVEL 1250001 /* ViReal64, RW */
#define TAVROLENDC_ATTR_OVP_ENABLED 1250002 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_OVP_LIMIT 1250003 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CURRENT_LIMIT_BEHAVIOR 1250004 /* ViInt32, RW */
#define TAVROLENDC_ATTR_CURRENT_LIMIT 1250005 /* ViReal64, RW */
#define TAVROLENDC_ATTR_OUTPUT_ENABLED 1250006 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_TRIGGER_SOURCE 1250101 /* ViInt32, RW */
#define TAVROLENDC_ATTR_TRIGGERED_CURRENT_LIMIT 1250102 /* ViReal64, RW */
#define TAVROLENDC_ATTR_TRIGGERED_VOLTAGE_LEVEL 1250103 /* ViReal64, RW */
#define TAVROLENDC_ATTR_MEASURE_CURRENT_AVERAGE_COUNT 1150003 /* ViInt32, RW */
#define TAVROLENDC_ATTR_MEASURE_VOLTAGE_AVERAGE_COUNT 1150005 /* ViInt32, RW */
#define TAVROLENDC_ATTR_SOURCE_POWER 1150006 /* ViInt32, RW */
#define TAVROLENDC_ATTR_OUTPUT_ISOLATION_RELAY_ENABLED 1150007 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_OUTPUT_POLARITY 1150009 /* ViInt32, RW */
#define TAVROLENDC_ATTR_OUTPUT_PROTECTION_FOLDBACK_MODE 1150011 /* ViInt32, RW */
#define TAVROLENDC_ATTR_OUTPUT_PROTECTION_TIME_DELAY 1150013 /* ViReal64, RW */
#define TAVROLENDC_ATTR_OUTPUT_SENSE_ENABLED 1150015 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_OUTPUT_OUTPUT_ENABLED 1150017 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_OUTPUT_TRIPPED 1150019 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_ONLINE 1150021 /* ViBoolean, R */
#define TAVROLENDC_ATTR_SOURCE_TIMEOUT 1150023 /* ViBoolean, R */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_AMPLITUDE 1150025 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_TRIGGERED_AMPLITUDE 1150027 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_LIMIT 1150029 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_AMPLITUDE 1150031 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_TRIGGERED_AMPLITUDE 1150033 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_LIMIT 1150035 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROTECTION_LEVEL 1150037 /* ViReal64, RW */
#define TAVROLENDC_ATTR_STATUS_PROTECTION_CONDITION 1150043 /* ViInt32, R */
#define TAVROLENDC_ATTR_STATUS_PROTECTION_EVENT 1150045 /* ViInt32, R */
#define TAVROLENDC_ATTR_STATUS_PROTECTION_ENABLE 1150047 /* ViInt32, RW */
#define TAVROLENDC_ATTR_STATUS_PROTECTION_SELECT 1150049 /* ViInt32, RW */
#define TAVROLENDC_ATTR_CHANNEL_SYSTEM_SERVICE_REQUEST_ENABLE_REGISTER 1150051 /* ViInt32, RW */
#define TAVROLENDC_ATTR_CHANNEL_SYSTEM_STANDARD_EVENT_ENABLE_REGISTER 1150053 /* ViInt32, RW */
#define TAVROLENDC_ATTR_CHANNEL_SYSTEM_DEVICE_IDENTIFICATION 1150055 /* ViString, R */
#define TAVROLENDC_ATTR_CHANNEL_SYSTEM_STANDARD_EVENT_REGISTER 1150057 /* ViInt32, R */
#define TAVROLENDC_ATTR_CHANNEL_SYSTEM_STATUS_BYTE 1150059 /* ViInt32, R */
#define TAVROLENDC_ATTR_CAL_MAXIMUM_CURRENT 1150067 /* ViReal64, R */
#define TAVROLENDC_ATTR_CAL_MAXIMUM_VOLTAGE 1150069 /* ViReal64, R */
#define TAVROLENDC_ATTR_CAL_MEASURE_CURRENT_ADC 1150071 /* ViInt32, R */
#define TAVROLENDC_ATTR_CAL_MEASURE_CURRENT_GAIN 1150073 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_MEASURE_CURRENT_OFFSET 1150075 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_MEASURE_VOLTAGE_ADC 1150077 /* ViInt32, R */
#define TAVROLENDC_ATTR_CAL_MEASURE_VOLTAGE_GAIN 1150079 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_MEASURE_VOLTAGE_OFFSET 1150081 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_CURRENT_DAC 1150083 /* ViInt32, W */
#define TAVROLENDC_ATTR_CAL_OUTPUT_CURRENT_GAIN 1150085 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_CURRENT_OFFSET 1150087 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_DAC 1150089 /* ViInt32, W */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_GAIN 1150091 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_OFFSET 1150093 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_PROTECTION_DAC 1150095 /* ViInt32, W */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_PROTECTION_GAIN 1150097 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_PROTECTION_OFFSET 1150099 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SYSTEM_VERSION 1150101 /* ViString, R */
#define TAVROLENDC_ATTR_SYSTEM_SERIAL_POLL 1150103 /* ViInt32, R */
#define TAVROLENDC_ATTR_SYSTEM_SLAVE_BAUD_RATE 1150105 /* ViInt32, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_PORT 1150107 /* ViInt32, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_AUTO_IP 1150109 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_MASK 1150111 /* ViString, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_IP 1150113 /* ViString, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_GATE 1150115 /* ViString, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_DNS 1150117 /* ViString, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_HOST 1150119 /* ViString, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_DESCRIPTION 1150121 /* ViString, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_DHCP_MODE 1150123 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_SYSTEM_NET_MAC 1150125 /* ViString, R */
#define TAVROLENDC_ATTR_SYSTEM_NET_TERMINATOR 1150127 /* ViInt32, RW */
#define TAVROLENDC_ATTR_PROGRAM_ARM 1150500 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_PROGRAM_CATALOG 1150501 /* ViString, R */
#define TAVROLENDC_ATTR_PROGRAM_STATE 1150504 /* ViString, W */
#define TAVROLENDC_ATTR_SYSTEM_SESSION 1150505 /* ViInt32, RW */
#define TAVROLENDC_ATTR_SYSTEM_IO_TIMEOUT 1150506 /* ViInt32, RW */
#define TAVROLENDC_ATTR_OUTPUT_DELAY_OUTPUT_STATE 1150511 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_OUTPUT_SENSE_ENABLE 1150513 /* ViString, RW */
#define TAVROLENDC_ATTR_OUTPUT_REMOTE_INHIBIT 1150514 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_CURRENT 1150521 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_CURRENT_LIMIT 1150522 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_CURRENT_PROGRAM_FSC 1150523 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_CURRENT_PROGRAM_FSCR 1150524 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_CURRENT_PROGRAM_MODE 1150525 /* ViString, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_OVERVOLTAGE_PROTECTION 1150526 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_PROGRAM_SOURCE 1150527 /* ViString, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_CURRENT_MONITOR_FSC 1150528 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_VOLTAGE_LIMIT 1150529 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_VOLTAGE_MONITOR_FSC 1150531 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_VOLTAGE_PROGRAM_FSC 1150533 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_VOLTAGE_PROGRAM_MODE 1150534 /* ViString, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_VOLTAGE_PROGRAM_FSCR 1150535 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_POWER 1150536 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_POWER_LIMIT 1150537 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_MEASURE_VOLTAGE_AVEREGE 1150538 /* ViInt32, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_MEASURE_CURRENT_AVERAGE 1150539 /* ViInt32, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_PROTECTION_FOLDBACK_MODE 1150540 /* ViInt32, RW */
#define TAVROLENDC_ATTR_CAL_INITIAL_REMOTE_INHIBIT 1150541 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_CAL_MODEL_INITIAL_OUTPUT_STATE 1150542 /* ViBoolean, W */
#define TAVROLENDC_ATTR_CAL_OUTPUT_CURRENT_EXTV_FSC 1150544 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_CURRENT_EXTI_FSC 1150545 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_CURRENT_EXTI_OFFSET 1150546 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_CURRENT_EXTV_OFFSET 1150547 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_EXTI_FSC 1150548 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_EXTI_OFFSET 1150549 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_EXTV_FSC 1150550 /* ViReal64, RW */
#define TAVROLENDC_ATTR_CAL_OUTPUT_VOLTAGE_EXTV_OFFSET 1150551 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_PROGRAM_MODE 1150552 /* ViString, RW */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_PROGRAM_FSC 1150553 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_PROGRAM_FSCR 1150554 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROGRAM_FSC 1150556 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROGRAM_FSCR 1150557 /* ViReal64, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROGRAM_VMON_FSC 1150558 /* ViInt32, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROGRAM_MODE 1150559 /* ViString, RW */
#define TAVROLENDC_ATTR_SOURCE_POWER_LIMIT 1150560 /* ViInt32, RW */
#define TAVROLENDC_ATTR_SOURCE_POWER_MAX 1150561 /* ViInt32, R */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_CONFIGURE_RAMP_QUERY 1150562 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_CONFIGURE_RAMP_H_TRIGGERED_QUERY 1150563 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_CONFIGURE_RAMP_TRIGGERED_QUERY 1150564 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_CONFIGURE_RAMP_QUERY 1150565 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_CONFIGURE_RAMP_H_TRIGGERED_QUERY 1150566 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_CONFIGURE_RAMP_TRIGGERED_QUERY 1150567 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROGRAM_SOURCE 1150568 /* ViString, RW */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_PROGRAM_SOURCE 1150569 /* ViString, RW */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROTECTION_TRIPPED 1150573 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_CURRENT_PROGRAM_IMON_FSC 1150574 /* ViInt32, RW */
#define TAVROLENDC_ATTR_CHANNEL_SYSTEM_CHANNEL_IDENTIFICATION 1150575 /* ViString, R */
#define TAVROLENDC_ATTR_SOURCE_VOLTAGE_PROTECTION_ENABLED 1150576 /* ViBoolean, RW */
#define TAVROLENDC_ATTR_PROGRAM_INITIALIZING 1150577 /* ViInt32, R */

/* Values of the class functions' enumerated parameters. */
#define TAVROLENDC_VAL_CURRENT_REGULATE 0
#define TAVROLENDC_VAL_CURRENT_TRIP 1
#define TAVROLENDC_VAL_MEASURE_CURRENT 0
#define TAVROLENDC_VAL_MEASURE_VOLTAGE 1
#define TAVROLENDC_VAL_OUTPUT_CONSTANT_VOLTAGE 0
#define TAVROLENDC_VAL_OUTPUT_CONSTANT_CURRENT 1
#define TAVROLENDC_VAL_OUTPUT_OVER_VOLTAGE 2
#define TAVROLENDC_VAL_OUTPUT_OVER_CURRENT 3
#define TAVROLENDC_VAL_OUTPUT_UNREGULATED 4
#define TAVROLENDC_VAL_RANGE_CURRENT 0
#define TAVROLENDC_VAL_RANGE_VOLTAGE 1

/* Channel selectors: "Channel2", a list "Channel1,Channel3", a range "Channel1-Channel3" (settings
   only). A setting resolves the whole selector first (an unknown name sets nothing), then sets the
   channels in order and stops at the first channel whose status is not 0 - a warning stops it as
   an error does - leaving the channels before it set and those after it untouched. A query asks
   the first channel named; a range is refused there, and a selector that names no channel gives
   TAVROLENDC_ERROR_CHANNEL_NAME_REQUIRED. */

/* Inherent functions */
/* Resets the instrument and the driver state. */
ViStatus TavrolenDC_reset(ViSession Vi);
/* Resets the instrument and applies the default settings of the configuration. */
ViStatus TavrolenDC_ResetWithDefaults(ViSession Vi);
/* Puts the outputs in a safe, quiet state. */
ViStatus TavrolenDC_Disable(ViSession Vi);
/* Runs the self-test: result code and message (TestMessage[256]). */
ViStatus TavrolenDC_self_test(ViSession Vi, ViInt16* TestResult, ViChar TestMessage[]);
/* The driver and firmware revisions (DriverRev[256], InstrRev[256]). */
ViStatus TavrolenDC_revision_query(ViSession Vi, ViChar DriverRev[], ViChar InstrRev[]);
/* Forgets every cached setting. */
ViStatus TavrolenDC_InvalidateAllAttributes(ViSession Vi);
/* Takes the oldest coercion record. */
ViStatus TavrolenDC_GetNextCoercionRecord(ViSession Vi, ViInt32 BufferSize, ViChar CoercionRecord[]);
/* Takes the oldest interchangeability warning. */
ViStatus TavrolenDC_GetNextInterchangeWarning(ViSession Vi, ViInt32 BufferSize, ViChar InterchangeWarning[]);
/* Clears the interchangeability warnings. */
ViStatus TavrolenDC_ClearInterchangeWarnings(ViSession Vi);
/* Restarts interchangeability checking. */
ViStatus TavrolenDC_ResetInterchangeCheck(ViSession Vi);

/* Attributes by ID: a function of another type than the attribute's gives
   TAVROLENDC_ERROR_TYPES_DO_NOT_MATCH; no attribute has the type ViSession. */
ViStatus TavrolenDC_GetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                          ViBoolean* AttributeValue);
ViStatus TavrolenDC_GetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                        ViInt32* AttributeValue);
ViStatus TavrolenDC_GetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                         ViReal64* AttributeValue);
ViStatus TavrolenDC_GetAttributeViSession(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                          ViSession* AttributeValue);
ViStatus TavrolenDC_GetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                      ViInt32 BufferSize, ViChar AttributeValue[]);
ViStatus TavrolenDC_SetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                          ViBoolean AttributeValue);
ViStatus TavrolenDC_SetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                        ViInt32 AttributeValue);
ViStatus TavrolenDC_SetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                         ViReal64 AttributeValue);
ViStatus TavrolenDC_SetAttributeViSession(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                          ViSession AttributeValue);
ViStatus TavrolenDC_SetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier, ViAttr AttributeID,
                                         ViConstString AttributeValue);

/* Class functions of the DC power supply */
/* IIviDCPwrTrigger.Abort. */
ViStatus TavrolenDC_Abort(ViSession Vi);
/* IIviDCPwrTrigger.Initiate. */
ViStatus TavrolenDC_Initiate(ViSession Vi);
/* IIviDCPwrTrigger.SendSoftwareTrigger. */
ViStatus TavrolenDC_SendSoftwareTrigger(ViSession Vi);
/* Each channel named: IIviDCPwrOutput.ConfigureCurrentLimit. */
ViStatus TavrolenDC_ConfigureCurrentLimit(ViSession Vi, ViConstString ChannelName, ViInt32 Behavior, ViReal64 Limit);
/* Each channel named: IIviDCPwrOutput.ConfigureRange. */
ViStatus TavrolenDC_ConfigureOutputRange(ViSession Vi, ViConstString ChannelName, ViInt32 RangeType, ViReal64 Range);
/* Each channel named: IIviDCPwrOutput.ConfigureOVP. */
ViStatus TavrolenDC_ConfigureOVP(ViSession Vi, ViConstString ChannelName, ViBoolean Enabled, ViReal64 Limit);
/* Each channel named: IIviDCPwrOutput.ResetOutputProtection. */
ViStatus TavrolenDC_ResetOutputProtection(ViSession Vi, ViConstString ChannelName);
/* The first channel named: IIviDCPwrOutput.Measure. */
ViStatus TavrolenDC_Measure(ViSession Vi, ViConstString ChannelName, ViInt32 MeasurementType, ViReal64* Measurement);
/* The first channel named: IIviDCPwrOutput.QueryCurrentLimitMax. */
ViStatus TavrolenDC_QueryMaxCurrentLimit(ViSession Vi, ViConstString ChannelName, ViReal64 VoltageLevel,
                                         ViReal64* MaxCurrentLimit);
/* The first channel named: IIviDCPwrOutput.QueryVoltageLevelMax. */
ViStatus TavrolenDC_QueryMaxVoltageLevel(ViSession Vi, ViConstString ChannelName, ViReal64 CurrentLimit,
                                         ViReal64* MaxVoltageLevel);
/* The first channel named: IIviDCPwrOutput.QueryState. */
ViStatus TavrolenDC_QueryOutputState(ViSession Vi, ViConstString ChannelName, ViInt32 OutputState,
                                     ViBoolean* InState);
/* IIviDCPwrOutputs.get_Name. */
ViStatus TavrolenDC_GetChannelName(ViSession Vi, ViInt32 Index, ViInt32 BufferSize, ViChar Name[]);
/* Sets attribute TAVROLENDC_ATTR_OUTPUT_ENABLED on each channel named. */
ViStatus TavrolenDC_ConfigureOutputEnabled(ViSession Vi, ViConstString ChannelName, ViBoolean Enabled);
/* Sets attribute TAVROLENDC_ATTR_TRIGGER_SOURCE on each channel named. */
ViStatus TavrolenDC_ConfigureTriggerSource(ViSession Vi, ViConstString ChannelName, ViInt32 TriggerSource);
/* Sets attribute TAVROLENDC_ATTR_TRIGGERED_CURRENT_LIMIT on each channel named. */
ViStatus TavrolenDC_ConfigureTriggeredCurrentLimit(ViSession Vi, ViConstString ChannelName,
                                                   ViReal64 TriggeredCurrentLimit);
/* Sets attribute TAVROLENDC_ATTR_TRIGGERED_VOLTAGE_LEVEL on each channel named. */
ViStatus TavrolenDC_ConfigureTriggeredVoltageLevel(ViSession Vi, ViConstString ChannelName,
                                                   ViReal64 TriggeredVoltageLevel);
/* Sets attribute TAVROLENDC_ATTR_VOLTAGE_LEVEL on each channel named. */
ViStatus TavrolenDC_ConfigureVoltageLevel(ViSession Vi, ViConstString ChannelName, ViReal64 VoltageLevel);

/* Channel functions: measurement, source, status, system, trigger, output delay, programs */
/* The first channel named: ITavrolenDCChannelMeasure.MeasureCurrent. */
ViStatus TavrolenDC_MeasureCurrent(ViSession Vi, ViConstString ChannelName, ViReal64* RetVal);
/* The first channel named: ITavrolenDCChannelMeasure.MeasureVoltage. */
ViStatus TavrolenDC_MeasureVoltage(ViSession Vi, ViConstString ChannelName, ViReal64* RetVal);
/* The first channel named: ITavrolenDCChannelMeasure.MeasurePower. */
ViStatus TavrolenDC_MeasurePower(ViSession Vi, ViConstString ChannelName, ViReal64* RetVal);
/* Each channel named: ITavrolenDCChannelSourceCurrent.ClearTriggerMode. */
ViStatus TavrolenDC_ClearCurrTriggerMode(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelSourceCurrent.RampAbort. */
ViStatus TavrolenDC_CurrentAbort(ViSession Vi, ViConstString ChannelName);
/* The first channel named: ITavrolenDCChannelSourceCurrent.QueryRamp. */
ViStatus TavrolenDC_QueryCurrRamp(ViSession Vi, ViConstString ChannelName, ViInt32* RetVal);
/* The first channel named: ITavrolenDCChannelSourceCurrent.RegulationMode. */
ViStatus TavrolenDC_RegulationMode(ViSession Vi, ViConstString ChannelName, ViInt32* Val);
/* Each channel named: ITavrolenDCChannelSourceCurrent.ConfigureRampHTriggered. */
ViStatus TavrolenDC_ConfigureRampHTriggered(ViSession Vi, ViConstString ChannelName, ViReal64 Amplitude,
                                            ViReal64 Time);
/* Each channel named: ITavrolenDCChannelSourceCurrent.ConfigureRampTriggered. */
ViStatus TavrolenDC_ConfigureRampTriggered(ViSession Vi, ViConstString ChannelName, ViReal64 Amplitude,
                                           ViReal64 Time);
/* Each channel named: ITavrolenDCChannelSourceCurrent.ConfigureRamp. */
ViStatus TavrolenDC_ConfigureRamp3(ViSession Vi, ViConstString ChannelName, ViReal64 Amplitude, ViReal64 Time);
/* Each channel named: ITavrolenDCChannelSourceVoltage.ClearTriggerMode. */
ViStatus TavrolenDC_ClearVoltTriggerMode(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelSourceVoltage.RampAbort. */
ViStatus TavrolenDC_VoltageAbort(ViSession Vi, ViConstString ChannelName);
/* The first channel named: ITavrolenDCChannelSourceVoltage.QueryRamp. */
ViStatus TavrolenDC_QueryVoltRamp(ViSession Vi, ViConstString ChannelName, ViInt32* RetVal);
/* Each channel named: ITavrolenDCChannelSourceVoltage.ConfigureRamp. */
ViStatus TavrolenDC_ConfigureRamp2(ViSession Vi, ViConstString ChannelName, ViReal64 Amplitude, ViReal64 Time);
/* Each channel named: ITavrolenDCChannelSourceVoltage.ConfigureRampHTriggered. */
ViStatus TavrolenDC_ConfigureRampHTriggered2(ViSession Vi, ViConstString ChannelName, ViReal64 Amplitude,
                                             ViReal64 Time);
/* Each channel named: ITavrolenDCChannelSourceVoltage.ConfigureRampTriggered. */
ViStatus TavrolenDC_ConfigureRampTriggered2(ViSession Vi, ViConstString ChannelName, ViReal64 Amplitude,
                                            ViReal64 Time);
/* The first channel named: ITavrolenDCChannelSourceVoltage.ProtectionEnabledQuery. */
ViStatus TavrolenDC_ProtectionEnabledQuery(ViSession Vi, ViConstString ChannelName, ViInt32* Val);
/* Each channel named: ITavrolenDCChannelStatus.Preset. */
ViStatus TavrolenDC_Preset(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelSystem.Reset. */
ViStatus TavrolenDC_Reset(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelSystem.Clear. */
ViStatus TavrolenDC_Clear(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelSystem.Wait. */
ViStatus TavrolenDC_Wait(ViSession Vi, ViConstString ChannelName);
/* The first channel named: ITavrolenDCChannelSystem.SelfTest. */
ViStatus TavrolenDC_SystemSelfTest(ViSession Vi, ViConstString ChannelName, ViInt32* RetVal);
/* The first channel named: ITavrolenDCChannelSystem.ErrorQuery. */
ViStatus TavrolenDC_ErrorQuery(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* Each channel named: ITavrolenDCChannelTrigger.Abort. */
ViStatus TavrolenDC_TriggerAbort(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelTrigger.SendSoftwareTrigger. */
ViStatus TavrolenDC_ChanSendSoftwareTrigger(ViSession Vi, ViConstString ChannelName, ViInt32 TriggerType);
/* Each channel named: ITavrolenDCChannelOuputDelay.Delay. */
ViStatus TavrolenDC_Delay(ViSession Vi, ViConstString ChannelName, ViInt32 Channel1Delay, ViInt32 Channel2Delay,
                          ViInt32 Channel3Delay);
/* The first channel named: ITavrolenDCChannelOuputDelay.DelayQuery. */
ViStatus TavrolenDC_DelayQuery(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* Each channel named: ITavrolenDCChannelOuputDelay.EnableChannels. */
ViStatus TavrolenDC_EnableChannels(ViSession Vi, ViConstString ChannelName, ViInt32 Argument1, ViInt32 Argument2,
                                   ViInt32 Argument3);
/* The first channel named: ITavrolenDCChannelOuputDelay.EnableChannelQuery. */
ViStatus TavrolenDC_EnableChannelQuery(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* Each channel named: ITavrolenDCChannelOuputDelay.DisableChannel. */
ViStatus TavrolenDC_DisableChannel(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelOuputDelay.ReferenceChannel. */
ViStatus TavrolenDC_ReferenceChannel(ViSession Vi, ViConstString ChannelName, ViInt32 RefChannel);
/* The first channel named: ITavrolenDCChannelOuputDelay.get_ReferenceChannelQuery. */
ViStatus TavrolenDC_GetProtectionFoldbackMode2(ViSession Vi, ViConstString ChannelName, ViInt32* RefrenceChannel);
/* Each channel named: ITavrolenDCChannelProgram.Execute. */
ViStatus TavrolenDC_ProgramExecute(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelProgram.DefineVIMode. */
ViStatus TavrolenDC_ProgramVIMode(ViSession Vi, ViConstString ChannelName, ViInt16 Step, ViReal64 Voltage,
                                  ViReal64 Current, ViReal64 OVP, ViReal64 Time);
/* Each channel named: ITavrolenDCChannelProgram.DefineRampVoltage. */
ViStatus TavrolenDC_ProgramVoltageRamp(ViSession Vi, ViConstString ChannelName, ViInt16 Step, ViReal64 VoltageInitial,
                                       ViReal64 VoltageFinal, ViReal64 Current, ViReal64 OVP, ViReal64 Time);
/* Each channel named: ITavrolenDCChannelProgram.DefineRampCurrent. */
ViStatus TavrolenDC_ProgramCurrentRamp(ViSession Vi, ViConstString ChannelName, ViInt16 Step, ViReal64 Voltage,
                                       ViReal64 CurrentInitial, ViReal64 CurrentFinal, ViReal64 OVP, ViReal64 Time);
/* Each channel named: ITavrolenDCChannelProgram.DefinePowerMode. */
ViStatus TavrolenDC_ProgramPowerMode(ViSession Vi, ViConstString ChannelName, ViInt16 Step, ViReal64 Power,
                                     ViReal64 Voltage, ViReal64 Current, ViReal64 OVP, ViReal64 Time);
/* Each channel named: ITavrolenDCChannelProgram.DefineRepeat. */
ViStatus TavrolenDC_ProgramRepeat(ViSession Vi, ViConstString ChannelName, ViInt16 Step);
/* Each channel named: ITavrolenDCChannelProgram.DefineSubCall. */
ViStatus TavrolenDC_ProgramSubCall(ViSession Vi, ViConstString ChannelName, ViInt16 Step, ViConstString SequenceName);
/* Each channel named: ITavrolenDCChannelProgram.DefineReturn. */
ViStatus TavrolenDC_ProgramReturn(ViSession Vi, ViConstString ChannelName, ViInt16 String);
/* Each channel named: ITavrolenDCChannelProgram.DefineLoop. */
ViStatus TavrolenDC_ProgramLoop(ViSession Vi, ViConstString ChannelName, ViInt16 Step, ViInt16 Count);
/* Each channel named: ITavrolenDCChannelProgram.DefineNext. */
ViStatus TavrolenDC_ProgramNext(ViSession Vi, ViConstString ChannelName, ViInt16 Step);
/* Each channel named: ITavrolenDCChannelProgram.DefineStop. */
ViStatus TavrolenDC_ProgramStop(ViSession Vi, ViConstString ChannelName, ViInt16 Step);
/* Each channel named: ITavrolenDCChannelProgram.DefineGoto. */
ViStatus TavrolenDC_ProgramGoto(ViSession Vi, ViConstString ChannelName, ViInt16 Step, ViConstString SequenceName);
/* Each channel named: ITavrolenDCChannelProgram.DefinePause. */
ViStatus TavrolenDC_ProgramPause(ViSession Vi, ViConstString ChannelName, ViInt16 Step);
/* Each channel named: ITavrolenDCChannelProgram.DefineNoOperation. */
ViStatus TavrolenDC_ProgramNoOperation(ViSession Vi, ViConstString ChannelName, ViInt16 Step);
/* The first channel named: ITavrolenDCChannelProgram.QueryDefine. */
ViStatus TavrolenDC_ProgramQueryDefine(ViSession Vi, ViConstString ChannelName, ViInt16 Step, ViInt32 BufferSize,
                                       ViChar Val[]);
/* Each channel named: ITavrolenDCChannelProgram.DeleteAll. */
ViStatus TavrolenDC_ProgramDeleteAll(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelProgram.MemoryAllocate. */
ViStatus TavrolenDC_ProgramMemoryAllocate(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelProgram.NameChannel. */
ViStatus TavrolenDC_ProgramNameChannel(ViSession Vi, ViConstString ChannelName, ViConstString Name, ViInt16 Channel);
/* Each channel named: ITavrolenDCChannelProgram.SaveSelected. */
ViStatus TavrolenDC_ProgramSaveSelected(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelProgram.SaveAll. */
ViStatus TavrolenDC_ProgramSaveAll(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelProgram.ExecuteVIMode. */
ViStatus TavrolenDC_ProgramExecuteVIMode(ViSession Vi, ViConstString ChannelName, ViReal64 Voltage, ViReal64 Current,
                                         ViReal64 OVP);
/* Each channel named: ITavrolenDCChannelProgram.ExecuteVoltageRamp. */
ViStatus TavrolenDC_ProgramExecuteVoltageRamp(ViSession Vi, ViConstString ChannelName, ViReal64 VoltageInitial,
                                              ViReal64 VoltageFinal, ViReal64 Current, ViReal64 OVP, ViReal64 Time);
/* Each channel named: ITavrolenDCChannelProgram.ExecuteCurrentRamp. */
ViStatus TavrolenDC_ProgramExecuteCurrentRamp(ViSession Vi, ViConstString ChannelName, ViReal64 Voltage,
                                              ViReal64 CurrentInitial, ViReal64 CurrentFinal, ViReal64 OVP,
                                              ViReal64 Time);
/* Each channel named: ITavrolenDCChannelProgram.ExecutePowerMode. */
ViStatus TavrolenDC_ProgramExecutePowerMode(ViSession Vi, ViConstString ChannelName, ViReal64 Power, ViReal64 Voltage,
                                            ViReal64 Current, ViReal64 OVP);
/* The first channel named: ITavrolenDCChannelProgram.StateOuery. */
ViStatus TavrolenDC_StateOuery(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* Each channel named: ITavrolenDCChannelProgram.DeleteSelected. */
ViStatus TavrolenDC_DeleteSelected(ViSession Vi, ViConstString ChannelName);
/* The first channel named: ITavrolenDCChannelProgram.get_Name. */
ViStatus TavrolenDC_GetProgramName(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* Each channel named: ITavrolenDCChannelProgram.put_Name. */
ViStatus TavrolenDC_SetProgramName(ViSession Vi, ViConstString ChannelName, ViConstString Name);

/* Calibration functions of each channel */
/* Each channel named: ITavrolenDCChannelCalibration.Configure. */
ViStatus TavrolenDC_Configure(ViSession Vi, ViConstString ChannelName, ViReal64 OutputVoltageDACGain,
                              ViReal64 OutputVoltageDACOffset, ViReal64 OutputCurrentDACGain,
                              ViReal64 OutputCurrentDACOffset, ViReal64 OutputVoltageProtectionDACGain,
                              ViReal64 OutputVoltageProtectionDACOffset, ViReal64 VoltageMeasADCGain,
                              ViReal64 VoltageMeasADCOffset, ViReal64 CurrentMeasADCGain,
                              ViReal64 CurrentMeasADCOffset);
/* Each channel named: ITavrolenDCChannelCalibration.CalibrateStore. */
ViStatus TavrolenDC_CalStore(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelCalibration.CalibrateUnlock. */
ViStatus TavrolenDC_CalibrateUnlock(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelCalibrationMeasureCurrent.Calculate. */
ViStatus TavrolenDC_MeasCurrCalculate(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelCalibrationMeasureCurrent.SetPoint. */
ViStatus TavrolenDC_MeasCurrSetPoint(ViSession Vi, ViConstString ChannelName, ViInt32 Point, ViReal64 Current);
/* Each channel named: ITavrolenDCChannelCalibrationMeasureVoltage.Calculate. */
ViStatus TavrolenDC_MeasVoltCalculate(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelCalibrationMeasureVoltage.SetPoint. */
ViStatus TavrolenDC_MeasVoltSetPoint(ViSession Vi, ViConstString ChannelName, ViInt32 Point, ViReal64 Voltage);
/* Each channel named: ITavrolenDCChannelCalibrationOutputCurrent.Calculate. */
ViStatus TavrolenDC_OutCurrCalculate(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelCalibrationOutputCurrent.SetPoint. */
ViStatus TavrolenDC_OutCurrSetPoint(ViSession Vi, ViConstString ChannelName, ViInt32 Point, ViReal64 Current);
/* Each channel named: ITavrolenDCChannelCalibrationOutputCurrent.IMON_FSC. */
ViStatus TavrolenDC_IMON_FSC(ViSession Vi, ViConstString ChannelName, ViReal64 Value);
/* Each channel named: ITavrolenDCChannelCalibrationOutputCurrent.IMON_Offset. */
ViStatus TavrolenDC_IMON_Offset(ViSession Vi, ViConstString ChannelName, ViReal64 Value);
/* The first channel named: ITavrolenDCChannelCalibrationOutputCurrent.SetPointQuery. */
ViStatus TavrolenDC_SetPointQuery2(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* Each channel named: ITavrolenDCChannelCalibrationOutputVoltage.Calculate. */
ViStatus TavrolenDC_OutVoltCalculate(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelCalibrationOutputVoltage.SetPoint. */
ViStatus TavrolenDC_OutVoltSetPoint(ViSession Vi, ViConstString ChannelName, ViInt32 Point, ViReal64 Voltage);
/* Each channel named: ITavrolenDCChannelCalibrationOutputVoltage.VMON_FSC. */
ViStatus TavrolenDC_VMON_FSC(ViSession Vi, ViConstString ChannelName, ViReal64 Value);
/* Each channel named: ITavrolenDCChannelCalibrationOutputVoltage.VMON_Offset. */
ViStatus TavrolenDC_VMON_Offset(ViSession Vi, ViConstString ChannelName, ViReal64 Value);
/* The first channel named: ITavrolenDCChannelCalibrationOutputVoltage.SetPointQuery. */
ViStatus TavrolenDC_SetPointQuery(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* Each channel named: ITavrolenDCChannelCalibrationOutputVoltageProtection.Calculate. */
ViStatus TavrolenDC_OutVoltProtCalculate(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelCalibrationModel.ConfigureLastCalDate. */
ViStatus TavrolenDC_ConfigureLastCalDate(ViSession Vi, ViConstString ChannelName, ViReal64 Month, ViReal64 Day,
                                         ViReal64 Year);
/* Each channel named: ITavrolenDCChannelCalibrationModel.ConfigureNextCalDate. */
ViStatus TavrolenDC_ConfigureNextCalDate(ViSession Vi, ViConstString ChannelName, ViReal64 Month, ViReal64 Day,
                                         ViReal64 Year);
/* The first channel named: ITavrolenDCChannelCalibrationModel.QueryNextCalDate. */
ViStatus TavrolenDC_QueryNextCalDate(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* The first channel named: ITavrolenDCChannelCalibrationModel.QueryLastCalDate. */
ViStatus TavrolenDC_QueryLastCalDate(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize, ViChar Val[]);
/* The first channel named: ITavrolenDCChannelCalibrationModel.InitialOutputStateQuery. */
ViStatus TavrolenDC_InitialOutputStateQuery(ViSession Vi, ViConstString ChannelName, ViInt32 BufferSize,
                                            ViChar Val[]);
/* Each channel named: ITavrolenDCChannelCalibrationInitial.VoltageMON. */
ViStatus TavrolenDC_VoltageMON(ViSession Vi, ViConstString ChannelName);
/* Each channel named: ITavrolenDCChannelCalibrationInitial.CurrentMON. */
ViStatus TavrolenDC_CurrentMON(ViSession Vi, ViConstString ChannelName);
/* The first channel named: ITavrolenDCChannelCalibrationInitial.get_Amplitude. */
ViStatus TavrolenDC_GetInitialVoltage2(ViSession Vi, ViConstString ChannelName, ViReal64* Amplitude);
/* Each channel named: ITavrolenDCChannelCalibrationInitial.put_Amplitude. */
ViStatus TavrolenDC_SetInitialVoltage2(ViSession Vi, ViConstString ChannelName, ViReal64 Amplitude);

/* Functions of the whole instrument: clear, triggers, system, network, direct I/O */
/* ITavrolenDC.Clear. */
ViStatus TavrolenDC_Clear2(ViSession Vi);
/* ITavrolenDCTrigger.AbortAll. */
ViStatus TavrolenDC_TriggerAbortAll(ViSession Vi);
/* ITavrolenDCTrigger.SendSoftwareTriggerAll. */
ViStatus TavrolenDC_SendSoftwareTriggerAll(ViSession Vi, ViInt32 TriggerType);
/* ITavrolenDCSystem.QueryFault. */
ViStatus TavrolenDC_QueryFault(ViSession Vi, ViUInt8* Register1, ViUInt8* Register2, ViUInt8* Register3,
                               ViUInt8* Register4);
/* ITavrolenDCSystem.SlaveUpgrade. */
ViStatus TavrolenDC_SlaveUpgrade(ViSession Vi);
/* ITavrolenDCSystem.ClearAll. */
ViStatus TavrolenDC_SystemClearAll(ViSession Vi);
/* ITavrolenDCSystemNet.QueryNetIP. */
ViStatus TavrolenDC_QueryNetIP(ViSession Vi, ViInt32 SetpointIPAddressBufferSize, ViChar SetpointIPAddress[],
                               ViInt32 ActualIPAddressBufferSize, ViChar ActualIPAddress[]);
/* ITavrolenDCSystemNet.QueryNetMask. */
ViStatus TavrolenDC_QueryNetMask(ViSession Vi, ViInt32 SetpointMaskAddressBufferSize, ViChar SetpointMaskAddress[],
                                 ViInt32 ActualMaskAddressBufferSize, ViChar ActualMaskAddress[]);
/* ITavrolenDCSystemNet.QueryNetGate. */
ViStatus TavrolenDC_QueryNetGate(ViSession Vi, ViInt32 BufferSize, ViChar ActualGateAddress[]);
/* ITavrolenDCSystemNet.QueryNetDNS. */
ViStatus TavrolenDC_QueryNetDNS(ViSession Vi, ViInt32 BufferSize, ViChar ActualDNSAddress[]);
/* ITavrolenDCSystemNet.ConfigureNetDNS. */
ViStatus TavrolenDC_ConfigureNetDNS(ViSession Vi, ViConstString ConfigDNSAddress);
/* ITavrolenDCSystemNet.ConfigureNetGate. */
ViStatus TavrolenDC_ConfigureNetGate(ViSession Vi, ViConstString ConfigGateAddress);
/* ITavrolenDCSystemNet.ConfigureNetIP. */
ViStatus TavrolenDC_ConfigureNetIP(ViSession Vi, ViConstString ConfigIPAddress);
/* ITavrolenDCSystemNet.ConfigureNetMask. */
ViStatus TavrolenDC_ConfigureNetMask(ViSession Vi, ViConstString ConfigMaskAddress);
/* ITavrolenDCSystemNet.ConfigureNetLANLED. */
ViStatus TavrolenDC_ConfigureNetLANLED(ViSession Vi, ViConstString Blink);
/* ITavrolenDCSystemNet.QueryNetLANLED. */
ViStatus TavrolenDC_QueryNetLANLED(ViSession Vi, ViBoolean* RetVal);
/* Reads up to BufferSize bytes from the instrument; ReturnCount receives the number read. A negative BufferSize,
   or a VI_NULL Buffer with a positive size, is refused before anything is read. */
ViStatus TavrolenDC_viRead(ViSession Vi, ViInt32 BufferSize, ViByte Buffer[], ViInt32* ReturnCount);
/* Writes Count bytes to the instrument; ReturnCount receives the number written. A negative Count, or a VI_NULL
   Buffer with a positive Count, is refused before anything is written. */
ViStatus TavrolenDC_viWrite(ViSession Vi, const ViByte Buffer[], ViInt32 Count, ViInt64* ReturnCount);

#ifdef __cplusplus
}
#endif
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* TAVROLENDC_H */
