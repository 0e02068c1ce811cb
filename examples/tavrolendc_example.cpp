// Example client: the driver's root object in simulation and against the simulated power supply on
// a loopback port. It initializes the driver, reads its identity, makes a setting on an output
// channel, measures, shows how a refused value is reported, and closes.
#include <cstdio>
#include <string>

#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/errorinfo.h"
#include "tavrolendc/tavrolendccom.h"
#include "tavrolendcdriver/root/tavrolendc.h"
#include "tests/instrument/tcpinstrument.h"

namespace {

std::string LastErrorDescription()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::string text = NarrowFromBstr(description);
    SysFreeString(description);
    info->Release();
    return text;
}

template <class I>
CComPtr<I> As(IUnknown* object)
{
    CComPtr<I> result;
    object->QueryInterface(IID_OF(I), reinterpret_cast<void**>(&result));
    return result;
}

// A failed call prints the driver's description of it.
bool Check(HRESULT hr, const char* what)
{
    if (SUCCEEDED(hr)) return true;
    std::printf("  %s failed: 0x%08X %s\n", what, static_cast<unsigned>(hr), LastErrorDescription().c_str());
    return false;
}

// One session: Initialize, identity, a setting and a measurement on channel 1, Close.
void RunSession(const std::string& resource, const std::string& options)
{
    CComObject<TavrolenDC>* object = nullptr;
    if (!Check(CComObject<TavrolenDC>::CreateInstance(&object), "Creating the driver")) return;
    CComPtr<ITavrolenDC> driver = As<ITavrolenDC>(static_cast<ISupportErrorInfo*>(object));
    if (!Check(driver->Initialize(CComBSTR(resource.c_str()), VARIANT_TRUE, VARIANT_FALSE, CComBSTR(options.c_str())),
               "Initialize"))
        return;

    CComPtr<IIviDriverIdentity> identity;
    driver->get_Identity(&identity);
    CComBSTR model, firmware;
    identity->get_InstrumentModel(&model);
    identity->get_InstrumentFirmwareRevision(&firmware);
    std::printf("  Instrument: %s, firmware %s\n", NarrowFromBstr(model).c_str(), NarrowFromBstr(firmware).c_str());

    CComPtr<ITavrolenDCChannels> channels;
    CComPtr<ITavrolenDCChannel> channel;
    driver->get_Channels(&channels);
    if (Check(channels->get_Item(CComBSTR("Channel1"), &channel), "Channel1")) {
        CComPtr<ITavrolenDCChannelOutput> output;
        CComPtr<ITavrolenDCChannelMeasure> measure;
        channel->get_Output(&output);
        channel->get_Measure(&measure);
        Check(measure->put_VoltageAverageCount(3), "VoltageAverageCount");
        Check(output->put_OutputEnabled(VARIANT_TRUE), "OutputEnabled");
        VARIANT_BOOL enabled = VARIANT_FALSE;
        double volts = 0;
        if (Check(output->get_OutputEnabled(&enabled), "OutputEnabled") && Check(measure->MeasureVoltage(&volts), "MeasureVoltage"))
            std::printf("  Channel1: output %s, %.3f V\n", enabled ? "on" : "off", volts);
        // Range checking is on: the instrument averages 1 to 5 readings. The failure is the point, so
        // the output says so before it, lest a user take it for a fault.
        std::printf("  Expected failure next: range checking refuses VoltageAverageCount 9 (it takes 1 to 5).\n");
        Check(measure->put_VoltageAverageCount(9), "VoltageAverageCount(9)");
    }
    Check(driver->Close(), "Close");
}

}  // namespace

int main()
{
    std::printf("In simulation:\n");
    RunSession("", "Simulate=true");

    tdcsim::TcpInstrument instrument("Tavrolen Instruments,TVN40-15,SIM0001,1.00");
    instrument.Logic().ScriptReply("MEAS1:VOLT?", "12.5");
    std::printf("Against the simulated instrument at %s:\n", instrument.ResourceName().c_str());
    RunSession(instrument.ResourceName(), "");
    return 0;
}
