/*
 * Answers driver-level questions for a channel by passing them to the driver found through
 * m_pRoot, and gives null, false, S_OK or an empty string when there is none. Readers that may be
 * asked while detached start from GetRootDriver; the others go through AttachedDriver, which
 * asserts, and AskDriver. A traced call takes a counted driver from PinDriverForCall, then that
 * driver's lock, and then confirms the link with IsAttachedTo.
 */
#include "dfw/core/dfwrepcap.h"

#include "platform/win32/debugassert.h"

CDriver* CRepCap::GetDriver() { return m_pRoot != nullptr ? m_pRoot->GetDriver() : nullptr; }

CDriver* CRepCap::GetRootDriver() { return m_pRoot != nullptr ? m_pRoot->GetRootDriver() : nullptr; }

// The result can still be null, so callers hand it to AskDriver instead of using it directly.
CDriver* CRepCap::AttachedDriver()
{
    TDC_ASSERT_MSG(GetInitialized(), "GetInitialized()");
    return GetRootDriver();
}

CTracer* CRepCap::GetTracer()
{
    CDriver* driver = GetRootDriver();
    return driver ? driver->GetTracer() : nullptr;
}

IIoSession* CRepCap::GetIoSession()
{
    CDriver* driver = GetRootDriver();
    return driver ? driver->GetIoSession() : nullptr;
}

IErrorReporter* CRepCap::GetErrorReporter()
{
    CDriver* driver = GetRootDriver();
    return driver ? driver->GetErrorReporter() : nullptr;
}

// RunLockedCall asks its node for this stack before the initialized check, on the detached path
// too, so the lookup must not go through the asserting AttachedDriver.
CCallContextStack* CRepCap::GetCallContextStack()
{
    CDriver* driver = GetRootDriver();
    return driver ? driver->GetCallContextStack() : nullptr;
}

std::string CRepCap::GetInstrumentModel()
{
    CDriver* driver = GetRootDriver();
    return driver ? driver->GetInstrumentModel() : std::string();
}

std::string CRepCap::GetIoResourceDescriptor()
{
    CDriver* driver = GetRootDriver();
    return driver ? driver->GetIoResourceDescriptor() : std::string();
}

// The readers a debug build expects only while attached; detached they answer the empty default.
template <class Result, class Read>
static Result AskDriver(CDriver* driver, Result fallback, Read read)
{
    // Result is deduced from the fallback alone, so callers pass std::string() and not "", which
    // would make it a const char*.
    return driver ? read(*driver) : fallback;
}

std::string CRepCap::GetInitOption(std::string_view name)
{
    return AskDriver(AttachedDriver(), std::string(), [&](CDriver& d) { return d.GetInitOption(name); });
}
std::string CRepCap::GetDriverSetupOption(std::string_view name)
{
    return AskDriver(AttachedDriver(), std::string(), [&](CDriver& d) { return d.GetDriverSetupOption(name); });
}
// False while detached, with *value left untouched, so the caller must test the result before
// reading it. The pointer type of value picks the driver's matching overload.
bool CRepCap::GetConfigurableInitialSetting(std::string_view name, bool* value)
{
    return AskDriver(AttachedDriver(), false, [&](CDriver& d) { return d.GetConfigurableInitialSetting(name, value); });
}
bool CRepCap::GetConfigurableInitialSetting(std::string_view name, double* value)
{
    return AskDriver(AttachedDriver(), false, [&](CDriver& d) { return d.GetConfigurableInitialSetting(name, value); });
}
bool CRepCap::GetConfigurableInitialSetting(std::string_view name, LONG* value)
{
    return AskDriver(AttachedDriver(), false, [&](CDriver& d) { return d.GetConfigurableInitialSetting(name, value); });
}
bool CRepCap::GetConfigurableInitialSetting(std::string_view name, std::string* value)
{
    return AskDriver(AttachedDriver(), false, [&](CDriver& d) { return d.GetConfigurableInitialSetting(name, value); });
}
bool CRepCap::GetConfigurableInitialSetting(std::string_view name, VARIANT* value)
{
    return AskDriver(AttachedDriver(), false, [&](CDriver& d) { return d.GetConfigurableInitialSetting(name, value); });
}
std::string CRepCap::GetPhysicalName(std::string_view name)
{
    return AskDriver(AttachedDriver(), std::string(), [&](CDriver& d) { return d.GetPhysicalName(name); });
}
std::string CRepCap::GetVirtualName(std::string_view name)
{
    // A detached channel gets an empty string, not the name it passed in; GetFullName therefore
    // tests the driver itself and falls back to m_strName.
    return AskDriver(AttachedDriver(), std::string(), [&](CDriver& d) { return d.GetVirtualName(name); });
}
std::string CRepCap::GetQualifiedName(std::string_view repCapName, std::string_view name)
{
    return AskDriver(AttachedDriver(), std::string(),
                     [&](CDriver& d) { return d.GetQualifiedName(repCapName, name); });
}
bool CRepCap::GetCache()
{
    return AskDriver(AttachedDriver(), false, [](CDriver& d) { return d.GetCache(); });
}
bool CRepCap::GetInterchangeCheck()
{
    return AskDriver(AttachedDriver(), false, [](CDriver& d) { return d.GetInterchangeCheck(); });
}
bool CRepCap::GetQueryInstrumentStatus()
{
    return AskDriver(AttachedDriver(), false, [](CDriver& d) { return d.GetQueryInstrumentStatus(); });
}
bool CRepCap::GetRangeCheck()
{
    // False while detached makes CheckRange skip the rows not marked always.
    return AskDriver(AttachedDriver(), false, [](CDriver& d) { return d.GetRangeCheck(); });
}
bool CRepCap::GetRecordCoercions()
{
    return AskDriver(AttachedDriver(), false, [](CDriver& d) { return d.GetRecordCoercions(); });
}
bool CRepCap::GetSimulate()
{
    return AskDriver(AttachedDriver(), false, [](CDriver& d) { return d.GetSimulate(); });
}

