/* A C99 client of the IVI-C driver against an instrument: sets a channel's voltage, measures it,
   asks whether the output regulates, names a channel, reads a calibration date, talks to the
   instrument directly and closes. Usage: tavrolendc_ivic_instrument <resource name>, for example
   TCPIP0::192.168.1.20::5025::SOCKET, TCPIP0::192.168.1.20::inst0::INSTR or
   ASRL/dev/ttyUSB0::INSTR. Exits 0 when every call succeeded. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "TavrolenDC.h"

/* Prints the session's error for a failed call and says whether the call succeeded. */
static int Succeeded(ViSession vi, ViStatus status, const char* what)
{
    ViStatus code = VI_SUCCESS;
    ViChar description[512] = "";
    if (status >= VI_SUCCESS) return 1;
    TavrolenDC_GetError(vi, &code, (ViInt32)sizeof description, description);
    fprintf(stderr, "%s failed: 0x%08X %s\n", what, (unsigned)status, description);
    return 0;
}

/* Direct I/O adds no terminator: a message ends as the instrument's line does, with a carriage
   return on a serial line (the driver sets it so there) and a line feed on the network. */
static const char* Terminator(ViSession vi)
{
    const char serial[] = "ASRL";
    ViChar resource[256] = "";
    size_t i;
    if (TavrolenDC_GetAttributeViString(vi, "", TAVROLENDC_ATTR_IO_RESOURCE_DESCRIPTOR, (ViInt32)sizeof resource,
                                        resource) < VI_SUCCESS)
        return "\n";
    for (i = 0; i < sizeof serial - 1; ++i)
        if (toupper((unsigned char)resource[i]) != serial[i]) return "\n";
    return "\r";
}

int main(int argc, char** argv)
{
    ViSession vi = VI_NULL;
    ViReal64 voltage = 0.0;
    ViBoolean regulating = VI_FALSE;
    ViChar name[16];
    ViInt32 needed;
    ViChar date[64];
    ViByte query[16];
    ViByte reply[256];
    ViInt64 written = 0;
    ViInt32 read = 0;
    int ok = 1;

    if (argc != 2) {
        fprintf(stderr, "usage: %s <resource name>\n", argv[0]);
        return 2;
    }
    if (!Succeeded(VI_NULL, TavrolenDC_InitWithOptions(argv[1], VI_FALSE, VI_FALSE, "", &vi), "InitWithOptions"))
        return 1;

    ok &= Succeeded(vi, TavrolenDC_ConfigureVoltageLevel(vi, "Channel2", 12.5), "ConfigureVoltageLevel");
    ok &= Succeeded(vi, TavrolenDC_MeasureVoltage(vi, "Channel2", &voltage), "MeasureVoltage");
    ok &= Succeeded(vi, TavrolenDC_QueryOutputState(vi, "Channel2", TAVROLENDC_VAL_OUTPUT_CONSTANT_VOLTAGE, &regulating),
                    "QueryOutputState");
    printf("Channel2 measures %g V and %s regulating its voltage\n", voltage, regulating ? "is" : "is not");

    /* The buffer rule: a size of 0 asks for the size the name needs. */
    needed = TavrolenDC_GetChannelName(vi, 2, 0, VI_NULL);
    if (needed > 0 && needed <= (ViInt32)sizeof name)
        ok &= Succeeded(vi, TavrolenDC_GetChannelName(vi, 2, (ViInt32)sizeof name, name), "GetChannelName");
    else
        ok = 0;
    ok &= Succeeded(vi, TavrolenDC_QueryLastCalDate(vi, name, (ViInt32)sizeof date, date), "QueryLastCalDate");
    printf("%s was last calibrated on %s\n", name, date);

    sprintf((char*)query, "*IDN?%s", Terminator(vi));
    ok &= Succeeded(vi, TavrolenDC_viWrite(vi, query, (ViInt32)strlen((const char*)query), &written), "viWrite");
    ok &= Succeeded(vi, TavrolenDC_viRead(vi, (ViInt32)sizeof reply - 1, reply, &read), "viRead");
    while (read > 0 && (reply[read - 1] == '\n' || reply[read - 1] == '\r')) --read;
    reply[read] = 0;
    printf("The instrument says: %s\n", (const char*)reply);

    ok &= Succeeded(vi, TavrolenDC_close(vi), "close");
    return ok ? 0 : 1;
}
