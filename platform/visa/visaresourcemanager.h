#pragma once
// The resource manager: opens sessions by VISA resource name and parses names.
#include "platform/atl/comobject.h"
#include "platform/visa/visacom.h"

namespace visa {

class ResourceManager : public CComObjectRootEx<CComMultiThreadModel>, public IResourceManager {
public:
    BEGIN_COM_MAP(ResourceManager)
    COM_INTERFACE_ENTRY(IResourceManager)
    END_COM_MAP()

    HRESULT get_SoftwareManufacturerName(BSTR* pVal) override;
    HRESULT get_SoftwareManufacturerID(SHORT* pVal) override;
    HRESULT get_Description(BSTR* pVal) override;
    HRESULT get_ComponentVersion(LONG* pVal) override;
    HRESULT get_ProgID(BSTR* pVal) override;
    HRESULT get_SpecVersion(LONG* pVal) override;
    // Resources are opened by name only: no search finds any.
    HRESULT FindRsrc(BSTR expr, SAFEARRAY** ppsaList) override;
    // A refused resource fails with the VISA error as HRESULT and the reason as the thread's
    // error description.
    HRESULT Open(BSTR resourceName, AccessMode mode, LONG openTimeout, BSTR optionString, IVisaSession** vi) override;
    HRESULT ParseRsrc(BSTR resourceName, SHORT* pInterfaceType, SHORT* pInterfaceNumber, BSTR* pSessionType) override;
};

}  // namespace visa
