// Creates the driver by its ProgID through the registry, as any client of the installed library
// does, and says what happened: "created" and exit 0, or the HRESULT and the error description.
#include <cstdio>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/classtable.h"
#include "platform/com/errorinfo.h"

int main(int argc, char** argv)
{
    const std::u16string progId = OleFromNarrow(argc > 1 ? argv[1] : "TavrolenDC.TavrolenDC");
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    IUnknown* object = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr)) {
        object->Release();
        std::printf("created\n");
        return 0;
    }
    std::string description;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR text = nullptr;
        if (SUCCEEDED(info->GetDescription(&text))) description = NarrowFromBstr(text);
        SysFreeString(text);
        info->Release();
    }
    std::printf("0x%08X %s\n", static_cast<unsigned>(hr), description.c_str());
    return 1;
}
