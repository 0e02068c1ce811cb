/* Opens a session with the ID query on and closes it: exit status 0 when the driver accepts the
   instrument's identification, 1 with the driver's text otherwise. */
#include <stdio.h>

#include "TavrolenDC.h"

int main(int argc, char** argv)
{
    ViSession vi = VI_NULL;
    ViStatus status;
    ViStatus code = 0;
    ViChar text[512] = "";
    if (argc != 2) {
        fprintf(stderr, "usage: %s <resource name>\n", argv[0]);
        return 2;
    }
    status = TavrolenDC_init(argv[1], VI_TRUE, VI_FALSE, &vi);
    if (status < 0) {
        TavrolenDC_GetError(VI_NULL, &code, (ViInt32)sizeof text, text);
        fprintf(stderr, "%s: 0x%08X %s\n", argv[1], (unsigned)status, text);
        return 1;
    }
    TavrolenDC_close(vi);
    return 0;
}