HRESULT CRepCap::PollInstrErrors()
{
    // S_OK is also the detached answer, so success does not prove that the instrument was asked.
    return AskDriver(AttachedDriver(), S_OK, [](CDriver& d) { return static_cast<IInstrErrorPoller&>(d).PollInstrErrors(); });
}

const CMethodIdentity* CRepCap::GetCallContext()
{
    CDriver* driver = GetRootDriver();
    return driver ? static_cast<ICallContextProvider*>(driver)->GetCallContext() : nullptr;
}

std::string CRepCap::GetFullName()
{
    // Built on the first call and then kept, so parent, instance name and root must be set before
    // it. The brackets mean a built name is never empty, so empty means not built yet. With parent
    // "Drv", class name "Out" and virtual name "Output1" it gives "Drv.Out[Output1]"; with an
    // empty parent name, "Out[Output1]".
    if (m_strFullName.empty()) {
        std::string prefix = m_pParent != nullptr ? m_pParent->GetFullName() : std::string();
        if (!prefix.empty()) prefix += ".";
        CDriver* driver = GetRootDriver();
        m_strFullName = prefix + GetClassName() + "[" + (driver ? driver->GetVirtualName(m_strName) : m_strName) + "]";
    }
    return m_strFullName;
}

void CRepCap::SetParent(CNode* parent)
{
    std::lock_guard lock(m_linkLock);
    m_pParent = parent;
}

// The links are cleared without a Release: _RepCap gave back its reference on the root when the
// count fell from two to one.
void CRepCap::FinalRelease()
{
    std::lock_guard lock(m_linkLock);
    m_pRoot = nullptr;
    m_pParent = nullptr;
}

CDriver* CRepCap::PinDriverForCall()
{
    std::lock_guard lock(m_linkLock);
    CDriver* driver = m_pRoot != nullptr ? m_pRoot->GetRootDriver() : nullptr;
    // Counted before the lock is dropped, since SetRoot needs the same lock to clear the link.
    // CDriverPin releases through the same CNode base.
    if (driver != nullptr) static_cast<CNode*>(driver)->AddRef();
    return driver;
}

// False sends RunTracedCall round its loop to pin again. The caller's pin keeps the driver alive,
// so an equal address means the same driver.
bool CRepCap::IsAttachedTo(CDriver* driver)
{
    std::lock_guard lock(m_linkLock);
    return m_pRoot != nullptr && m_pRoot->GetRootDriver() == driver;
}

void CRepCap::SetInstance(std::string_view name, LONG index)
{
    // Copied, so the view need not outlive the call. GetRepCapCollectionItem compares this name,
    // ignoring case, with the physical name it looks up.
    m_strName = name;
    m_nIndex = index;
}
