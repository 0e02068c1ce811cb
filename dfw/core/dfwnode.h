#pragma once
// CNode: the base of every object of the driver, the driver behind the root coclass and each
// repeated capability (output channel). It holds the tree links and the command and response stacks,
// declares the operations through which method implementations reach the driver's settings and
// services, offers the model tests and carries the report helpers.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dfw/core/dfwcache.h"
#include "dfw/core/dfwcallcontext.h"
#include "dfw/core/dfwenumtypes.h"
#include "dfw/core/dfwerrorreporter.h"
#include "dfw/core/dfwnodeio.h"
#include "dfw/shared/dfwio.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/win32/debugassert.h"

class CDriver;
class CTracer;
class CComBSTR;
class IIoSession;
struct SAFEARRAY;

// The framework's one shared empty string, returned by readers of empty stacks.
extern const std::string g_strEmpty;

class CNode;
class CRepCap;

// One repeated capability of a node class: the class name of its COM class (the key of the node's
// repeated-capability table), the function that creates a child (a COM object with no reference
// held, or null), and the function that lists the children's physical names (static; the list ends
// at the first null or empty name).
struct CRepCapDescriptor {
    const char* className;
    CNode* (*creator)();
    const char* const* (*physicalNames)();
};

class CNode : public IUnknown, public IInstrErrorPoller, public ICallContextProvider, public CNodeIo {
public:
    CNode();
    virtual ~CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // Life cycle.
    virtual HRESULT FinalConstruct() { return S_OK; }
    // Releases the references on root and parent that a child node holds.
    virtual void FinalRelease();
    virtual HRESULT OnInitialize() { return S_OK; }
    virtual HRESULT OnClose() { return S_OK; }

    // Tree and services.
    virtual CDriver* GetDriver() = 0;
    virtual CDriver* GetRootDriver() = 0;
    // Resets the node's own state; the framework's does nothing.
    virtual void InitializeState() {}
    // Stores the root; the old root loses its reference unless it was this node, the new one gets
    // one unless it is this node.
    virtual void SetRoot(CNode* root);
    // Stores the parent; the old one loses its reference, the new one gets one.
    virtual void SetParent(CNode* parent);
    virtual bool IsRoot() { return m_pRoot == this; }
    virtual CTracer* GetTracer() = 0;
    IIoSession* GetIoSession() override = 0;
    virtual IErrorReporter* GetErrorReporter() = 0;
    virtual const char* GetClassName() = 0;
    // The driver's call-context stack; null for a node detached from its driver.
    virtual CCallContextStack* GetCallContextStack() = 0;

    // Settings.
    // The instrument model while initialized, "" otherwise.
    virtual std::string GetInstrumentModel() = 0;
    virtual std::string GetIoResourceDescriptor() = 0;
    // Option string, DriverSetup and configurable initial settings by name, in any letter case.
    virtual std::string GetInitOption(std::string_view name) = 0;
    virtual std::string GetDriverSetupOption(std::string_view name) = 0;
    virtual bool GetConfigurableInitialSetting(std::string_view name, bool* value) = 0;
    virtual bool GetConfigurableInitialSetting(std::string_view name, double* value) = 0;
    virtual bool GetConfigurableInitialSetting(std::string_view name, LONG* value) = 0;
    virtual bool GetConfigurableInitialSetting(std::string_view name, std::string* value) = 0;
    virtual bool GetConfigurableInitialSetting(std::string_view name, VARIANT* value) = 0;
    // Name translations of the configuration store.
    virtual std::string GetPhysicalName(std::string_view name) = 0;
    virtual std::string GetVirtualName(std::string_view name) = 0;
    virtual std::string GetQualifiedName(std::string_view repCapName, std::string_view name) = 0;
    virtual bool GetInitialized() = 0;
    virtual bool GetCache() = 0;
    virtual bool GetInterchangeCheck() = 0;
    virtual bool GetQueryInstrumentStatus() = 0;
    virtual bool GetRangeCheck() = 0;
    virtual bool GetRecordCoercions() = 0;
    virtual bool GetSimulate() = 0;

    // Model tests against the supported-model table. Each public test calls its Impl twin through
    // the virtual table, so an override of an Impl changes the public tests built on it.
    virtual bool IsModelSupported();
    virtual bool IsModelSupportedImpl();
    virtual bool IsModelInFamily(std::string_view family);
    virtual bool IsModelInFamilyImpl(std::string_view family);
    virtual bool IsModel(std::string_view model);
    virtual bool IsModelImpl(std::string_view model);
    virtual bool IsModelFamilyMember(std::string_view model, std::string_view family);
    virtual bool IsModelFamilyMemberImpl(std::string_view model, std::string_view family);

