// Registry hive files are text that people and other programs edit: any bytes must parse or be
// refused, and a parsed hive must be written back in about the size it was read (never blown up),
// as a text that parses to the same hive and is written the same way again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win32/registryhive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto root = tdc::registry::ParseHive(text);
    if (!root) return 0;
    const std::string written = tdc::registry::SerializeHive(*root);
    // A value's data may change form ("x" to "s" and back), which at most quadruples it.
    if (written.size() > 4 * text.size() + 64) std::abort();
    auto again = tdc::registry::ParseHive(written);
    if (!again || tdc::registry::SerializeHive(*again) != written) std::abort();
    return 0;
}
