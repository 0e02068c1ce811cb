#pragma once
// CComClassFactory: the class object of a creatable coclass. It creates objects through the
// creator of the class's object-map entry and counts server locks on the module.
#include <atomic>

#include "platform/atl/comobject.h"
#include "platform/com/classtable.h"

class CComClassFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    ~CComClassFactory() override;

    void SetCreator(CreatorFunc createInstance) noexcept { m_createInstance = createInstance; }

    // An aggregated object may only be asked for IUnknown (CLASS_E_NOAGGREGATION otherwise); a
    // class that cannot be aggregated refuses an outer unknown through its creator.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    // Each unlock must match an earlier lock through this factory: an unmatched one is refused
    // with E_UNEXPECTED, so that it cannot release a lock that keeps live objects' code loaded.
    HRESULT LockServer(BOOL fLock) override;

    // A ClassObjectCreatorFunc: a factory for createInstance, kept by the module.
    static HRESULT CreateClassObject(CreatorFunc createInstance, REFIID riid, void** ppv) noexcept;

private:
    CreatorFunc m_createInstance = nullptr;
    std::atomic<LONG> m_serverLocks{0};
};
