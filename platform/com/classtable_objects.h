#pragma once
// Plumbing shared by the platform's own COM objects (class objects, the categories manager, the
// Global Interface Table, enumerators): reference counting, QueryInterface for one interface,
// and the guard that keeps C++ exceptions from crossing a COM boundary.
#include <atomic>
#include <new>

#include "platform/com/nothrow.h"
#include "platform/com/unknown.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

namespace tdc::com {

// QueryInterface for an object that offers IUnknown and Interface; AddRef's on success.
template <class Interface>
HRESULT QueryOne(Interface* self, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_OF(Interface)) {
        *ppv = self;
        self->AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// An object that lives as long as the process: references are not counted.
template <class Interface>
class ProcessObject : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne<Interface>(this, riid, ppv); }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// A heap object that deletes itself when its last reference goes; starts with one reference.
template <class Interface>
class RefCountedObject : public Interface {
public:
    RefCountedObject() = default;
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;
    virtual ~RefCountedObject() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne<Interface>(this, riid, ppv); }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    ULONG refs() const { return refs_; }

private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace tdc::com

TDC_PLATFORM_API_END
