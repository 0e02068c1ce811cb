// A client of the installed tree that calls one of the driver library's entry points: the call links
// the library (a linker that drops unused libraries keeps it), and the loaded library serves
// CoCreateInstance with no registration at all. Exit 0 when both hand out the driver.
#include <cstdio>

#include "tavrolendc/tavrolendccom.h"
#include "tavrolendc/tavrolendcexports.h"

int main()
{
    CComPtr<IClassFactory> factory;
    HRESULT hr = DllGetClassObject(CLSID_TavrolenDC, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    CComPtr<ITavrolenDC> driver;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_TavrolenDC, nullptr, CLSCTX_INPROC_SERVER, IID_OF(ITavrolenDC),
                              reinterpret_cast<void**>(&driver));
    if (FAILED(hr) || !driver) {
        std::printf("0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    return DllCanUnloadNow() == S_FALSE ? 0 : 2;
}
