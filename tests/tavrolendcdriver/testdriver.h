#pragma once
// A root driver class and an output-channel class for tests, supplying what the concrete driver's
// root and channel classes give the framework: the settings record, the error reporter, one
// channel descriptor with 31 names, a scripted I/O session, and traced entry points for
// Initialize, Close and a channel call that take the object lock and push the method identity as
// the generated method bodies do.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "dfw/core/dfwdriver.h"
#include "dfw/shared/dfwio.h"
#include "dfw/trace/dfwmethodtrace.h"
#include "dfw/core/dfwrepcap.h"
#include "platform/atl/comobject.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "tavrolendcdriver/errorreporter.h"
#include "tavrolendcdriver/root/tavrolendcsettings.h"
#include "tavrolendcdriver/resources/messagetable.h"
#include "tavrolendcdriver/models/supportedmodels.h"
#include "tests/dfw/session/stubiosession.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/errordescription.h"
#include "tests/tavrolendcdriver/rootprogid.h"

struct ITestRoot : IUnknown {};
TDC_DECLARE_IID(ITestRoot, "{6F3C1A52-3D0B-4E8A-9C61-2B7D5E0F4A11}");
struct ITestChannel : IUnknown {
    virtual LONG Number() = 0;
};
TDC_DECLARE_IID(ITestChannel, "{6F3C1A52-3D0B-4E8A-9C61-2B7D5E0F4A12}");

// An I/O session that records what the driver asks of it and answers as scripted.
class CScriptedSession : public StubIoSession {
public:
    HRESULT Initialize(const std::string& descriptor, IInstrErrorPoller* poller, IErrorReporter* reporter,
                       IEnumFormatter* formatter) override
    {
        log.push_back("Initialize " + descriptor);
        if (!poller || !reporter || !formatter) return E_POINTER;
        if (SUCCEEDED(initializeResult)) open = true;
        return initializeResult;
    }
    HRESULT Close() override
    {
        log.push_back("Close");
        open = false;
        return S_OK;
    }
    void SetReadTerminator(const std::string& t) override { log.push_back("ReadTerminator " + t); }
    void SetWriteTerminator(const std::string& t) override { log.push_back("WriteTerminator " + t); }
    HRESULT QueryStringNoPoll(const std::string& command, std::string& result, LONG) override
    {
        log.push_back("Query " + command);
        if (SUCCEEDED(queryResult)) result = reply;
        return queryResult;
    }
    HRESULT WriteStringNoPoll(const std::string& text, bool, LONG) override
    {
        log.push_back("Write " + text);
        return writeResult;
    }
    HRESULT WriteStringNoPoll(const char* text, bool bFlush, LONG timeout) override
    {
        return WriteStringNoPoll(std::string(text), bFlush, timeout);
    }

    std::vector<std::string> log;
    bool open = false;
    HRESULT initializeResult = S_OK;
    HRESULT queryResult = S_OK;
    HRESULT writeResult = S_OK;
    std::string reply = "Tavrolen,TVN40-15,SN 42,1.07";
};

class CTestChannel : public _RepCap<CTestChannel>, public ITestChannel {
public:
    BEGIN_COM_MAP(CTestChannel)
    COM_INTERFACE_ENTRY(ITestChannel)
    END_COM_MAP()

    CTestChannel() { ++s_live; }
    ~CTestChannel() override { --s_live; }

    static const char* ClassName() { return "TavrolenDCOutputChannel"; }
    static const char* RepCapName() { return "OutputChannel"; }
    const char* GetClassName() override { return ClassName(); }
    const CRepCapDescriptor* const* GetRepCapDescriptors() override
    {
        static const CRepCapDescriptor* const none[] = {nullptr};
        return none;
    }
    void InitializeState() override { triggerSource = 2; }
    LONG Number() override { return GetIndex() + 1; }

    // Builds a channel; the creator of the root's descriptor. s_failAt: the creation (counted
    // from 0 since the last reset) that gives nothing.
    static CNode* Create()
    {
        if (s_created++ == s_failAt) return nullptr;
        CComObject<CTestChannel>* channel = nullptr;
        return SUCCEEDED(CComObject<CTestChannel>::CreateInstance(&channel)) ? channel : nullptr;
    }
    static const char* const* PhysicalNames()
    {
        static const std::array<std::string, 31> names = [] {
            std::array<std::string, 31> n;
            for (size_t i = 0; i < n.size(); ++i) n[i] = "Channel" + std::to_string(i + 1);
            return n;
        }();
        static std::array<const char*, 32> list{};
        for (size_t i = 0; i < names.size(); ++i) list[i] = names[i].c_str();
        list[static_cast<size_t>(std::clamp(s_count, 0, 31))] = "";
        return list.data();
    }

    LONG triggerSource = 0;
    static inline std::atomic<int> s_live{0};
    static inline int s_created = 0;
    static inline int s_failAt = -1;
    static inline int s_count = 31;  // the names listed: a test knob, the driver's list has 31
};

class CTestRoot : public _Driver<CTestRoot>, public ITestRoot {
public:
    BEGIN_COM_MAP(CTestRoot)
    COM_INTERFACE_ENTRY(ITestRoot)
    END_COM_MAP()

    // The root class's final construction: the settings record, the reporter, then the driver's.
    HRESULT FinalConstruct() override
    {
        FillTavrolenDCSettings(m_settings);
        m_settings.selfTestTimeout = m_settings.disableTimeout = m_settings.resetTimeout = 2000;
        m_reporter = std::make_unique<CTavrolenDCErrorReporter>(static_cast<ICallContextProvider*>(this));
        return CDriver::FinalConstruct();
    }
    void FinalRelease() override
    {
        _Driver<CTestRoot>::FinalRelease();
        m_reporter.reset();
    }
    HRESULT OnFinalConstruct() override
    {
        m_settings.selfTestTimeout = m_settings.disableTimeout = m_settings.resetTimeout = 30000;
        return S_OK;
    }
    void OnFinalRelease() override {}

