/*
 * Builds and tears down the root driver object and adapts the driver core's start-up steps to
 * these instruments. Construction fills the settings and creates the error reporter before the
 * base class constructs itself. Opening the I/O session records the interface kind, which
 * identification later reads to decide on serial terminators. The channel names and descriptors
 * are static tables shared by every root.
 */
#include "tavrolendcdriver/root/tavrolendc.h"

#include <array>
#include <string>

#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/models/enumcommands.h"
#include "tavrolendcdriver/models/supportedmodels.h"
#include "tavrolendcdriver/root/rootiosetup.h"
#include "tavrolendcdriver/root/tavrolendcsettings.h"
#include "tavrolendcdriver/tavrolendcids.h"

TavrolenDC::TavrolenDC() = default;

HRESULT TavrolenDC::FinalConstruct()
{
    // The driver's tables serve every root; installing them again changes nothing.
    InstallTavrolenDCModelTable();
    InstallTavrolenDCEnumTypes();
    FillTavrolenDCSettings(m_settings);
    // make_unique can throw, so it runs inside CallNoThrow and its outcome arrives as hr; on
    // failure the base construction is skipped.
    HRESULT hr = CallNoThrow([&] {
        m_pErrorReporter = std::make_unique<CTavrolenDCErrorReporter>(static_cast<ICallContextProvider*>(this));
        return S_OK;
    });
    return SUCCEEDED(hr) ? _Driver<TavrolenDC>::FinalConstruct() : hr;
}

HRESULT TavrolenDC::OnFinalConstruct()
{
    m_settings.selfTestTimeout = 30000;
    m_settings.disableTimeout = 30000;
    m_settings.resetTimeout = 30000;
    m_lPostWriteDelay = 100;
    return S_OK;
}

void TavrolenDC::FinalRelease()
{
    // The reporter goes last, so GetErrorReporter still returns a live object while the base
    // releases.
    _Driver<TavrolenDC>::FinalRelease();
    m_pErrorReporter.reset();
}

const char* const* TavrolenDC::GetPhysicalChannelNames()
{
    static const std::array<std::string, 31> names = [] {
        std::array<std::string, 31> list;
        for (size_t i = 0; i < list.size(); ++i) list[i] = "Channel" + std::to_string(i + 1);
        return list;
    }();
    // These pointers refer into the strings of names, which is static and const, so they stay
    // valid. Index 0 gives "Channel1", index 30 "Channel31", and slot 31 is left for the end mark.
    static const std::array<const char*, 32> pointers = [] {
        std::array<const char*, 32> list{};
        for (size_t i = 0; i < names.size(); ++i) list[i] = names[i].c_str();
        list[31] = "";
        return list;
    }();
    return pointers.data();
}

const CRepCapDescriptor* const* TavrolenDC::GetRepCapDescriptors()
{
    static const CRepCapDescriptor channels{TavrolenDCOutputChannel::ClassName(),
                                            &TavrolenDCOutputChannel::CreateOutputChannel, &GetPhysicalChannelNames};
    static const CRepCapDescriptor* const list[] = {&channels, nullptr};
    return list;
}

// The interface kind is kept for identification, which treats a serial line apart; a simulated
// session has none.
HRESULT TavrolenDC::InitializeIo()
{
    // Reset first, so a failed or simulated opening does not keep the kind of an earlier session.
    m_eInterfaceKind = VisaInterfaceOther;
    HRESULT hr = CDriver::InitializeIo();
    if (FAILED(hr) || GetSimulate()) return hr;
    return SetUpOpenedSession(*this, m_VisaComSession, m_eInterfaceKind);
}

HRESULT TavrolenDC::IdentifyInstrument()
{
    // The terminator rule reads the instrument model, so identification has to succeed before it
    // runs.
    const HRESULT hr = CDriver::IdentifyInstrument();
    if (SUCCEEDED(hr)) ApplySerialTerminatorRule(*this, m_eInterfaceKind);
    return hr;
}

bool TavrolenDC::IsModelSupportedImpl()
{
    // The pattern is tried only when the base check refuses the model; "BKV12", for example,
    // passes through it.
    return CDriver::IsModelSupportedImpl() || MatchesModelPattern(GetInstrumentModel());
}

// Both run as complete traced calls of the root's own interfaces.
HRESULT TavrolenDC::ResetThroughUtility() { return static_cast<IIviDriverUtility*>(this)->Reset(); }

HRESULT TavrolenDC::PutInherentFlag(InherentFlag flag, VARIANT_BOOL value)
{
    IIviDriverOperation* operation = this;
    switch (flag) {
    case InherentFlag::Cache:
        return operation->put_Cache(value);
    case InherentFlag::InterchangeCheck:
        return operation->put_InterchangeCheck(value);
    case InherentFlag::QueryInstrumentStatus:
        return operation->put_QueryInstrumentStatus(value);
    case InherentFlag::RangeCheck:
        return operation->put_RangeCheck(value);
    case InherentFlag::RecordCoercions:
        return operation->put_RecordCoercions(value);
    case InherentFlag::Simulate:
        return operation->put_Simulate(value);
    }
    // Reached only by a flag value outside the cases above.
    return E_UNEXPECTED;
}

CDriver* TavrolenDC::PinDriverForCall()
{
    // The reference taken here is left to the caller, who has to release it after the call.
    static_cast<CNode*>(this)->AddRef();
    return this;
}
