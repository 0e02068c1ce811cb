// Resource names come from callers and configuration stores: any text must parse or be refused,
// and whatever parses must print a canonical name that parses to the same name again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/visa/visaresourcename.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = visa::ParseResourceName(text);
    if (!first.name) return 0;
    std::string canonical = first.name->Canonical();
    auto second = visa::ParseResourceName(canonical);
    if (!second.name || second.name->Canonical() != canonical) std::abort();
    return 0;
}
