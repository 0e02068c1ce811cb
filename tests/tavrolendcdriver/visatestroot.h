#pragma once
// The test root over a real VISA-COM session, with the root class's I/O set-up after the session
// opens: the 10000 ms time-out, and on a LAN resource the ten VISA attributes in their order.
#include <variant>

#include "dfw/dfwvisacomsession.h"
#include "tests/tavrolendcdriver/testdriver.h"

class CVisaTestRoot : public CTestRoot {
public:
    // One VISA attribute of the LAN set-up, in the form the session sets it.
    struct LanAttribute {
        LONG id;
        std::variant<bool, USHORT, ULONG> value;
    };
    static constexpr LanAttribute kLanAttributes[] = {
        {0x3FFF0005 /* MAX_QUEUE_LENGTH */, ULONG{50}},  {0x3FFF0016 /* SEND_END_EN */, false},
        {0x3FFF0036 /* SUPPRESS_END_EN */, false},       {0x3FFF0018 /* TERMCHAR */, USHORT{10}},
        {0x3FFF0038 /* TERMCHAR_EN */, false},           {0x3FFF001C /* IO_PROT */, USHORT{1}},
        {0x3FFF001E /* DMA_ALLOW_EN */, false},          {0x3FFF0192 /* FILE_APPEND_EN */, false},
        {0x3FFF019A /* TCPIP_NODELAY */, true},          {0x3FFF019B /* TCPIP_KEEPALIVE */, false},
    };

    IIoSession* GetIoSession() override { return &visaSession; }
    IVisaComSession* GetVisaComSession() { return &visaSession; }

    HRESULT InitializeIo() override
    {
        HRESULT hr = CDriver::InitializeIo();
        if (FAILED(hr) || GetSimulate()) return hr;
        VisaInterfaceType kind = VisaInterfaceOther;
        hr = GetVisaComSession()->get_SessionInfo()->GetInterfaceType(&kind);
        if (SUCCEEDED(hr)) hr = visaSession.SetTimeout(10000);
        if (FAILED(hr) || kind != VisaInterfaceTcpip) return hr;
        for (const LanAttribute& attribute : kLanAttributes) {
            hr = std::visit([&](auto value) { return GetVisaComSession()->SetAttribute(attribute.id, value); },
                            attribute.value);
            if (FAILED(hr)) return hr;
        }
        return hr;
    }

    CVisaComSession visaSession;
};
