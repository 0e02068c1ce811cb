#pragma once
// CDriver: the driver core behind the root COM object. It is the root of the node tree and holds
// the session's settings (the six inherent flags and their initial copies, the identity strings,
// the option maps, the configuration store's names), the driver's fixed description, the tracer
// and the call-context stack; it runs Initialize and Close and implements the IVI inherent
// properties. _Driver<T> joins it to the COM object machinery for the concrete root class T.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "dfw/core/dfwconfignames.h"
#include "dfw/core/dfwdriverenumformatter.h"
#include "dfw/shared/dfwenumformatter.h"
#include "dfw/core/dfwnode.h"
#include "dfw/core/dfwoptions.h"
#include "dfw/trace/dfwtracer.h"
#include "platform/atl/comobject.h"
#include "platform/com/bstr.h"

class IviConfigStore;
class IviDriverSession;
class IviSoftwareModule;

// The driver's fixed description, written by the root class's final construction.
struct CDriverSettings {
    std::string softwareModuleName;
    std::string identifier;
    std::string vendor;
    std::string description;
    std::string revision;
    std::string groupCapabilities;
    std::string supportedInstrumentModels;
    std::string defaultSimulationModel;
    LONG specificationMinorVersion = 0;
    LONG specificationMajorVersion = 0;
    bool interchangeCheckSupported = false;
    LONG selfTestTimeout = 30000;
    LONG disableTimeout = 30000;
    LONG resetTimeout = 30000;
    LONG maxCoercionRecords = 0;
    // DriverSetup items whose values Initialize checks.
    std::span<const CDriverSetupCheck> driverSetupChecks;
};

// The six IIviDriverOperation flag setters, in the order ApplyInitialSettings writes them.
enum class InherentFlag { Cache, InterchangeCheck, QueryInstrumentStatus, RangeCheck, RecordCoercions, Simulate };

class CDriver : public CNode, public IEnumFormatter {
public:
    CDriver();
    ~CDriver() override;

    // The node's final construction, then the concrete class's.
    HRESULT FinalConstruct() override;
    void FinalRelease() override;
    virtual HRESULT OnFinalConstruct() = 0;
    virtual void OnFinalRelease() = 0;

