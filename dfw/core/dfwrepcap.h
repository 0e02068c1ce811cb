#pragma once
// CRepCap: the node of a repeated-capability object (an output channel). It adds its physical name
// and 0-based index to the node and answers every driver-level question by asking its driver while
// it is attached (from its creation in Initialize to Close). A channel that a client still holds
// after Close is detached: it answers with empty defaults and never reaches the driver.
//
// _RepCap<T> makes the concrete channel class a COM object whose object lock is its driver's one
// lock while attached. The collection operations of the node, templates over the channel class,
// are defined here too.
#include <mutex>
#include <string>
#include <string_view>

#include "dfw/core/dfwdriver.h"
#include "dfw/core/dfwnode.h"
#include "dfw/core/dfwoptions.h"
#include "platform/atl/comobject.h"
#include "platform/com/bstr.h"

class CRepCap : public CNode {
public:
    CDriver* GetDriver() override;
    CDriver* GetRootDriver() override;
    CTracer* GetTracer() override;
    IIoSession* GetIoSession() override;
    IErrorReporter* GetErrorReporter() override;
    CCallContextStack* GetCallContextStack() override;

    std::string GetInstrumentModel() override;
    std::string GetIoResourceDescriptor() override;
    std::string GetInitOption(std::string_view name) override;
    std::string GetDriverSetupOption(std::string_view name) override;
    bool GetConfigurableInitialSetting(std::string_view name, bool* value) override;
    bool GetConfigurableInitialSetting(std::string_view name, double* value) override;
    bool GetConfigurableInitialSetting(std::string_view name, LONG* value) override;
    bool GetConfigurableInitialSetting(std::string_view name, std::string* value) override;
    bool GetConfigurableInitialSetting(std::string_view name, VARIANT* value) override;
    std::string GetPhysicalName(std::string_view name) override;
    std::string GetVirtualName(std::string_view name) override;
    std::string GetQualifiedName(std::string_view repCapName, std::string_view name) override;

    // Attached: the node has a root.
    bool GetInitialized() override { return m_pRoot != nullptr; }
    bool GetCache() override;
    bool GetInterchangeCheck() override;
    bool GetQueryInstrumentStatus() override;
    bool GetRangeCheck() override;
    bool GetRecordCoercions() override;
    bool GetSimulate() override;
    std::string GetFullName() override;

    HRESULT PollInstrErrors() override;
    const CMethodIdentity* GetCallContext() override;

    // Root and parent are not counted references of the channel (see _RepCap).
    void SetParent(CNode* parent) override;
    void FinalRelease() override;
    // The driver a call runs against, with a reference for the call; null once detached. Taken
    // under the channel's own small lock, so a Close detaching it meanwhile cannot free the driver
    // under the caller.
    CDriver* PinDriverForCall();
    // Still attached to that driver (checked again once the driver's lock is held).
    bool IsAttachedTo(CDriver* driver);

    CRepCap* AsRepCap() override { return this; }
    // Set by the child creation of Initialize.
    void SetInstance(std::string_view name, LONG index);
    LONG GetIndex() const { return m_nIndex; }
    const std::string& GetInstanceName() const { return m_strName; }

protected:
    // Guards the root and parent links and, in _RepCap, the reference count's moves that pin the
    // driver; never held while calling out of the channel.
    std::mutex m_linkLock;

private:
    // The driver for a reader that a debug build insists on calling only while attached.
    CDriver* AttachedDriver();

    std::string m_strName;
    LONG m_nIndex = 0;
    std::string m_strFullName;
};

// The COM object base of a repeated-capability class T.
template <class T>
class _RepCap : public CRepCap, public CComObjectRootEx<CComMultiThreadModel> {
public:
    // The driver's lock while attached, so that every object of one driver serialises on one lock.
    ObjectLockType& GetObjectLock() noexcept override
    {
        CDriver* driver = GetRootDriver();
        return driver ? driver->GetDriverObjectLock() : CComObjectRootEx::GetObjectLock();
    }
    HRESULT FinalConstruct() override { return CRepCap::FinalConstruct(); }
    void FinalRelease() override { CRepCap::FinalRelease(); }

