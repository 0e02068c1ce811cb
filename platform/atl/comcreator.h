#pragma once
// Creators: functions of the CreatorFunc shape that build an object and ask it for one interface.
// Included by comobject.h.
#include "platform/atl/atlidentifier.h"
#include "platform/atl/comobject.h"

// Builds Obj (a CComObject or CComAggObject), runs FinalConstruct and queries riid; when the query
// fails the object is destroyed. An aggregated object can only be asked for IUnknown.
template <class Obj>
class CComCreator {
public:
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && !Obj::kAggregated) return CLASS_E_NOAGGREGATION;
        if (!outer && Obj::kAggregated) return E_INVALIDARG;
        if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        Obj* object = nullptr;
        HRESULT hr = atl_detail::ConstructObject(object, outer);
        if (FAILED(hr)) return hr;
        hr = object->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete object;
        return hr;
    }
};

// Always fails with hr.
template <HRESULT hr>
class CComFailCreator {
public:
    static HRESULT CreateInstance(IUnknown* /*outer*/, REFIID /*riid*/, void** ppv) noexcept
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return hr;
    }
};

// Plain creates without an outer unknown, Aggregated with one.
template <class Plain, class Aggregated>
class CComCreator2 {
public:
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept
    {
        return outer ? Aggregated::CreateInstance(outer, riid, ppv) : Plain::CreateInstance(outer, riid, ppv);
    }
};

// The coclass base: its class identifier and its creator (aggregatable unless the class says
// otherwise with DECLARE_NOT_AGGREGATABLE or DECLARE_ONLY_AGGREGATABLE). The identifier is given as
// the address of a CLSID or of a function that returns one (safe to use while the program starts).
template <class T, auto pclsid>
class CComCoClass {
public:
    using CreatorClass = CComCreator2<CComCreator<CComObject<T>>, CComCreator<CComAggObject<T>>>;

    static const CLSID& GetObjectCLSID() noexcept { return AtlIdentifierOf(*pclsid); }

    template <class Q>
    static HRESULT CreateInstance(IUnknown* outer, Q** pp) noexcept
    {
        return T::CreatorClass::CreateInstance(outer, IID_OF(Q), reinterpret_cast<void**>(pp));
    }
    template <class Q>
    static HRESULT CreateInstance(Q** pp) noexcept
    {
        return CreateInstance(nullptr, pp);
    }
};

#define DECLARE_AGGREGATABLE(Class) \
public:                             \
    using CreatorClass = CComCreator2<CComCreator<CComObject<Class>>, CComCreator<CComAggObject<Class>>>;
#define DECLARE_NOT_AGGREGATABLE(Class) \
public:                                 \
    using CreatorClass = CComCreator2<CComCreator<CComObject<Class>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_ONLY_AGGREGATABLE(Class) \
public:                                  \
    using CreatorClass = CComCreator2<CComFailCreator<E_FAIL>, CComCreator<CComAggObject<Class>>>;

namespace atl_detail {
// The class's registry-script runner (DECLARE_REGISTRY_RESOURCEID), when it has one.
template <class T>
constexpr HRESULT (*UpdateRegistryOf())(BOOL)
{
    if constexpr (requires { &T::UpdateRegistry; })
        return &T::UpdateRegistry;
    else
        return nullptr;
}
}  // namespace atl_detail

// Object-map rows for a coclass T (a CComCoClass). A creatable class gets T's creator and, when
// given, the class-object creator that serves it; a class created only by the server itself gets
// neither and is in the map for registration alone.
template <class T>
constexpr ObjectMapEntry ObjectEntry(LPCOLESTR progId, LPCOLESTR versionIndependentProgId,
                                     ClassObjectCreatorFunc createClassObject = nullptr)
{
    return {&T::GetObjectCLSID, &T::CreatorClass::CreateInstance, createClassObject, progId,
            versionIndependentProgId, atl_detail::UpdateRegistryOf<T>()};
}
template <class T>
constexpr ObjectMapEntry ObjectEntryNonCreatable(LPCOLESTR progId, LPCOLESTR versionIndependentProgId)
{
    return {&T::GetObjectCLSID, nullptr, nullptr, progId, versionIndependentProgId, atl_detail::UpdateRegistryOf<T>()};
}