    // IIviDriver.
    virtual HRESULT Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset, BSTR OptionString);
    virtual HRESULT Close();
    virtual HRESULT get_Initialized(VARIANT_BOOL* val);

    // IVI inherent properties. A null output reports message 22 naming the member and "val".
    virtual HRESULT get_Description(BSTR* val);
    virtual HRESULT get_Revision(BSTR* val);
    virtual HRESULT get_Vendor(BSTR* val);
    virtual HRESULT get_GroupCapabilities(BSTR* val);
    virtual HRESULT get_Identifier(BSTR* val);
    virtual HRESULT get_InstrumentFirmwareRevision(BSTR* val);
    virtual HRESULT get_InstrumentManufacturer(BSTR* val);
    virtual HRESULT get_InstrumentModel(BSTR* val);
    virtual HRESULT get_SpecificationMajorVersion(LONG* val);
    virtual HRESULT get_SpecificationMinorVersion(LONG* val);
    virtual HRESULT get_SupportedInstrumentModels(BSTR* val);
    virtual HRESULT get_LogicalName(BSTR* val);
    virtual HRESULT get_IoResourceDescriptor(BSTR* val);
    virtual HRESULT get_Cache(VARIANT_BOOL* val);
    virtual HRESULT put_Cache(VARIANT_BOOL val);
    virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* val);
    virtual HRESULT put_InterchangeCheck(VARIANT_BOOL val);
    virtual HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* val);
    virtual HRESULT put_QueryInstrumentStatus(VARIANT_BOOL val);
    virtual HRESULT get_RangeCheck(VARIANT_BOOL* val);
    virtual HRESULT put_RangeCheck(VARIANT_BOOL val);
    virtual HRESULT get_RecordCoercions(VARIANT_BOOL* val);
    virtual HRESULT put_RecordCoercions(VARIANT_BOOL val);
    virtual HRESULT get_Simulate(VARIANT_BOOL* val);
    virtual HRESULT put_Simulate(VARIANT_BOOL val);
    virtual HRESULT get_DriverSetup(BSTR* val);
    virtual HRESULT InvalidateAllAttributes();
    virtual HRESULT get_NativeCHandle(LONG* val);

    // Instrument status and the IVI inherent operations (dfwdriverutility.cpp). While instrument
    // status querying is on, "*ESR?" after every completed operation: an error bit, or a failed
    // exchange (which also clears the device), is message 3.
    HRESULT PollInstrErrors() override;
    virtual HRESULT Reset();
    virtual HRESULT ResetWithDefaults();
    virtual HRESULT Disable();
    virtual HRESULT SelfTest(LONG* TestResult, BSTR* TestMessage);
    virtual HRESULT ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage);
    // The initial copies of the six flags written back through PutInherentFlag, in order, up to
    // the first failure.
    virtual HRESULT ApplyInitialSettings();
    // One flag setter of ApplyInitialSettings: here the property implementation; the root class
    // makes it a complete call through its traced IIviDriverOperation method body.
    virtual HRESULT PutInherentFlag(InherentFlag flag, VARIANT_BOOL value);
    virtual HRESULT GetNextCoercionRecord(BSTR* val);
    virtual HRESULT GetNextInterchangeWarning(BSTR* pbstrWarning);
    virtual HRESULT ClearInterchangeWarnings();
    virtual HRESULT ResetInterchangeCheck();
    virtual HRESULT LockObject();
    virtual HRESULT UnlockObject();
    virtual HRESULT AttachToExistingCSession(LONG session);

    // Steps of Initialize and Close that a concrete driver may extend; each override runs the
    // framework's step first.
    virtual HRESULT IdentifyInstrument();
    virtual HRESULT InitializeIo();
    virtual HRESULT ClearInstrumentStatus();
    virtual HRESULT CloseIo();
    virtual std::string GetInstrumentSerialNumber() { return m_strSerialNumber; }
    virtual void SetQueryInstrumentStatus(bool on) { m_options.Flags().QueryInstrumentStatus = on; }
    virtual bool GetResetOnInit() { return m_bResetOnInit; }
    virtual bool GetIdQueryOnInit() { return m_bIdQueryOnInit; }
    // The reset of Initialize: a complete call of IIviDriverUtility::Reset on the driver itself,
    // through the root class's traced method body.
    virtual HRESULT ResetThroughUtility() = 0;
    // The lock every COM object of this driver takes as its object lock.
    virtual ObjectLockType& GetDriverObjectLock() noexcept = 0;

    // Node operations as the driver answers them.
    CDriver* GetDriver() override { return this; }
    CDriver* GetRootDriver() override { return this; }
    CTracer* GetTracer() override { return m_pTracer.get(); }
    CCallContextStack* GetCallContextStack() override { return &m_callContext; }
    const CMethodIdentity* GetCallContext() override { return m_callContext.Top(); }
    std::string GetInstrumentModel() override { return m_bInitialized ? m_strInstrumentModel : std::string(); }
    std::string GetIoResourceDescriptor() override { return m_strIoResourceDescriptor; }
    std::string GetInitOption(std::string_view name) override { return m_options.GetInitOption(name); }
    std::string GetDriverSetupOption(std::string_view name) override { return m_options.GetDriverSetupOption(name); }
    bool GetConfigurableInitialSetting(std::string_view name, bool* value) override;
    bool GetConfigurableInitialSetting(std::string_view name, double* value) override;
    bool GetConfigurableInitialSetting(std::string_view name, LONG* value) override;
    bool GetConfigurableInitialSetting(std::string_view name, std::string* value) override;
    bool GetConfigurableInitialSetting(std::string_view name, VARIANT* value) override;
    std::string GetPhysicalName(std::string_view name) override { return m_names.GetPhysicalName(name); }
    std::string GetVirtualName(std::string_view name) override { return m_names.GetVirtualName(name); }
    std::string GetQualifiedName(std::string_view repCapName, std::string_view name) override
    {
        return m_names.GetQualifiedName(repCapName, name);
    }
    bool GetInitialized() override { return m_bInitialized; }
    // Both are read without the driver's lock, by a caller that keeps channels found by name:
    // the generation changes whenever the channels or their names may change (each Initialize
    // and Close), and a call made while calls are traced must run whole, so that its record is
    // written.
    uint64_t GetChannelGeneration() const noexcept { return m_channelGeneration.load(std::memory_order_acquire); }
    bool IsTracingCalls() const noexcept { return m_pTracer && m_pTracer->IsEnabled(); }
    bool GetCache() override { return m_options.Flags().Cache; }
    bool GetInterchangeCheck() override { return m_options.Flags().InterchangeCheck; }
    bool GetQueryInstrumentStatus() override { return m_options.Flags().QueryInstrumentStatus; }
    bool GetRangeCheck() override { return m_options.Flags().RangeCheck; }
    bool GetRecordCoercions() override { return m_options.Flags().RecordCoercions; }
    bool GetSimulate() override { return m_options.Flags().Simulate; }
    std::string GetFullName() override { return std::string(); }

    // IEnumFormatter: the driver is its own enumeration-placeholder hook, for its channels too.
    HRESULT EnumToString(const char* pszEnumName, LONG value, std::string* pstrWord) override
    {
        return m_enumFormatter.EnumToString(pszEnumName, value, pstrWord);
    }
    HRESULT EnumFromString(const char* pszEnumName, const char* pszText, LONG* pValue) override
    {
        return m_enumFormatter.EnumFromString(pszEnumName, pszText, pValue);
    }
    LONG GetMaxCommandLength(const char* pszEnumName) override
    {
        return m_enumFormatter.GetMaxCommandLength(pszEnumName);
    }

    // Settles the session's settings: flags to their defaults, the name resolved through the
    // configuration store, the option string over it, the simulation model chosen.
    HRESULT ResolveInitializeOptions(BSTR resourceName, BSTR optionString);
    // Builds the node tree under the driver, and takes it down again.
    HRESULT InitializeNodes();
    HRESULT CloseNodes();
    // Stores the identification reply and its four fields.
    void SetIdentity(std::string_view reply, std::string_view manufacturer, std::string_view model,
                     std::string_view serialNumber, std::string_view firmwareRevision);
    HRESULT SetReadTerminator(const std::string& terminator);
    HRESULT SetWriteTerminator(const std::string& terminator);

    const CDriverSettings& GetSettings() const { return m_settings; }
    const CInherentFlags& GetInitialFlags() const { return m_initialFlags; }
    const std::string& GetOptionString() const { return m_strOptionString; }
    const std::string& GetIdentificationReply() const { return m_strIdentificationReply; }

