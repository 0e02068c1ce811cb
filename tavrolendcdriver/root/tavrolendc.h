#pragma once
// TavrolenDC: the root COM object a client creates, initializes and closes. It is the driver node
// made concrete (its settings, error reporter, I/O session and channel descriptor) and carries the
// COM entries of its interfaces, each from its member list (rows/), with the hand-written members;
// the list of its interfaces below is the one place that names them.
#include <memory>

#include "dfw/core/dfwdriver.h"
#include "dfw/core/dfwinterfacelist.h"
#include "dfw/core/dfwtracedobject.h"
#include "dfw/session/dfwvisacomsession.h"
#include "dfw/shared/dfwdirectbytes.h"
#include "platform/atl/dllmodule.h"
#include "platform/atl/provideclassinfo.h"
#include "platform/com/errorinfo.h"
#include "tavrolendcdriver/errorreporter.h"
#include "tavrolendcdriver/resources/registryscripts.h"
#include "tavrolendcdriver/rows/iiviclasswrapperrows.h"
#include "tavrolendcdriver/rows/iividcpwroutputsrows.h"
#include "tavrolendcdriver/rows/iividcpwrrows.h"
#include "tavrolendcdriver/rows/iividcpwrtriggerrows.h"
#include "tavrolendcdriver/rows/iividriveridentityrows.h"
#include "tavrolendcdriver/rows/iividriveroperationrows.h"
#include "tavrolendcdriver/rows/iividriverutilityrows.h"
#include "tavrolendcdriver/rows/itavrolendcchannelsrows.h"
#include "tavrolendcdriver/rows/itavrolendcrows.h"
#include "tavrolendcdriver/rows/itavrolendcsystemnetrows.h"
#include "tavrolendcdriver/rows/itavrolendcsystemrows.h"
#include "tavrolendcdriver/rows/itavrolendctriggerrows.h"
#include "tavrolendcdriver/tavrolendcids.h"

// Everything a root object answers to QueryInterface, in its interface map's order: its interface
// layers, its interface map, its error-info table and its part of the row dump. IIviDriver is the
// first part of ITavrolenDC (and of IIviDCPwr), IIviComponentIdentity of IIviDriverIdentity.
// IDirectByteRead is the IVI-C layer's own, outside the type library.
using TavrolenDCInterfaces = InterfaceList<
    Answers<ISupportErrorInfo>,
    Answers<IProvideClassInfo2>,
    Answers<IProvideClassInfo, IProvideClassInfo2>,
    Answers<IIviDriver, ITavrolenDC>,
    Answers<IIviDriverOperation>,
    Answers<IIviDriverIdentity>,
    Answers<IIviComponentIdentity, IIviDriverIdentity>,
    Answers<IIviDriverUtility>,
    Answers<ITavrolenDC>,
    Answers<ITavrolenDCChannels>,
    Answers<IIviDCPwrOutputs>,
    Answers<IIviDCPwrTrigger>,
    Answers<IIviDCPwr>,
    Answers<IIviClassWrapper>,
    Answers<ITavrolenDCTrigger>,
    Answers<ITavrolenDCSystem>,
    Answers<ITavrolenDCSystemNet>,
    Answers<IDirectByteRead>>;

