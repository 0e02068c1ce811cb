/* A client that includes the standard visatype.h before the driver's header. */
#include "visatype.h"
#include "TavrolenDC.h"

int main(void)
{
    ViSession vi = VI_NULL;
    ViPInt32 count = VI_NULL;
    return TavrolenDC_close(vi) == VI_SUCCESS && count == VI_NULL;
}
