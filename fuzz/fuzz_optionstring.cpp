// Option strings come from callers and configuration stores: any text must apply or fail with the
// message of its first bad entry, and every pair found must be trimmed and free of ',' and '='.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dfw/core/dfwoptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    COptionPairs pairs;
    if (ParseOptionGroups(text, pairs) != S_OK) std::abort();
    for (const auto& [name, value] : pairs) {
        for (std::string_view part : {std::string_view(name), std::string_view(value)}) {
            if (part.find_first_of(",=") != std::string_view::npos) std::abort();
            if (part != TrimWhiteSpace(part)) std::abort();
        }
    }
    CDriverOptions options;
    HRESULT hr = options.ProcessOptionString(text);
    if (FAILED(hr) && options.LastFailure().hr != hr) std::abort();
    return 0;
}