    // The node as a repeated capability, or null for the driver: a virtual call, since a
    // dynamic_cast through a channel's many interfaces costs about a thousand instructions.
    virtual CRepCap* AsRepCap() { return nullptr; }
    // Repeated capabilities: a class may add physical names to a repeated capability; none does.
    virtual HRESULT GetExtraPhysicalNames(std::string_view className, std::vector<std::string>& names);
    // The node class's repeated capabilities: a null-terminated array.
    virtual const CRepCapDescriptor* const* GetRepCapDescriptors() = 0;
    // "" for the driver; "Class[name]" under the parent's full name for a repeated capability.
    virtual std::string GetFullName() = 0;

    // The node tree, built by Initialize and taken down by Close. Each returns the first failure.
    // Root and parent set, own state reset, the children of every descriptor created.
    HRESULT InitializeNode(CNode* root, CNode* parent);
    // One child per physical name, each initialized under this node, stored under the descriptor's
    // class name. A creator that gives nothing fails with E_OUTOFMEMORY; on any failure the
    // children built so far are released and the table is left without the entry.
    HRESULT CreateRepCapChildren(const CRepCapDescriptor& descriptor);
    // Each child's OnInitialize, then its own children, depth first.
    HRESULT InitializeChildren();
    // Each child's children, then the child's OnClose, depth first.
    HRESULT CloseChildren();
    // Every child detached and released, the table emptied; then this node's root and parent go.
    HRESULT ReleaseChildren();
    HRESULT ReleaseRepCapChildren(const CRepCapDescriptor& descriptor);
    // The child of that class at the 0-based index, or null.
    CNode* GetRepCapChild(std::string_view className, LONG index) const;
    // The children of a class in index order, or null when the table has no such entry.
    const std::vector<CNode*>* GetRepCapChildren(std::string_view className) const;

    // Collection operations over the children of the repeated-capability class T (dfwrepcap.h).
    template <class T>
    LONG GetRepCapCount() const;
    template <class T>
    T* GetRepCapInstance(LONG index) const;
    template <class T>
    HRESULT GetRepCapCollectionCount(LONG* count);
    template <class T, class I>
    HRESULT GetRepCapCollectionItem(BSTR name, I** item);
    template <class T>
    HRESULT GetRepCapCollectionName(LONG index, BSTR* name);

    // State cache. The entry for a method id, created invalid on first use; an id keeps the type
    // it was first asked with (another type gets null and a debug assertion), and null when no
    // entry can be made.
    template <class T>
    CCacheEntry<T>* GetCacheEntry(std::string_view methodId);
    // Every entry of this node and of all its descendants, depth first.
    void InvalidateTree();
    // InitializeState of this node and of all its descendants, depth first.
    void ResetTreeState();
    // Deletes this node's own entries.
    void RemoveCacheEntries() { m_cache.clear(); }
    size_t GetCacheEntryCount() const { return m_cache.size(); }

    // S_OK while the node is initialized (a repeated capability: attached to its driver).
    // Otherwise message 12 through the node's reporter; a node without one (a channel detached
    // from its driver) answers message 12's HRESULT without a report and touches no driver.
    HRESULT CheckInitialized();