protected:
    // Filled by the root class's final construction.
    CDriverSettings m_settings;

private:
    // Where DriverSetup items and the store's "model" setting act: the model and the tracer.
    class CSetupTarget : public IDriverSetupTarget {
    public:
        explicit CSetupTarget(CDriver& driver) : m_driver(driver) {}
        void SetInstrumentModel(const std::string& model) override;
        void SetTracing(bool on) override;
        void SetTraceName(const std::string& name) override;
        void SetTraceSizeMax(LONG bytes) override;
        void SetTraceArray(bool on) override;
        void SetTraceArraySizeMax(LONG elements) override;
        void SetTraceSaveInterval(LONG minutes) override;
        void SetTraceTransform(const std::string& path) override;

    private:
        CDriver& m_driver;
    };

    // Initialize after the driver is marked initialized: clear, identify, check, build, reset.
    HRESULT CompleteInitialize();
    // Every change of the initialized flag is a new channel generation.
    void SetInitialized(bool initialized);
    // Undoes a failed Initialize after tracing started: session closed, channels released, flag
    // cleared, the trace this Initialize started stopped.
    void AbandonInitialize(bool traceStarted);
    HRESULT StartTracing(bool* started);

    // Configuration store steps of ResolveInitializeOptions.
    HRESULT ResolveThroughStore(const std::string& name, BSTR resourceName, const std::string& options);
    HRESULT OpenConfigStore(std::unique_ptr<IviConfigStore>& store);
    // Why no store was read, when OpenConfigStore found none: the file it looked for, or that
    // nothing named one.
    static std::string DescribeMissingStore(IviConfigStore* store);
    // Why the store does not resolve the name: its own reason and the entries it left out.
    static std::string DescribeUnresolvedName(IviConfigStore* store);
    // Adds to the description of the thread's error object (the failure to open the resource) why
    // the configuration store did not give the name a session: when a store exists but could not
    // be read or parsed, always, naming the store and the reason; otherwise (no store, or the name
    // is not in it) only when the I/O library does not take the name for a resource name either,
    // since only then was it meant as a logical name.
    void AddStoreFailureToError();
    HRESULT FindDriverSession(IviConfigStore* store, BSTR name, IviDriverSession** session);
    IviSoftwareModule* FindSoftwareModule(IviConfigStore* store, const std::string& name);
    HRESULT LoadDriverConfiguration(IviDriverSession* session);
    template <class Owner>
    HRESULT LoadConfigurableInitialSettings(Owner* owner);
    HRESULT ProcessOptionString(const std::string& options);
    // Reports the failure that the option processor left for the driver; other results pass.
    HRESULT ReportOptionFailure(HRESULT hr);

    // The session, or null with a debug assertion.
    IIoSession* Session();
    HRESULT ReportNullOutput(const char* member);
    HRESULT ReturnString(const char* member, BSTR* val, const std::string& value);
    HRESULT ReturnBool(const char* member, VARIANT_BOOL* val, bool value);
    HRESULT ReturnLong(const char* member, LONG* val, LONG value);
    HRESULT QueryResetComplete(LONG timeout);
    // Message 9 naming the member.
    HRESULT NotSupported(const char* member);

    CSetupTarget m_setupTarget{*this};
    CDriverOptions m_options{&m_setupTarget};
    CConfigNames m_names;
    CInherentFlags m_initialFlags;
    bool m_bResetOnInit = false;
    bool m_bIdQueryOnInit = false;
    bool m_bInitialized = false;
    std::atomic<uint64_t> m_channelGeneration{0};
    // The session was handed a resource and has not been closed since, whatever Simulate says now.
    bool m_bIoOpen = false;
    // A DriverSetup "Model" item set the model in this Initialize; the store's setting yields to it.
    bool m_bModelFromDriverSetup = false;
    bool m_bLoadingStoreSettings = false;
    std::string m_strOptionString;
    std::string m_strLogicalName;
    std::string m_strIoResourceDescriptor;
    // Why this Initialize could not use the configuration store; empty when it could or there is none.
    std::string m_strStoreFailure;
    // Why the configuration store did not resolve this Initialize's name; empty when it did, or
    // when m_strStoreFailure says why.
    std::string m_strStoreMiss;
    std::string m_strInstrumentManufacturer;
    std::string m_strInstrumentModel;
    std::string m_strSerialNumber;
    std::string m_strFirmwareRevision;
    std::string m_strIdentificationReply;
    // Oldest first; nothing in this driver coerces a value, so it stays empty.
    std::deque<std::string> m_coercionRecords;
    std::unique_ptr<CTracer> m_pTracer;
    CCallContextStack m_callContext;
    CDriverEnumFormatter m_enumFormatter{*this};
};

// The driver object of the concrete root class T: a COM object whose object lock is the one lock
// that all objects of the driver share.
template <class T>
class _Driver : public CDriver, public CComObjectRootEx<CComMultiThreadModel> {
public:
    ObjectLockType& GetDriverObjectLock() noexcept override { return GetObjectLock(); }
    HRESULT FinalConstruct() override { return CDriver::FinalConstruct(); }
    void FinalRelease() override { CDriver::FinalRelease(); }
    T* GetRoot() const { return static_cast<T*>(CNode::GetRoot()); }
};

// Splits an identification reply at commas into manufacturer, model, serial number and firmware
// revision: runs of commas separate, each field trimmed, missing fields empty, extra ones dropped.
void SplitIdentification(std::string_view reply, std::string fields[4]);
