/* A client of TavrolenDC.h and a VISA installation's header: VISA_HEADER names the header, and
   VISA_FIRST includes it before the driver's header rather than after it. Either way the Vi types
   and constants are one set that both headers' functions take. */
#ifdef VISA_FIRST
#include VISA_HEADER
#endif
#include "TavrolenDC.h"
#ifndef VISA_FIRST
#include VISA_HEADER
#endif

int main(void)
{
    ViSession vi = VI_NULL;
    ViPInt32 count = VI_NULL;
    ViInt64 written = 0;
    ViBoolean on = VI_TRUE;
    TavrolenDC_viWrite(vi, (const ViByte*)"*IDN?\n", 6, &written);
    return TavrolenDC_close(vi) == VI_SUCCESS && count == VI_NULL && on != VI_FALSE;
}
