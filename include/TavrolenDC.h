/* TavrolenDC: the IVI-C interface of the DC power-supply driver (libtavrolendc).
   Plain C99; every function returns a ViStatus: 0 success, positive a warning, negative an error.

   Text outputs that take a buffer size follow the IVI-C buffer rule: a size of 0 (or a VI_NULL
   buffer) returns the size needed, terminator included, and writes nothing; a negative size, or
   one of at least the size needed, copies the whole text and returns 0 (or the call's warning); a
   smaller positive size copies size - 1 bytes and a terminator and returns the size needed. The
   classic functions without a size (error_query, error_message) take buffers of 256 bytes. */
#ifndef TAVROLENDC_H
#define TAVROLENDC_H

/* The IVI-C types on LP64: ViInt32 is 32 bits (never the C long). */
#ifndef TDC_VI_TYPES_DEFINED
#define TDC_VI_TYPES_DEFINED
#include <stdint.h>
typedef signed int ViInt32;
typedef unsigned int ViUInt32;
typedef short ViInt16;
typedef unsigned short ViUInt16;
typedef signed char ViInt8;
typedef unsigned char ViUInt8;
typedef int64_t ViInt64;
typedef uint64_t ViUInt64;
typedef unsigned char ViByte;
typedef char ViChar;
typedef float ViReal32;
typedef double ViReal64;
typedef ViUInt16 ViBoolean;
typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViUInt32 ViAttr;
typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViByte* ViBuf;
typedef void* ViAddr;
#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0
#define VI_SUCCESS 0
#endif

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

#ifdef __cplusplus
}
#endif
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* TAVROLENDC_H */
