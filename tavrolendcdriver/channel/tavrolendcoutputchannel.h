#pragma once
// TavrolenDCOutputChannel: the COM object of one output channel. The root builds one per channel
// name while Initialize runs and lets them go at Close; clients reach them through the root's
// channel collections. Each interface's COM entries come from its member list (rows/); the list of
// the class's interfaces below is the one place that names them; the class adds the node
// operations and the hand-written members.
#include <memory>

#include "dfw/core/dfwinterfacelist.h"
#include "dfw/core/dfwrepcap.h"
#include "dfw/core/dfwtracedobject.h"
#include "platform/atl/dllmodule.h"
#include "platform/com/errorinfo.h"
#include "platform/ivi/ividcpwr.h"
#include "tavrolendcdriver/errorreporter.h"
#include "tavrolendcdriver/resources/registryscripts.h"
#include "tavrolendcdriver/rows/iividcpwroutputrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationinitialrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationmeasurecurrentrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationmeasurerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationmeasurevoltagerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationmodelrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationoutputcurrentrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationoutputrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationoutputvoltageprotectionrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationoutputvoltagerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelcalibrationrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelmeasurerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelouputdelayrows.h"
#include "tavrolendcdriver/rows/itavrolendcchanneloutputrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelprogramrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelsourcecurrentrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelsourcerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelsourcevoltagerows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelstatusrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelsystemrows.h"
#include "tavrolendcdriver/rows/itavrolendcchanneltriggerrows.h"
#include "tavrolendcdriver/tavrolendcids.h"

// Everything a channel object answers to QueryInterface, in its interface map's order: its
// interface layers, its interface map, its error-info table and its part of the row dump.
using TavrolenDCOutputChannelInterfaces = InterfaceList<
    Answers<ISupportErrorInfo>,
    Answers<ITavrolenDCChannel>,
    Answers<IIviDCPwrOutput>,
    Answers<ITavrolenDCChannelMeasure>,
    Answers<ITavrolenDCChannelOutput>,
    Answers<ITavrolenDCChannelSource>,
    Answers<ITavrolenDCChannelSourceCurrent>,
    Answers<ITavrolenDCChannelSourceVoltage>,
    Answers<ITavrolenDCChannelStatus>,
    Answers<ITavrolenDCChannelTrigger>,
    Answers<ITavrolenDCChannelSystem>,
    Answers<ITavrolenDCChannelCalibration>,
    Answers<ITavrolenDCChannelCalibrationMeasure>,
    Answers<ITavrolenDCChannelCalibrationMeasureCurrent>,
    Answers<ITavrolenDCChannelCalibrationOutput>,
    Answers<ITavrolenDCChannelCalibrationMeasureVoltage>,
    Answers<ITavrolenDCChannelCalibrationOutputCurrent>,
    Answers<ITavrolenDCChannelCalibrationOutputVoltage>,
    Answers<ITavrolenDCChannelCalibrationOutputVoltageProtection>,
    Answers<ITavrolenDCChannelCalibrationModel>,
    Answers<ITavrolenDCChannelProgram>,
    Answers<ITavrolenDCChannelOuputDelay>,
    Answers<ITavrolenDCChannelCalibrationInitial>>;

class TavrolenDCOutputChannel : public _RepCap<TavrolenDCOutputChannel>,
                                public CComCoClass<TavrolenDCOutputChannel, &CLSID_TavrolenDCOutputChannel>,
                                public CTracedObject,
                                public ISupportErrorInfo,
                                public InterfaceLayers<TavrolenDCOutputChannel, TavrolenDCOutputChannelInterfaces> {
public:
    // Registered with the server; only the root creates channel objects.
    DECLARE_REGISTRY_RESOURCEID(IDR_TAVROLENDCOUTPUTCHANNEL)

    COM_MAP_FROM_TABLE(TavrolenDCOutputChannel,
                       InterfaceTableOf<TavrolenDCOutputChannel>(TavrolenDCOutputChannelInterfaces{}))

    TavrolenDCOutputChannel();

    static const char* ClassName() { return "TavrolenDCOutputChannel"; }
    static const char* RepCapName() { return "OutputChannel"; }
    // The creator of the root's channel descriptor: a new channel with no reference held, or null.
    static CNode* CreateOutputChannel();

    // Node operations.
    void InitializeState() override { m_eTriggerSource = IviDCPwrTriggerSourceSwTrigFunc; }
    const char* GetClassName() override { return ClassName(); }
    const CRepCapDescriptor* const* GetRepCapDescriptors() override;
    // The root's reporter and call-context stack while attached; detached, the channel's own, so
    // that message 12 still carries its text.
    IErrorReporter* GetErrorReporter() override;
    CCallContextStack* GetCallContextStack() override;
    const CMethodIdentity* GetCallContext() override;

    IviDCPwrTriggerSourceEnum GetTriggerSource() const { return m_eTriggerSource; }

    // ISupportErrorInfo: S_OK for the channel's 22 interfaces.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return SupportsErrorInfo(TavrolenDCOutputChannelInterfaces{}, riid);
    }

    // CTracedObject.
    CNode& GetTracedNode() override { return *this; }
    CDriver* PinDriverForCall() override { return CRepCap::PinDriverForCall(); }
    bool IsAttachedTo(CDriver* driver) override { return CRepCap::IsAttachedTo(driver); }
    ObjectLockType& GetDetachedLock() override { return CComObjectRootEx::GetObjectLock(); }
    LONG GetChannelNumber() override { return GetIndex() + 1; }
    LONG GetPauseSelector() override { return m_lPauseSelector; }
    LONG GetPostWriteDelay() override { return m_lPostWriteDelay; }
    HRESULT QueryOwnInterface(REFIID iid, void** ppv) override { return InternalQueryInterface(iid, ppv); }

    // Hand-written members.
    HRESULT ITavrolenDCChannelTrigger_SendSoftwareTrigger(TavrolenDCTriggerTypeEnum TriggerType);
    HRESULT ITavrolenDCChannelOuputDelay_ReferenceChannel(TavrolenDCReferenceChannelEnum RefChannel);
    HRESULT ITavrolenDCChannelCalibration_CalibrateUnlock();
    // Every class-compliant member is hand-written: IIviDCPwrOutput_ConfigureOVP(Enabled, Limit)...
#define TDC_DECLARE_CLASS_OUTPUT_MEMBER(name, params, args, row) HRESULT IIviDCPwrOutput_##name params;
    IIviDCPwrOutput_MEMBERS(TDC_DECLARE_CLASS_OUTPUT_MEMBER)
#undef TDC_DECLARE_CLASS_OUTPUT_MEMBER

private:
    // This channel's own interface of kind I, whose COM entries make each inner call a traced call.
    template <class I>
    I* Own()
    {
        return static_cast<I*>(this);
    }
    HRESULT PollProtectionCondition(BYTE mask, VARIANT_BOOL* val);
    HRESULT QueryUnregulated(VARIANT_BOOL* val);

    IviDCPwrTriggerSourceEnum m_eTriggerSource = IviDCPwrTriggerSourceSwTrigFunc;
    // 0 from the start, so every write that pauses does pause.
    LONG m_lPauseSelector = 0;
    LONG m_lPostWriteDelay = 100;
    CCallContextStack m_detachedCallContext;
    CTavrolenDCErrorReporter m_detachedReporter{static_cast<ICallContextProvider*>(this)};
};
