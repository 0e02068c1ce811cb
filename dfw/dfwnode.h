#pragma once
// CNode: the base of every object of the driver, the driver behind the root coclass and each
// repeated capability (output channel). It holds the tree links and the command and response stacks,
// declares the operations through which method implementations reach the driver's settings and
// services, offers the model tests and carries the report helpers.
#include <string>
#include <string_view>
#include <vector>

#include "dfw/dfwcallcontext.h"
#include "dfw/dfwenumtypes.h"
#include "dfw/dfwerrorreporter.h"
#include "platform/com/unknown.h"

class CDriver;
class CTracer;
class IIoSession;

// The instrument-status check after I/O; the driver implements it, a repeated capability forwards.
class IInstrErrorPoller {
public:
    virtual HRESULT PollInstrErrors() = 0;

protected:
    ~IInstrErrorPoller() = default;
};

// The framework's one shared empty string, returned by readers of empty stacks.
extern const std::string g_strEmpty;

class CNode : public IUnknown, public IInstrErrorPoller, public ICallContextProvider {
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
    virtual IIoSession* GetIoSession() = 0;
    virtual IErrorReporter* GetErrorReporter() = 0;
    virtual const char* GetClassName() = 0;
    // The driver's call-context stack; null for a node detached from its driver.
    virtual CCallContextStack* GetCallContextStack() = 0;

    // Settings.
    // The instrument model while initialized, "" otherwise.
    virtual std::string GetInstrumentModel() = 0;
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

    // Repeated capabilities: a class may add physical names to a repeated capability; none does.
    virtual HRESULT GetExtraPhysicalNames(std::string_view className, std::vector<std::string>& names);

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
    const std::string& GetCurrentCommand() const;
    const std::string& GetCurrentResponse() const;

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

    CNode* GetRoot() const { return m_pRoot; }
    CNode* GetParent() const { return m_pParent; }

protected:
    // The reporter, or null with a debug assertion naming the fault.
    IErrorReporter* Reporter();
    bool CommandToEnumValueV(std::string_view typeName, std::string_view text, LONG& value);
    bool EnumValueToCommandV(std::string_view typeName, LONG value, std::string& word);

    CNode* m_pRoot = nullptr;
    CNode* m_pParent = nullptr;
    std::vector<std::string> m_rgCommands;
    std::vector<std::string> m_rgResponses;
};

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
