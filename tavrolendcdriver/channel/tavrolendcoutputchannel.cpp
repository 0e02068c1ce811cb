#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"

#include <array>

#include "tavrolendcdriver/tavrolendcids.h"

TavrolenDCOutputChannel::TavrolenDCOutputChannel() = default;

CNode* TavrolenDCOutputChannel::CreateOutputChannel()
{
    CComObject<TavrolenDCOutputChannel>* channel = nullptr;
    return SUCCEEDED(CComObject<TavrolenDCOutputChannel>::CreateInstance(&channel)) ? channel : nullptr;
}

const CRepCapDescriptor* const* TavrolenDCOutputChannel::GetRepCapDescriptors()
{
    static const CRepCapDescriptor* const none[] = {nullptr};
    return none;
}

IErrorReporter* TavrolenDCOutputChannel::GetErrorReporter()
{
    IErrorReporter* attached = CRepCap::GetErrorReporter();
    return attached != nullptr ? attached : &m_detachedReporter;
}

CCallContextStack* TavrolenDCOutputChannel::GetCallContextStack()
{
    CCallContextStack* attached = CRepCap::GetCallContextStack();
    return attached != nullptr ? attached : &m_detachedCallContext;
}

const CMethodIdentity* TavrolenDCOutputChannel::GetCallContext()
{
    return GetRootDriver() != nullptr ? CRepCap::GetCallContext()
                                      : (m_detachedCallContext.IsEmpty() ? nullptr : m_detachedCallContext.Top());
}

HRESULT TavrolenDCOutputChannel::InterfaceSupportsErrorInfo(REFIID riid)
{
    static const std::array<const char*, 22> kInterfaces = {
        "ITavrolenDCChannel",
        "IIviDCPwrOutput",
        "ITavrolenDCChannelMeasure",
        "ITavrolenDCChannelOutput",
        "ITavrolenDCChannelSource",
        "ITavrolenDCChannelSourceCurrent",
        "ITavrolenDCChannelSourceVoltage",
        "ITavrolenDCChannelStatus",
        "ITavrolenDCChannelTrigger",
        "ITavrolenDCChannelSystem",
        "ITavrolenDCChannelCalibration",
        "ITavrolenDCChannelCalibrationMeasure",
        "ITavrolenDCChannelCalibrationMeasureCurrent",
        "ITavrolenDCChannelCalibrationOutput",
        "ITavrolenDCChannelCalibrationMeasureVoltage",
        "ITavrolenDCChannelCalibrationOutputCurrent",
        "ITavrolenDCChannelCalibrationOutputVoltage",
        "ITavrolenDCChannelCalibrationOutputVoltageProtection",
        "ITavrolenDCChannelCalibrationModel",
        "ITavrolenDCChannelProgram",
        "ITavrolenDCChannelOuputDelay",
        "ITavrolenDCChannelCalibrationInitial",
    };
    for (const char* name : kInterfaces) {
        const IID& iid = std::string_view(name) == "IIviDCPwrOutput" ? IID_OF(IIviDCPwrOutput) : GetTavrolenDCId(name);
        if (IsEqualIID(iid, riid)) return S_OK;
    }
    return S_FALSE;
}
