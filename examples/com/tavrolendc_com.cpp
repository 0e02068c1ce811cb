// A C++ client of the installed driver, through its COM face: it creates the driver by its class
// identifier (the library registered with tdc_regsvr), initializes it in simulation or on the
// instrument named on the command line, makes a setting on an output channel, measures and closes.
// Built from the installed tree alone: pkg-config tavrolendc-com, or find_package(TavrolenDC) and
// the target TavrolenDC::com.
#include <cstdio>
#include <string>

#include "tavrolendc/tavrolendccom.h"

namespace {

// A failed call prints the driver's description of it, from the thread's error object.
bool Check(HRESULT hr, const char* what)
{
    if (SUCCEEDED(hr)) return true;
    CComBSTR description;
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&description);
    std::fprintf(stderr, "%s failed: 0x%08X %s\n", what, static_cast<unsigned>(hr), NarrowFromBstr(description).c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // With no resource name the driver simulates the instrument.
    const std::string resource = argc > 1 ? argv[1] : "TCPIP0::192.168.1.20::5025::SOCKET";
    const char* options = argc > 1 ? "" : "Simulate=true";

    CComPtr<ITavrolenDC> driver;
    if (!Check(CoCreateInstance(CLSID_TavrolenDC, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ITavrolenDC),
                                reinterpret_cast<void**>(&driver)),
               "CoCreateInstance"))
        return 1;
    if (!Check(driver->Initialize(CComBSTR(resource.c_str()), VARIANT_TRUE, VARIANT_FALSE, CComBSTR(options)),
               "Initialize"))
        return 1;
    CComPtr<ITavrolenDCChannels> channels;
    CComPtr<ITavrolenDCChannel> channel;
    driver->get_Channels(&channels);
    bool ok = Check(channels->get_Item(CComBSTR("Channel1"), &channel), "Channel1");  // "Channel1" to "Channel31"
    if (ok) {
        CComPtr<ITavrolenDCChannelOutput> output;
        CComPtr<ITavrolenDCChannelMeasure> measure;
        channel->get_Output(&output);
        channel->get_Measure(&measure);
        double volts = 0;
        ok = Check(output->put_OutputEnabled(VARIANT_TRUE), "OutputEnabled") &&  // sends OUTP1:STAT 1
             Check(measure->MeasureVoltage(&volts), "MeasureVoltage");           // sends MEAS1:VOLT?
        if (ok) std::printf("Channel1: %.3f V\n", volts);
    }
    return Check(driver->Close(), "Close") && ok ? 0 : 1;
}