class TavrolenDC : public _Driver<TavrolenDC>,
                   public CComCoClass<TavrolenDC, &CLSID_TavrolenDC>,
                   public CTracedObject,
                   public ISupportErrorInfo,
                   public IProvideClassInfo2Impl<&CLSID_TavrolenDC, &LIBID_TavrolenDCLib, 2, 1>,
                   public IDirectByteRead,
                   public InterfaceLayers<TavrolenDC, TavrolenDCInterfaces> {
public:
    // What the forwarders of the member lists call.
    using DriverCore = CDriver;

    DECLARE_REGISTRY_RESOURCEID(IDR_TAVROLENDC)

    COM_MAP_FROM_TABLE(TavrolenDC, InterfaceTableOf<TavrolenDC>(TavrolenDCInterfaces{}))

    TavrolenDC();

    static const char* ClassName() { return "TavrolenDC"; }
    // "Channel1" to "Channel31", then the empty end mark.
    static const char* const* GetPhysicalChannelNames();

    // Life cycle: the settings record and the reporter, then the driver's own steps.
    HRESULT FinalConstruct() override;
    void FinalRelease() override;
    HRESULT OnFinalConstruct() override;
    void OnFinalRelease() override {}

    // Node and driver operations.
    void InitializeState() override { m_bTriggerInitiated = false; }
    IIoSession* GetIoSession() override { return &m_VisaComSession; }
    IErrorReporter* GetErrorReporter() override { return m_pErrorReporter.get(); }
    const char* GetClassName() override { return ClassName(); }
    const CRepCapDescriptor* const* GetRepCapDescriptors() override;
    // The I/O set-up by interface kind, the serial carriage-return rule and the model pattern
    // (rootiosetup.h).
    HRESULT InitializeIo() override;
    HRESULT IdentifyInstrument() override;
    bool IsModelSupportedImpl() override;
    HRESULT ResetThroughUtility() override;
    HRESULT PutInherentFlag(InherentFlag flag, VARIANT_BOOL value) override;
    IVisaComSession* GetVisaComSession() { return &m_VisaComSession; }
    // The session's interface kind (0 GPIB, 3 serial, 5 LAN), set when the session opens.
    VisaInterfaceType GetInterfaceKind() const { return m_eInterfaceKind; }

    // ISupportErrorInfo: S_OK for the root's interfaces.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return SupportsErrorInfo(TavrolenDCInterfaces{}, riid);
    }

    // CTracedObject: the root is its own driver.
    CNode& GetTracedNode() override { return *this; }
    CDriver* PinDriverForCall() override;
    bool IsAttachedTo(CDriver* driver) override { return driver == this; }
    ObjectLockType& GetDetachedLock() override { return GetObjectLock(); }
    LONG GetChannelNumber() override { return 0; }
    LONG GetPauseSelector() override { return m_lPauseSelector; }
    LONG GetPostWriteDelay() override { return m_lPostWriteDelay; }
    HRESULT QueryOwnInterface(REFIID iid, void** ppv) override { return InternalQueryInterface(iid, ppv); }

    // Hand-written members (rootmembers.cpp).
    HRESULT ITavrolenDC_Clear();
    HRESULT ITavrolenDCChannels_get_Count(LONG* val);
    HRESULT ITavrolenDCChannels_get_Item(BSTR Name, ITavrolenDCChannel** val);
    HRESULT ITavrolenDCChannels_get_Name(LONG Index, BSTR* val);
    HRESULT IIviDCPwrOutputs_get_Item(BSTR OutputName, IIviDCPwrOutput** val);
    HRESULT IIviDCPwrOutputs_get_Count(LONG* val);
    HRESULT IIviDCPwrOutputs_get_Name(LONG Index, BSTR* val);
    // Disable (rootutility.cpp).
    HRESULT IIviDriverUtility_Disable();
    // The class-compliant and the instrument-wide triggers (roottrigger.cpp).
    HRESULT IIviDCPwrTrigger_Abort();
    HRESULT IIviDCPwrTrigger_Initiate();
    HRESULT IIviDCPwrTrigger_SendSoftwareTrigger();
    HRESULT ITavrolenDCTrigger_SendSoftwareTriggerAll(TavrolenDCTriggerTypeEnum TriggerType);
    // The system members (rootsystem.cpp).
    HRESULT ITavrolenDCSystem_QueryFault(unsigned char* Register1, unsigned char* Register2,
                                         unsigned char* Register3, unsigned char* Register4);
    HRESULT ITavrolenDCSystem_ReadBytes(SAFEARRAY** val);
    HRESULT ITavrolenDCSystem_ReadBytesInto(CDirectBytes* target);
    // IDirectByteRead: ReadBytes into the caller's buffer, run under ReadBytes' own row.
    HRESULT ReadBytesInto(CDirectBytes* target) override;
    HRESULT ITavrolenDCSystem_ReadString(BSTR* val);
    HRESULT ITavrolenDCSystem_WriteBytes(SAFEARRAY** Buffer, LONGLONG* val);
    HRESULT ITavrolenDCSystem_WriteString(BSTR Data);
    HRESULT ITavrolenDCSystem_get_SerialPoll(LONG* val);
    HRESULT ITavrolenDCSystem_get_Session(LONG* val);
    HRESULT ITavrolenDCSystem_put_Session(LONG val);
    HRESULT ITavrolenDCSystem_get_IOTimeout(LONG* val);
    HRESULT ITavrolenDCSystem_put_IOTimeout(LONG val);
    // The two network queries of a setpoint and an actual address (rootsystemnet.cpp).
    HRESULT ITavrolenDCSystemNet_QueryNetIP(BSTR* SetpointIPAddress, BSTR* ActualIPAddress);
    HRESULT ITavrolenDCSystemNet_QueryNetMask(BSTR* SetpointMaskAddress, BSTR* ActualMaskAddress);

private:
    // Message 45 of the direct I/O members and the time-out while simulating.
    HRESULT ReportDirectIoInSimulation();
    HRESULT QueryAddressPair(BSTR* setpoint, BSTR* actual);

    CVisaComSession m_VisaComSession;
    std::unique_ptr<CTavrolenDCErrorReporter> m_pErrorReporter;
    bool m_bTriggerInitiated = false;
    // 0 from the start, so every write that pauses does pause.
    LONG m_lPauseSelector = 0;
    LONG m_lPostWriteDelay = 100;
    VisaInterfaceType m_eInterfaceKind = VisaInterfaceOther;
};
