/* A client of TavrolenDC.h and, when VISA_HEADER names one, a VISA installation's header: VISA_FIRST
   includes it before the driver's header rather than after it. Either way the Vi types and
   constants are one set that both headers' functions take, and the 64-bit count is <stdint.h>'s. */
#if defined(VISA_HEADER) && defined(VISA_FIRST)
#include VISA_HEADER
#endif
#include "TavrolenDC.h"
#if defined(VISA_HEADER) && !defined(VISA_FIRST)
#include VISA_HEADER
#endif
#include <stdint.h>

int main(void)
{
    ViSession vi = VI_NULL;
    ViInt32* count = VI_NULL;
    ViInt64 written = 0;
    int64_t sent = 0;
    ViBoolean on = VI_TRUE;
    TavrolenDC_viWrite(vi, (const ViByte*)"*IDN?\n", 6, &written);
    TavrolenDC_viWrite(vi, (const ViByte*)"*IDN?\n", 6, &sent);
    return TavrolenDC_close(vi) == VI_SUCCESS && count == VI_NULL && on != VI_FALSE && written == sent;
}
