#pragma once
// What the traced body needs of the COM object that received a call: its node, the driver the call
// runs against, its lock while detached, its channel number, its post-write pause and its own
// interfaces. The root and the output channel implement it.
#include <string>
#include <string_view>
#include <vector>

#include "dfw/core/dfwcallcontext.h"
#include "platform/atl/comobject.h"

class CDriver;
class CNode;

class CTracedObject {
public:
    virtual CNode& GetTracedNode() = 0;
    // The driver the call runs against, with a reference held for the call (released with
    // UnpinDriver); null for an object detached from its driver.
    virtual CDriver* PinDriverForCall() = 0;
    // Still attached to the pinned driver once its lock is held (a Close in between detaches).
    virtual bool IsAttachedTo(CDriver* driver) = 0;
    // The lock of a call on a detached object.
    virtual ObjectLockType& GetDetachedLock() = 0;
    // The 1-based channel number of a per-channel command; 0 for the root.
    virtual LONG GetChannelNumber() = 0;
    // The post-write pause follows a write while the selector is 0.
    virtual LONG GetPauseSelector() = 0;
    virtual LONG GetPostWriteDelay() = 0;
    // Another interface of the same object, with a reference for the caller.
    virtual HRESULT QueryOwnInterface(REFIID iid, void** ppv) = 0;

protected:
    ~CTracedObject() = default;
};

// Sleeps the object's post-write delay while its pause selector is 0.
void PauseAfterWrite(CTracedObject& object);

// The identity of one traced member: its method identity and the names of its parameters as the
// member list gives its arguments ("(OutputName, val)").
class CMemberIdentity {
public:
    CMemberIdentity(REFIID iid, std::string_view interfaceName, std::string_view memberName,
                    std::string_view argumentList);

    const CMethodIdentity& Method() const { return m_method; }
    const std::string& InterfaceName() const { return m_method.m_strInterfaceName; }
    const std::string& MemberName() const { return m_method.m_strMemberName; }
    // "" past the last parameter.
    const std::string& Parameter(size_t index) const;
    size_t ParameterCount() const { return m_parameters.size(); }

private:
    CMethodIdentity m_method;
    std::vector<std::string> m_parameters;
};
