/*
 * Looks up a class's type info by GUID, first in the registered type library and, when that cannot
 * be loaded, in the library carried by the current module.
 */
#include "platform/atl/provideclassinfo.h"

#include "platform/com/bstr.h"
#include "platform/com/nothrow.h"
#include "platform/win32/module.h"

HRESULT AtlGetClassTypeInfo(REFGUID libid, WORD major, WORD minor, REFCLSID clsid, ITypeInfo** ppTI) noexcept
{
    if (!ppTI) return E_POINTER;
    *ppTI = nullptr;
    return CallNoThrow([&] {
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadRegTypeLib(libid, major, minor, 0, &lib);
        if (FAILED(hr)) {
            // Unregistered: the module's own library, when it is the one asked for.
            hr = LoadTypeLib(OleFromNarrow(ModulePath(ThisModule())).c_str(), &lib);
            if (FAILED(hr)) return TYPE_E_LIBNOTREGISTERED;
            TLIBATTR* attr = nullptr;
            hr = lib->GetLibAttr(&attr);
            // The major version must be equal, while a higher minor one will do: a request for 1.0
            // accepts a 1.2 library and refuses 2.0.
            bool same = SUCCEEDED(hr) && attr->guid == libid && attr->wMajorVerNum == major && attr->wMinorVerNum >= minor;
            if (attr) lib->ReleaseTLibAttr(attr);
            if (!same) {
                lib->Release();
                return TYPE_E_LIBNOTREGISTERED;
            }
        }
        hr = lib->GetTypeInfoOfGuid(clsid, ppTI);
        lib->Release();
        return hr;
    });
}
