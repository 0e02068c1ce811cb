#pragma once
// Two small interfaces, a coclass offering one of them, and a recording of object life events,
// shared by the ATL tests.
#include <string>
#include <vector>

#include "platform/atl/comobject.h"
#include "platform/com/unknown.h"

struct IFoo : IUnknown {
    virtual LONG Foo() = 0;
};
struct IBar : IUnknown {
    virtual LONG Bar() = 0;
};
TDC_DECLARE_IID(IFoo, "{6A1F0C2E-3B4D-4E5F-8A9B-0C1D2E3F4A5B}");
TDC_DECLARE_IID(IBar, "{7B2A1D3F-4C5E-4F60-9BAC-1D2E3F405B6C}");

inline std::vector<std::string>& LifeLog()
{
    static std::vector<std::string> log;
    return log;
}

// A coclass whose IBar::Bar answers kValue; aggregatable unless a derived class says otherwise.
template <LONG kValue, const CLSID* pclsid>
class BarClass : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<BarClass<kValue, pclsid>, pclsid>,
                 public IBar {
public:
    BEGIN_COM_MAP(BarClass)
    COM_INTERFACE_ENTRY(IBar)
    END_COM_MAP()
    LONG Bar() override { return kValue; }
};
