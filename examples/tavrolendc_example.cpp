// Example client. The driver's COM classes are not built yet, so this shows the layers beneath
// them at work: a simulated power supply on a loopback port, the driver's VISA-COM session opened
// on it, an identification, a setting written and read back, and a message-table error report.
#include <cstdio>
#include <string>

#include "dfw/core/dfwenumformatter.h"
#include "dfw/core/dfwnode.h"
#include "dfw/session/dfwvisacomsession.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "tavrolendcdriver/errorreporter.h"
#include "tests/instrument/tcpinstrument.h"

namespace {

struct NoCallContext : ICallContextProvider {
    const CMethodIdentity* GetCallContext() override { return nullptr; }
};
struct NoPoll : IInstrErrorPoller {
    HRESULT PollInstrErrors() override { return S_OK; }
};
struct NoEnums : IEnumFormatter {
    HRESULT EnumToString(const char*, LONG, std::string*) override { return E_NOTIMPL; }
    HRESULT EnumFromString(const char*, const char*, LONG*) override { return E_NOTIMPL; }
    LONG GetMaxCommandLength(const char*) override { return 0; }
};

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

}  // namespace

int main()
{
    tdcsim::TcpInstrument instrument("Tavrolen Instruments,TVN40-15,SIM0001,1.00");
    NoCallContext context;
    CTavrolenDCErrorReporter reporter(&context);
    NoPoll poller;
    NoEnums enums;
    CVisaComSession session;

    std::printf("Simulated instrument at %s\n", instrument.ResourceName().c_str());
    if (FAILED(session.Initialize(instrument.ResourceName(), &poller, &reporter, &enums))) {
        std::printf("Open failed: %s\n", LastErrorDescription().c_str());
        return 1;
    }
    std::string identity;
    session.QueryString("*IDN?", identity, -2);
    std::printf("*IDN? -> %s\n", identity.c_str());

    session.WriteString(std::string("SOUR1:VOLT 12.5"), true, -2);
    double volts = 0;
    session.QueryNumber("SOUR1:VOLT?", &volts, true, -2);
    std::printf("SOUR1:VOLT? -> %g V\n", volts);
    session.Close();

    // A closed session refuses further I/O as not initialized.
    HRESULT hr = session.QueryNumber("SOUR1:VOLT?", &volts, true, -2);
    std::printf("After Close: 0x%08X\n", static_cast<unsigned>(hr));

    CVisaComSession unreachable;
    hr = unreachable.Initialize("TCPIP0::no-such-host.invalid::5025::SOCKET", &poller, &reporter, &enums);
    std::printf("Unknown host: 0x%08X %s\n", static_cast<unsigned>(hr), LastErrorDescription().c_str());
    return 0;
}
