/* A visatype.h shaped as the standard header that VISA installations ship, as gcc and clang see it
   (the only branch written here), from that header's description: its own guard, the 64-bit
   integers from <sys/types.h> (int64_t and u_int64_t), the 32-bit ones chosen by LONG_MAX,
   ViConstString under a guard of its own, parenthesised constants, and every definition made
   without regard to anyone else's. */
#ifndef __VISATYPE_HEADER__
#define __VISATYPE_HEADER__

#define _VI_FAR
#define _VI_FUNC
#define _VI_FUNCC
#define _VI_FUNCH
#define _VI_SIGNED signed
#define _VI_PTR _VI_FAR *

#if defined(__GNUC__) && (__GNUC__ >= 3)
#include <limits.h>
#include <sys/types.h>
typedef u_int64_t ViUInt64;
typedef int64_t ViInt64;
#define _VI_INT64_UINT64_DEFINED
#else
#error "this stand-in holds the gcc and clang branch only"
#endif

#if defined(_VI_INT64_UINT64_DEFINED)
typedef ViUInt64 _VI_PTR ViPUInt64;
typedef ViInt64 _VI_PTR ViPInt64;
#endif

#if defined(LONG_MAX) && (LONG_MAX > 0x7FFFFFFFL)
typedef unsigned int ViUInt32;
typedef _VI_SIGNED int ViInt32;
#else
typedef unsigned long ViUInt32;
typedef _VI_SIGNED long ViInt32;
#endif
typedef ViUInt32 _VI_PTR ViPUInt32;
typedef ViInt32 _VI_PTR ViPInt32;

typedef unsigned short ViUInt16;
typedef _VI_SIGNED short ViInt16;
typedef ViUInt16 _VI_PTR ViPUInt16;
typedef ViInt16 _VI_PTR ViPInt16;

typedef unsigned char ViUInt8;
typedef _VI_SIGNED char ViInt8;
typedef ViUInt8 _VI_PTR ViPUInt8;
typedef ViInt8 _VI_PTR ViPInt8;

typedef void _VI_PTR ViAddr;
typedef char ViChar;
typedef ViChar _VI_PTR ViPChar;
typedef unsigned char ViByte;
typedef ViByte _VI_PTR ViPByte;
typedef float ViReal32;
typedef ViReal32 _VI_PTR ViPReal32;
typedef double ViReal64;
typedef ViReal64 _VI_PTR ViPReal64;

typedef ViPByte ViBuf;
typedef ViPChar ViString;
#ifndef _VI_CONST_STRING_DEFINED
typedef const ViChar _VI_PTR ViConstString;
#define _VI_CONST_STRING_DEFINED
#endif
typedef ViString ViRsrc;
typedef ViUInt16 ViBoolean;
typedef ViBoolean _VI_PTR ViPBoolean;

typedef ViInt32 ViStatus;
typedef ViStatus _VI_PTR ViPStatus;
typedef ViUInt32 ViVersion;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViSession _VI_PTR ViPSession;
typedef ViUInt32 ViAttr;

#define VI_NULL (0)
#define VI_TRUE (1)
#define VI_FALSE (0)
#define VI_SUCCESS (0L)

#endif
