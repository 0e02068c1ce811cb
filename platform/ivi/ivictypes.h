#pragma once
/* The IVI-C scalar types on LP64 (32-bit ViInt32, never the 64-bit C long), shared by the C++
   side of the IVI-C layer and the installed C header, which spells the same definitions under the
   same guard so that either may come first. */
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
