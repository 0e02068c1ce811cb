#pragma once
// IProvideClassInfo2Impl: a coclass's answer to "what class are you": its type information from the
// registered type library of the given version, or, where the library is not registered (a class
// created through the class table of a process that loaded the server), from the type library the
// module carries. The class has no source interface.
#include "platform/atl/atlidentifier.h"
#include "platform/com/typelib.h"

// The coclass clsid's type info from library libid (version major.minor).
HRESULT AtlGetClassTypeInfo(REFGUID libid, WORD major, WORD minor, REFCLSID clsid, ITypeInfo** ppTI) noexcept;

// Clsid and LibId: the address of a GUID constant or of a function returning it.
template <auto Clsid, auto LibId, WORD Major = 1, WORD Minor = 0>
class IProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    HRESULT GetClassInfo(ITypeInfo** ppTI) override
    {
        return AtlGetClassTypeInfo(AtlIdentifierOf(*LibId), Major, Minor, AtlIdentifierOf(*Clsid), ppTI);
    }
    HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) override
    {
        if (!pGUID) return E_POINTER;
        *pGUID = GUID_NULL;
        return dwGuidKind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
    }
};
