/*
 * Passes each creation request to a stored creator function and mirrors server locks onto the
 * module. CreateClassObject sets the creator before QueryInterface exposes the factory. A
 * per-factory lock count lets the destructor return leftover module locks.
 */
#include "platform/atl/classfactory.h"

CComClassFactory::~CComClassFactory()
{
    // Locks a client never gave back end with the factory.
    for (LONG n = m_serverLocks.exchange(0); n > 0; --n) CAtlModule::Unlock();
}

HRESULT CComClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject)
{
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    if (!m_createInstance) return E_UNEXPECTED;
    return m_createInstance(pUnkOuter, riid, ppvObject);
}

HRESULT CComClassFactory::LockServer(BOOL fLock)
{
    if (fLock) {
        ++m_serverLocks;
        CAtlModule::Lock();
        return S_OK;
    }
    LONG held = m_serverLocks.load();
    // The compare-exchange lowers the count only while it is positive. With one lock held and two
    // threads unlocking, the loser reloads 0 and gets E_UNEXPECTED, so the module is unlocked
    // once.
    do {
        if (held <= 0) return E_UNEXPECTED;
    } while (!m_serverLocks.compare_exchange_weak(held, held - 1));
    CAtlModule::Unlock();
    return S_OK;
}

HRESULT CComClassFactory::CreateClassObject(CreatorFunc createInstance, REFIID riid, void** ppv) noexcept
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    CComObjectCached<CComClassFactory>* factory = nullptr;
    HRESULT hr = CComObjectCached<CComClassFactory>::CreateInstance(&factory);
    if (FAILED(hr)) return hr;
    factory->SetCreator(createInstance);
    hr = factory->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete factory;
    return hr;
}