    // The scripted stand-in, or a session a test puts in its place.
    IIoSession* GetIoSession() override { return ioSession != nullptr ? ioSession : &session; }
    IErrorReporter* GetErrorReporter() override { return m_reporter.get(); }
    const char* GetClassName() override { return "TavrolenDC"; }
    const CRepCapDescriptor* const* GetRepCapDescriptors() override
    {
        static const CRepCapDescriptor channels{CTestChannel::ClassName(), &CTestChannel::Create,
                                                &CTestChannel::PhysicalNames};
        static const CRepCapDescriptor* const list[] = {&channels, nullptr};
        return list;
    }
    void InitializeState() override { triggerInitiated = false; }

    // The root's own I/O set-up after the session opened.
    HRESULT InitializeIo() override
    {
        HRESULT hr = CDriver::InitializeIo();
        if (FAILED(hr) || GetSimulate()) return hr;
        return setupResult;
    }
    // IIviDriverUtility::Reset through its traced body.
    HRESULT ResetThroughUtility() override
    {
        return Traced(s_reset, [&] {
            HRESULT hr = CheckInitialized();
            if (SUCCEEDED(hr)) ++resets, hr = resetResult;
            return hr;
        });
    }

    // IIviDriver Initialize and Close as their traced bodies call them.
    HRESULT Init(const char16_t* name, bool idQuery = false, bool reset = false, const char16_t* options = u"")
    {
        BSTR bstrName = name ? SysAllocString(name) : nullptr;
        BSTR bstrOptions = options ? SysAllocString(options) : nullptr;
        HRESULT hr = Traced(s_initialize, [&] {
            return Initialize(bstrName, idQuery ? VARIANT_TRUE : VARIANT_FALSE, reset ? VARIANT_TRUE : VARIANT_FALSE,
                              bstrOptions);
        });
        SysFreeString(bstrName);
        SysFreeString(bstrOptions);
        return hr;
    }
    HRESULT Init(const char16_t* name, const char16_t* options) { return Init(name, false, false, options); }
    HRESULT CloseSession()
    {
        return Traced(s_close, [&] { return Close(); });
    }

    template <class Call>
    HRESULT Traced(const CMethodIdentity& identity, Call call)
    {
        ObjectLock lock(&GetObjectLock());
        CCallContextScope context(GetCallContextStack(), identity);
        HRESULT hr = S_OK;
        {
            CMethodTrace trace(GetTracer(), identity.m_strInterfaceName, identity.m_strMemberName, &hr);
            hr = call();
        }
        return hr;
    }

    CTestChannel* Channel(LONG index) const { return GetRepCapInstance<CTestChannel>(index); }

    CScriptedSession session;
    IIoSession* ioSession = nullptr;
    HRESULT setupResult = S_OK;
    HRESULT resetResult = S_OK;
    int resets = 0;
    bool triggerInitiated = true;

    static inline const CMethodIdentity s_initialize{GuidFromString("{47ED5184-A398-11D4-BA58-000064657374}"),
                                                     "IIviDriver", "Initialize"};
    static inline const CMethodIdentity s_close{GuidFromString("{47ED5184-A398-11D4-BA58-000064657374}"),
                                                "IIviDriver", "Close"};
    static inline const CMethodIdentity s_reset{GuidFromString("{47ED5189-A398-11D4-BA58-000064657374}"),
                                                "IIviDriverUtility", "Reset"};

private:
    std::unique_ptr<CTavrolenDCErrorReporter> m_reporter;
};

// A channel method's body: the object lock, the method on the call-context stack, the
// initialized check.
inline HRESULT CallChannel(CTestChannel* channel)
{
    static const CMethodIdentity identity(IID_OF(ITestChannel), "ITavrolenDCChannelOutput", "get_Polarity");
    ObjectLock lock(&channel->GetObjectLock());
    CCallContextScope context(channel->GetCallContextStack(), identity);
    return channel->CheckInitialized();
}

// A fresh root object, closed and released at the end so that no channel keeps it alive.
template <class Root = CTestRoot>
class TestRootHolderT {
public:
    TestRootHolderT()
    {
        RegisterRootProgId();
        InstallTavrolenDCModelTable();
        CTestChannel::s_created = 0;
        CTestChannel::s_failAt = -1;
        CTestChannel::s_count = 31;
        CComObject<Root>* object = nullptr;
        EXPECT_EQ(CComObject<Root>::CreateInstance(&object), S_OK);
        object->AddRef();
        m_root = object;
    }
    ~TestRootHolderT()
    {
        if (m_root->GetInitialized()) m_root->CloseSession();
        m_root->Release();
        EXPECT_EQ(CTestChannel::s_live.load(), 0) << "a channel object outlived its driver";
    }
    TestRootHolderT(const TestRootHolderT&) = delete;
    TestRootHolderT& operator=(const TestRootHolderT&) = delete;
    Root* get() const { return m_root; }

private:
    CComObject<Root>* m_root = nullptr;
};

using TestRootHolder = TestRootHolderT<>;

// No configuration store unless a test writes one (the registry knows no IVI root).
class DriverTest : public ::testing::Test {
protected:
    TempRegistryDir registry;
    TestRootHolder holder;
    CTestRoot* root = holder.get();
};
