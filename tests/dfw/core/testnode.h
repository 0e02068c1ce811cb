/*
 * Answers the calls a node makes on its driver with fixed values, so node code can run with no
 * real driver behind it. Three things vary: the session, the error reporter and the model with its
 * initialized flag, which a test sets directly. Call MarkInitialized before asking about the
 * model, since GetInstrumentModel returns an empty string until then and again after MarkClosed.
 * The session and reporter are plain pointers that the node does not own, so they must outlive
 * their use here.
 */
#pragma once
// A driver node for tests: the services a root driver offers its nodes, with the instrument model
// and the initialized flag set directly in place of Initialize and Close.
#include <atomic>
#include <string>

#include "dfw/core/dfwnode.h"

class CTestDriverNode : public CNode {
public:
    explicit CTestDriverNode(IErrorReporter* reporter = nullptr) : m_pReporter(reporter) {}

    // Clears the output before looking at the interface id, so a refused request leaves null
    // there. Success takes a reference, which the caller must release.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Counts down without deleting at zero, because tests create the node as a local variable.
    // References lets a test compare the count, which starts at 1.
    ULONG Release() override { return --m_refs; }
    ULONG References() const { return m_refs; }

    HRESULT PollInstrErrors() override { return S_OK; }
    // Reads the same stack that GetCallContextStack hands out, so a context pushed there is what
    // this returns.
    const CMethodIdentity* GetCallContext() override { return m_callContext.Top(); }

    CDriver* GetDriver() override { return nullptr; }
    CDriver* GetRootDriver() override { return nullptr; }
    CTracer* GetTracer() override { return nullptr; }
    IIoSession* GetIoSession() override { return session; }
    IErrorReporter* GetErrorReporter() override { return m_pReporter; }
    const char* GetClassName() override { return "TestDriver"; }
    CCallContextStack* GetCallContextStack() override { return &m_callContext; }

    // The stored model survives MarkClosed, so the flag decides whether it is visible.
    std::string GetInstrumentModel() override { return m_initialized ? m_model : std::string(); }
    std::string GetIoResourceDescriptor() override { return {}; }
    std::string GetInitOption(std::string_view) override { return {}; }
    std::string GetDriverSetupOption(std::string_view) override { return {}; }
    bool GetConfigurableInitialSetting(std::string_view, bool*) override { return false; }
    bool GetConfigurableInitialSetting(std::string_view, double*) override { return false; }
    bool GetConfigurableInitialSetting(std::string_view, LONG*) override { return false; }
    bool GetConfigurableInitialSetting(std::string_view, std::string*) override { return false; }
    bool GetConfigurableInitialSetting(std::string_view, VARIANT*) override { return false; }
    std::string GetPhysicalName(std::string_view name) override { return std::string(name); }
    std::string GetVirtualName(std::string_view name) override { return std::string(name); }
    std::string GetQualifiedName(std::string_view, std::string_view name) override { return std::string(name); }
    const CRepCapDescriptor* const* GetRepCapDescriptors() override
    {
        // An empty list is a lone null terminator. It is static because the caller keeps using the
        // returned pointer after the call.
        static const CRepCapDescriptor* const none[] = {nullptr};
        return none;
    }
    std::string GetFullName() override { return {}; }
    bool GetInitialized() override { return m_initialized; }
    bool GetCache() override { return true; }
    bool GetInterchangeCheck() override { return false; }
    bool GetQueryInstrumentStatus() override { return false; }
    bool GetRangeCheck() override { return true; }
    bool GetRecordCoercions() override { return false; }
    bool GetSimulate() override { return true; }

    // Stand-ins for Initialize (in simulation, with the given model) and Close.
    void MarkInitialized(std::string model)
    {
        m_model = std::move(model);
        m_initialized = true;
    }
    void MarkClosed() { m_initialized = false; }

    void SetErrorReporter(IErrorReporter* reporter) { m_pReporter = reporter; }

    // Null stands for a node without a session.
    IIoSession* session = nullptr;

private:
    IErrorReporter* m_pReporter;
    CCallContextStack m_callContext;
    std::atomic<ULONG> m_refs{1};
    std::string m_model;
    bool m_initialized = false;
};
