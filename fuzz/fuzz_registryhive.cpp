// Registry hive files are text that people and other programs edit: any bytes must parse, with the
// damaged lines left out and recorded, and what was read must be written back in about the size it
// was read (never blown up), as a sound text that parses to the same hive and is written the same
// way again. An editor's line ends (CR LF, blanks before them) change nothing that is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win32/registryhive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = tdc::registry::ParseHive(text);
    if (parsed.damage.size() > tdc::registry::kMaxDamageDescribed || parsed.damage.size() > parsed.damagedLines)
        std::abort();
    const std::string written = tdc::registry::SerializeHive(*parsed.root);
    // A value's data may change form ("x" to "s" and back), which at most quadruples it.
    if (written.size() > 4 * text.size() + 64) std::abort();
    // What was read of any text, damaged or not, is written as a sound hive.
    auto again = tdc::registry::ParseHive(written);
    if (again.Damaged() || tdc::registry::SerializeHive(*again.root) != written) std::abort();
    std::string edited;
    for (char c : text) edited += c == '\n' ? std::string_view(" \r\n") : std::string_view(&c, 1);
    auto read = tdc::registry::ParseHive(edited);
    if (tdc::registry::SerializeHive(*read.root) != written || read.damagedLines != parsed.damagedLines)
        std::abort();
    for (size_t i = 0; i < parsed.damage.size(); ++i)
        if (read.damage[i].line != parsed.damage[i].line || read.damage[i].what != parsed.damage[i].what) std::abort();
    return 0;
}
