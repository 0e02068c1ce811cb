/* A minimal visatype.h in the style of a VISA installation's standard header, written for these
   tests from the IVI/VISA type list: its own guard, the LP64 sizes with the 64-bit integers as
   long long, parenthesised constants and the pointer types, all defined without regard to anyone
   else's definitions. */
#ifndef __VISATYPE_HEADER__
#define __VISATYPE_HEADER__

#define _VI_FAR
#define _VI_FUNC
#define _VI_FUNCC
#define _VI_FUNCH
#define _VI_SIGNED signed
#define _VI_PTR _VI_FAR *

typedef unsigned int ViUInt32;
typedef _VI_SIGNED int ViInt32;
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

typedef unsigned long long ViUInt64;
typedef _VI_SIGNED long long ViInt64;
typedef ViInt64 _VI_PTR ViPInt64;
typedef ViUInt64 _VI_PTR ViPUInt64;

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
typedef const ViByte _VI_PTR ViConstBuf;
typedef ViPChar ViString;
typedef const ViChar _VI_PTR ViConstString;
typedef ViString ViRsrc;
typedef ViString ViKeyId;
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
#define _VI_ERROR (-2147483647L - 1)

#endif
