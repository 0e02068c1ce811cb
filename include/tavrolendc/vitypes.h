/* The IVI-C scalar types on LP64 (ViInt32 is 32 bits, never the 64-bit C long): the one
   definition that TavrolenDC.h and the C++ side of the IVI-C layer share. A VISA installation's
   standard visatype.h defines the same names; whichever comes first serves, so that it may be
   included before or after TavrolenDC.h: when it was included first, or can be found on the
   include path, its definitions are used and none is repeated here. Otherwise each name is
   spelt exactly as the standard header spells it for gcc and clang (the 64-bit integers as
   <sys/types.h>'s int64_t and u_int64_t), so that a visatype.h included later (from a folder of
   its own, through a vendor's visa.h) repeats identical typedefs and macros, which C11 and C++
   accept; C99 does not, so a C99 client includes visatype.h first. */
#ifndef TAVROLENDC_VITYPES_H
#define TAVROLENDC_VITYPES_H

#if !defined(__VISATYPE_HEADER__) && defined(__has_include)
#if __has_include(<visatype.h>)
#include <visatype.h>
#endif
#endif

#ifndef __VISATYPE_HEADER__
#include <sys/types.h>

typedef signed int ViInt32;
typedef unsigned int ViUInt32;
typedef signed short ViInt16;
typedef unsigned short ViUInt16;
typedef signed char ViInt8;
typedef unsigned char ViUInt8;
typedef int64_t ViInt64;
typedef u_int64_t ViUInt64;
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
#define VI_NULL (0)
#define VI_TRUE (1)
#define VI_FALSE (0)
#define VI_SUCCESS (0L)
#endif

/* The driver's functions take these sizes; an older visatype.h with a 64-bit ViInt32 fails here
   instead of calling with the wrong layout. */
typedef char TavrolenDC_ViInt32_is_32_bits[sizeof(ViInt32) == 4 && sizeof(ViUInt32) == 4 ? 1 : -1];
typedef char TavrolenDC_ViSession_is_32_bits[sizeof(ViSession) == 4 && sizeof(ViAttr) == 4 ? 1 : -1];
typedef char TavrolenDC_ViBoolean_is_16_bits[sizeof(ViBoolean) == 2 ? 1 : -1];
typedef char TavrolenDC_ViInt64_is_64_bits[sizeof(ViInt64) == 8 ? 1 : -1];

#endif
