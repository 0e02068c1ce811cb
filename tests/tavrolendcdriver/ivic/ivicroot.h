#pragma once
// The root class in the process's class table, as the driver library's module puts it there when
// it loads, so that the IVI-C functions create their driver objects through COM.
#include "platform/com/classtable.h"
#include "tavrolendcdriver/root/tavrolendc.h"
#include "tavrolendcdriver/tavrolendcids.h"

namespace ivictesting {

struct RootClassObject : IClassFactory {
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
        return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        CComObject<TavrolenDC>* object = nullptr;
        HRESULT hr = CComObject<TavrolenDC>::CreateInstance(&object);
        if (FAILED(hr)) return hr;
        object->AddRef();
        hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

inline void RegisterRootClass()
{
    static RootClassObject object;
    static const ClassRegistration registration(
        ClassEntry{CLSID_TavrolenDC, u"TavrolenDC.TavrolenDC.1", u"TavrolenDC.TavrolenDC", {}}, &object);
    (void)registration;
}

}  // namespace ivictesting
