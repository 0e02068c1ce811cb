// Configuration store files are written by hand and by other programs: any bytes must load or be
// refused with a reason, and a loaded store must answer every member and expand its virtual names
// within the sane size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ivi/iviconfigreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    IviStoreContents contents;
    std::string error;
    HRESULT hr = IviReadStoreText("fuzz.xml", text, contents, &error);
    if (FAILED(hr)) {
        if (hr != E_OUTOFMEMORY && error.empty()) std::abort();
        return 0;
    }
    LONG count = 0;
    contents.driverSessions.get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        IviDriverSession* session = nullptr;
        if (FAILED(contents.driverSessions.get_Item(i, &session))) std::abort();
        std::vector<IviVirtualNameMapping> mappings;
        if (FAILED(IviExpandVirtualNames(session, &mappings))) std::abort();
        if (mappings.size() > size_t{kIviMaxVirtualNamesPerSession}) std::abort();
    }
    return 0;
}
