#pragma once
// Which method is running: the identity of every traced method, the driver's call-context stack
// whose top is the innermost running method, and the scope that pushes a method for one call.
// (A traced body's object lock is the ATL layer's ObjectLock over the driver's one lock.)
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/win32/sync.h"

// One per traced method, built on its first call and kept for the life of the process.
class CMethodIdentity {
public:
    CMethodIdentity(REFIID iid, std::string_view interfaceName, std::string_view memberName);

    const std::string& GetMethodId() const { return m_strMethodId; }

    const IID m_iid;                    // the interface that declares the method
    const std::string m_strInterfaceName;
    const std::string m_strMemberName;  // as declared: "get_Polarity"
    const std::string m_strMethodId;    // "ITavrolenDCChannelOutput.Polarity"
};

// "Interface.Member" with a leading "put_" or "get_" (exact case) dropped from the member, so the
// getter and setter of one property share their id.
std::string MakeMethodId(std::string_view interfaceName, std::string_view memberName);

// The running method as seen from code deep below a method body (enumeration converters, the error
// reporter). Null when no method runs.
class ICallContextProvider {
public:
    virtual const CMethodIdentity* GetCallContext() = 0;

protected:
    ~ICallContextProvider() = default;
};

// The driver's one call-context stack, shared by the driver's objects and all threads. Each
// operation holds the stack's own lock (the driver's critical section of the stack). Every traced
// body of the driver's objects runs under the driver's one object lock from before its push to
// after its pop, so no other call can push or pop in between: the top is always the innermost
// method of the running call.
class CCallContextStack {
public:
    CCallContextStack();
    void Push(const CMethodIdentity* identity);
    // Removes the top. On an empty stack a debug assertion names the fault and nothing happens.
    void Pop();
    // The top, or null (with a debug assertion) when the stack is empty.
    const CMethodIdentity* Top() const;
    bool IsEmpty() const;

private:
    mutable RecursiveLock m_lock;
    std::vector<const CMethodIdentity*> m_stack;
};

// Pushes an identity for the length of a scope. A null stack (a node detached from its driver)
// makes it do nothing.
class CCallContextScope {
public:
    CCallContextScope(CCallContextStack* stack, const CMethodIdentity& identity);
    ~CCallContextScope();
    CCallContextScope(const CCallContextScope&) = delete;
    CCallContextScope& operator=(const CCallContextScope&) = delete;

private:
    CCallContextStack* m_pStack;
};
