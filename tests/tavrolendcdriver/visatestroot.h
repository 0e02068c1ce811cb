#pragma once
// The test root over a real VISA-COM session, with the root class's I/O set-up after the session
// opens: the 10000 ms time-out; on a LAN resource the ten VISA attributes in their order; on a
// serial resource the line settings with the DriverSetup "BaudRate" and carriage-return
// terminators; and after identification on a serial line, carriage returns for PKR and TVN.
#include <cstdlib>
#include <string>
#include <variant>

#include "dfw/session/dfwvisacomsession.h"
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
        if (SUCCEEDED(hr)) interfaceKind = kind;
        if (SUCCEEDED(hr) && kind == VisaInterfaceSerial) return SetUpSerialLine();
        if (FAILED(hr) || kind != VisaInterfaceTcpip) return hr;
        for (const LanAttribute& attribute : kLanAttributes) {
            hr = std::visit([&](auto value) { return GetVisaComSession()->SetAttribute(attribute.id, value); },
                            attribute.value);
            if (FAILED(hr)) return hr;
        }
        return hr;
    }

    HRESULT IdentifyInstrument() override
    {
        HRESULT hr = CDriver::IdentifyInstrument();
        if (FAILED(hr) || interfaceKind != VisaInterfaceSerial) return hr;
        std::string family = GetInstrumentModel().substr(0, 3);
        if (family == "PKR" || family == "TVN") {
            SetReadTerminator("\r");
            SetWriteTerminator("\r");
        }
        return hr;
    }

    // 115200 unless DriverSetup names a baud rate; its leading decimal integer, 0 without digits.
    LONG BaudRate()
    {
        std::string text = GetDriverSetupOption("BaudRate");
        size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return 115200;
        return static_cast<LONG>(std::strtol(text.c_str() + first, nullptr, 10));
    }

    HRESULT SetUpSerialLine()
    {
        IVisaSession* visa = nullptr;
        HRESULT hr = GetVisaComSession()->get_DirectIo()->GetIVisaSessionPointer(&visa);
        if (SUCCEEDED(hr)) {
            ISerial* serial = nullptr;
            hr = visa->QueryInterface(IID_OF(ISerial), reinterpret_cast<void**>(&serial));
            visa->Release();
            if (SUCCEEDED(hr)) {
                if (SUCCEEDED(hr)) hr = serial->put_EndIn(ASRL_END_TERMCHAR);
                if (SUCCEEDED(hr)) hr = serial->put_EndOut(ASRL_END_NONE);
                if (SUCCEEDED(hr)) hr = serial->put_BaudRate(BaudRate());
                if (SUCCEEDED(hr)) hr = serial->put_DataBits(8);
                if (SUCCEEDED(hr)) hr = serial->put_Parity(ASRL_PAR_NONE);
                if (SUCCEEDED(hr)) hr = serial->put_StopBits(ASRL_STOP_ONE);
                if (SUCCEEDED(hr)) hr = serial->put_FlowControl(ASRL_FLOW_NONE);
                serial->Release();
            }
        }
        // Carriage returns whether or not the line took every setting.
        SetReadTerminator("\r");
        SetWriteTerminator("\r");
        return hr;
    }

    CVisaComSession visaSession;
    VisaInterfaceType interfaceKind = VisaInterfaceOther;
};
