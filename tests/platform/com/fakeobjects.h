#pragma once
// Objects for the ownership tests: they count references and never delete themselves, so a test
// can read the count after any call.
#include <atomic>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

struct CountedObject : IUnknown {
    std::atomic<ULONG> refs{1};

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

// An automation object whose default property is a fixed value.
struct ValueObject : IDispatch {
    std::atomic<ULONG> refs{1};
    VARIANT value{};

    // Takes over what v owns: the VARIANT is copied member by member, without duplicating a string
    // or adding a reference, and the destructor clears it. The caller must not clear v as well.
    explicit ValueObject(VARIANT v) : value(v) {}
    ~ValueObject() { VariantClear(&value); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IDispatch) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        // The result is an out-value that may hold garbage, so it is initialised before
        // VariantCopy, which clears its destination first.
        VariantInit(result);
        return VariantCopy(result, &value);
    }
};
