#pragma once
// IUnknown: the root of every COM interface. Interfaces are abstract classes with no virtual destructor.
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// The interface id of a COM interface type, declared next to each interface with TDC_DECLARE_IID.
template <class T>
struct InterfaceId;

#define TDC_DECLARE_IID(Interface, text)                              \
    template <>                                                       \
    struct InterfaceId<Interface> {                                   \
        static const IID& Get()                                       \
        {                                                             \
            static const IID iid = GuidFromString(text);              \
            return iid;                                               \
        }                                                             \
    }

#define IID_OF(T) (InterfaceId<T>::Get())

TDC_DECLARE_IID(IUnknown, "{00000000-0000-0000-C000-000000000046}");
inline const IID& IID_IUnknown = IID_OF(IUnknown);

TDC_PLATFORM_API_END
