#pragma once
// The test root over a real VISA-COM session, with the root class's I/O set-up after the session
// opens and its carriage-return rule after identification on a serial line.
#include "dfw/session/dfwvisacomsession.h"
#include "tavrolendcdriver/root/rootiosetup.h"
#include "tests/tavrolendcdriver/testdriver.h"

class CVisaTestRoot : public CTestRoot {
public:
    IIoSession* GetIoSession() override { return &visaSession; }

    HRESULT InitializeIo() override
    {
        HRESULT hr = CDriver::InitializeIo();
        if (FAILED(hr) || GetSimulate()) return hr;
        return SetUpOpenedSession(*this, visaSession, interfaceKind);
    }

    HRESULT IdentifyInstrument() override
    {
        HRESULT hr = CDriver::IdentifyInstrument();
        if (SUCCEEDED(hr)) ApplySerialTerminatorRule(*this, interfaceKind);
        return hr;
    }

    CVisaComSession visaSession;
    VisaInterfaceType interfaceKind = VisaInterfaceOther;
};