    // The reference count, seen by CComObject in place of the root's. While the channel is
    // attached its driver holds one reference; every further one is a client's, and while there is
    // any, the channel holds one reference on its root. That breaks the cycle between a driver and
    // its channels without letting a held channel lose its driver.
    ULONG InternalAddRef() noexcept
    {
        // Between further references nothing but the count changes; only the step from one to
        // two (and back) pins or unpins the root, under the lock.
        for (LONG seen = m_dwRef.load(std::memory_order_relaxed); seen >= 2;)
            if (m_dwRef.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed))
                return static_cast<ULONG>(seen + 1);
        std::lock_guard lock(m_linkLock);
        const LONG count = ++m_dwRef;
        if (count == 2 && m_pRoot != nullptr) m_pRoot->AddRef();
        return static_cast<ULONG>(count);
    }
    ULONG InternalRelease() noexcept
    {
        for (LONG seen = m_dwRef.load(std::memory_order_relaxed); seen > 2;)
            if (m_dwRef.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel))
                return static_cast<ULONG>(seen - 1);
        CNode* unpinned = nullptr;
        LONG count = 0;
        {
            std::lock_guard lock(m_linkLock);
            count = --m_dwRef;
            if (count == 1) unpinned = m_pRoot;
        }
        // Outside the lock: the last reference on the root destroys it, and with it this channel.
        if (unpinned != nullptr) unpinned->Release();
        return static_cast<ULONG>(count);
    }
    // Attaching while a client holds the channel pins the new root; detaching unpins the old one.
    void SetRoot(CNode* root) override
    {
        CNode* unpinned = nullptr;
        {
            std::lock_guard lock(m_linkLock);
            if (root == m_pRoot) return;
            const bool clientHeld = m_dwRef >= 2;
            if (clientHeld && root != nullptr) root->AddRef();
            if (clientHeld) unpinned = m_pRoot;
            m_pRoot = root;
        }
        if (unpinned != nullptr) unpinned->Release();
    }
};

template <class T>
LONG CNode::GetRepCapCount() const
{
    const std::vector<CNode*>* children = GetRepCapChildren(T::ClassName());
    return children ? static_cast<LONG>(children->size()) : -1;
}

template <class T>
T* CNode::GetRepCapInstance(LONG index) const
{
    return dynamic_cast<T*>(GetRepCapChild(T::ClassName(), index));
}

template <class T>
HRESULT CNode::GetRepCapCollectionCount(LONG* count)
{
    if (count == nullptr) return E_POINTER;
    const std::vector<CNode*>* children = GetRepCapChildren(T::ClassName());
    if (children == nullptr) return E_UNEXPECTED;
    *count = static_cast<LONG>(children->size());
    return S_OK;
}

template <class T, class I>
HRESULT CNode::GetRepCapCollectionItem(BSTR name, I** item)
{
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    try {
        const std::string wanted = TrimWhiteSpace(NarrowFromBstr(name));
        const std::vector<CNode*>* children = GetRepCapChildren(T::ClassName());
        if (children == nullptr) return E_UNEXPECTED;
        if (children->size() == 1 && wanted.empty())
            return children->front()->QueryInterface(IID_OF(I), reinterpret_cast<void**>(item));
        const std::string physical = GetPhysicalName(wanted);
        for (CNode* child : *children) {
            auto* instance = static_cast<CRepCap*>(dynamic_cast<T*>(child));
            if (instance != nullptr && EqualsNoCase(instance->GetInstanceName(), physical))
                return child->QueryInterface(IID_OF(I), reinterpret_cast<void**>(item));
        }
        IErrorReporter* reporter = Reporter();
        return reporter ? reporter->ReportUnknownPhysicalIdentifier({}) : E_INVALIDARG;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

template <class T>
HRESULT CNode::GetRepCapCollectionName(LONG index, BSTR* name)
{
    if (name == nullptr) return E_POINTER;
    try {
        const std::vector<CNode*>* children = GetRepCapChildren(T::ClassName());
        if (children == nullptr) return E_UNEXPECTED;
        if (index < 1 || index > static_cast<LONG>(children->size())) {
            IErrorReporter* reporter = Reporter();
            return reporter ? reporter->ReportInvalidValue("Index", index, "%d", {}) : E_INVALIDARG;
        }
        auto* instance = static_cast<CRepCap*>(dynamic_cast<T*>((*children)[static_cast<size_t>(index - 1)]));
        if (instance == nullptr) return E_UNEXPECTED;
        *name = BstrFromNarrow(GetQualifiedName(T::RepCapName(), instance->GetInstanceName()));
        return *name ? S_OK : E_OUTOFMEMORY;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