    // Reports through the driver's error reporter; each returns the reporter's HRESULT.
    template <class... Args>
    HRESULT ReportError(LONG number, const Args&... inserts)
    {
        const auto list = MakeInserts(inserts...);
        return ReportErrorV(number, list);
    }
    template <class... Args>
    HRESULT ReportErrorWithText(LONG number, std::string_view text, const Args&... inserts)
    {
        const auto list = MakeInserts(inserts...);
        return ReportErrorWithTextV(number, text, list);
    }
    virtual HRESULT ReportErrorV(LONG number, MessageInserts inserts);
    virtual HRESULT ReportErrorWithTextV(LONG number, std::string_view text, MessageInserts inserts);
    // Message 8; integers print as "%d", reals as "%.15g".
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, BYTE value);
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, SHORT value);
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, LONG value);
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, float value);
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, double value);
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const char* value);
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const OLECHAR* value);
    // Message 45 / 46 with the thread's current error description as insert.
    virtual HRESULT ReportIoError();
    virtual HRESULT ReportIoTimeout();

    // Command and response stacks of this COM object, guarded by its lock. The readers return
    // g_strEmpty when the stack is empty; popping an empty stack gives "" and a debug assertion.
    void PushCommand(std::string_view command);
    void PushResponse(std::string_view response);
    void PopCommand(std::string& command);
    void PopResponse(std::string& response);
    const std::string& GetCurrentCommand() const override;
    const std::string& GetCurrentResponse() const override;

    // The method on top of the driver's call-context stack; null when none runs or the node is
    // detached from its driver.
    const CMethodIdentity* GetRunningMethod();

    // Enumeration words of the running method, through the converters of E's type, with the command
    // set of the node's instrument model. No converter: a debug assertion and false.
    template <class E>
    bool CommandToEnumValue(std::string_view text, E* value)
    {
        LONG converted = 0;
        if (value == nullptr || !CommandToEnumValueV(EnumTypeName<E>::value, text, converted)) return false;
        *value = static_cast<E>(converted);
        return true;
    }
    template <class E>
    bool EnumValueToCommand(E value, std::string& word)
    {
        return EnumValueToCommandV(EnumTypeName<E>::value, static_cast<LONG>(value), word);
    }
    // The conversion of an enumeration query's reply: the value, or message 23 with "Method %s
    // received unrecognized string '%s'." (the running method's id, the reply as read); `value`
    // keeps what it held on failure.
    template <class E>
    HRESULT ReplyToEnumValue(std::string_view reply, E* value)
    {
        if (value == nullptr) return E_POINTER;
        return CommandToEnumValue(reply, value) ? S_OK : ReportUnrecognizedEnumReply(reply);
    }
    // Message 2 with "Unrecognized enum name '%s'." and a debug assertion: no converter serves the
    // type name for the running method.
    HRESULT ReportUnrecognizedEnumName(std::string_view typeName);
    HRESULT ReportUnrecognizedEnumReply(std::string_view reply);

    // The top command's reply as an enumeration value of E through the running method's command
    // converter: a reply no word matches is message 23 naming the method and the reply.
    template <class E>
    HRESULT QueryEnumValue(E* out, LONG timeout)
    {
        if (out == nullptr) return E_POINTER;
        std::string reply;
        HRESULT hr = QueryString(reply, 1024, timeout);
        return FAILED(hr) ? hr : ReplyToEnumValue(reply, out);
    }
    template <class E>
    HRESULT QueryEnum(E* out, LONG timeout)
    {
        if (out == nullptr) return E_POINTER;
        *out = E{};
        return QueryEnumValue(out, timeout);
    }

    CNode* GetRoot() const { return m_pRoot; }
    CNode* GetParent() const { return m_pParent; }

protected:
    // The reporter, or null with a debug assertion naming the fault.
    IErrorReporter* Reporter();
    bool CommandToEnumValueV(std::string_view typeName, std::string_view text, LONG& value);
    bool EnumValueToCommandV(std::string_view typeName, LONG value, std::string& word);

    // Detaches and releases the children of one table entry and removes the entry.
    static void ReleaseChildArray(std::vector<CNode*>& children);

    CNode* m_pRoot = nullptr;
    CNode* m_pParent = nullptr;
    std::map<std::string, std::vector<CNode*>, std::less<>> m_repCaps;
    std::vector<std::string> m_rgCommands;
    std::vector<std::string> m_rgResponses;
    std::unordered_map<std::string, std::unique_ptr<CCacheEntryBase>> m_cache;
};

template <class T>
CCacheEntry<T>* CNode::GetCacheEntry(std::string_view methodId)
{
    try {
        std::string key(methodId);
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            auto entry = std::make_unique<CCacheEntry<T>>();
            it = m_cache.emplace(std::move(key), std::move(entry)).first;
        }
        auto* entry = dynamic_cast<CCacheEntry<T>*>(it->second.get());
        TDC_ASSERT_MSG(entry != nullptr, "The cache entry was created with another type.");
        return entry;
    } catch (...) {
        return nullptr;
    }
}

// Pushes a method's formatted command and, for a query, its response format for the length of the
// call, so that a nested call on the same object leaves the caller's command on top afterwards.
class CCommandScope {
public:
    // `response` null: a command without a response format.
    CCommandScope(CNode& node, std::string_view command, const char* response);
    ~CCommandScope();
    CCommandScope(const CCommandScope&) = delete;
    CCommandScope& operator=(const CCommandScope&) = delete;

private:
    CNode& m_node;
    bool m_hasResponse;
};
