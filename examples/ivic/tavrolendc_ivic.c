/* A C99 client of the IVI-C driver: opens a session in simulation, reads status texts, closes it
   twice, and shows how a failed init reports itself through GetError(VI_NULL). Exits 0 when the
   driver answered as documented. */
#include <stdio.h>
#include <string.h>

#include "TavrolenDC.h"

static int failures = 0;

/* Counts a failure instead of exiting, so the later checks still run and report. */
static void Check(int ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

int main(void)
{
    ViChar resource[] = "TCPIP0::192.0.2.1::INSTR";
    ViChar message[TAVROLENDC_MAX_MESSAGE_BUF_SIZE];
    ViChar description[512];
    ViSession vi = VI_NULL;
    ViStatus code = VI_SUCCESS;
    ViStatus status;

    status = TavrolenDC_InitWithOptions(resource, VI_FALSE, VI_FALSE, "Simulate=1", &vi);
    Check(status == VI_SUCCESS && vi != VI_NULL, "InitWithOptions opens a simulated session");

    /* The text is expected with %1, %2 and %3 still in place, because only a code is passed and no
       values to fill them. */
    status = TavrolenDC_error_message(vi, TAVROLENDC_ERROR_INVALID_VALUE, message);
    Check(status == VI_SUCCESS && strcmp(message, "Invalid value (%1) for method %2, parameter %3.") == 0,
          "error_message of an invalid value");
    status = TavrolenDC_error_message(VI_NULL, TAVROLENDC_ERROR_INVALID_SESSION_HANDLE, message);
    Check(status == VI_SUCCESS && strcmp(message, "Invalid session handle.") == 0,
          "error_message of an invalid session, without a session");

    Check(TavrolenDC_close(vi) == VI_SUCCESS, "close");
    /* The handle was passed by value, so vi still holds the closed session's number and the driver
       has to recognise it as stale. */
    Check(TavrolenDC_close(vi) == TAVROLENDC_ERROR_INVALID_SESSION_HANDLE, "a second close is an invalid session");

    /* A non-null start value makes the next check meaningful: vi can equal VI_NULL afterwards only
       if the failed call wrote it. */
    vi = 42;
    status = TavrolenDC_InitWithOptions(resource, VI_FALSE, VI_FALSE, "Simulate=maybe", &vi);
    Check(status == TAVROLENDC_ERROR_BAD_OPTION_VALUE && vi == VI_NULL, "Simulate=maybe fails and leaves no session");
    /* The failed call left no session to ask, so its error is read through VI_NULL. */
    status = TavrolenDC_GetError(VI_NULL, &code, (ViInt32)sizeof description, description);
    Check(status == VI_SUCCESS && code == TAVROLENDC_ERROR_BAD_OPTION_VALUE &&
              strncmp(description, "TavrolenDC: ", 12) == 0,
          "GetError(VI_NULL) has the driver's text");
    printf("%s\n", description);
    /* The count is reduced to 0 or 1, because an exit status may keep only its low bits. */
    return failures == 0 ? 0 : 1;
}
