// The module's type library (its TYPELIB resource): the library TavrolenDCLib 2.1 and its two
// coclasses, as far as registration and class information describe them. It travels in its own
// section of the module file, where LoadTypeLib reads it back; nothing refers to it.
#include <array>
#include <string_view>

#include "platform/com/typelib.h"
#include "tavrolendcdriver/tavrolendcids.h"

namespace {

constexpr std::string_view kParts[] = {
    "TDCTYPELIB 1\n"
    "library TavrolenDCLib ", tavrolendc_id::TavrolenDCLib, " 2.1 0\n"
    "helpstring IVI TavrolenDC 2.1 Type Library\n"
    "coclass TavrolenDC ", tavrolendc_id::TavrolenDC, " TavrolenDC Class\n"
    "coclass TavrolenDCOutputChannel ", tavrolendc_id::TavrolenDCOutputChannel, " TavrolenDCOutputChannel Class\n",
};

constexpr size_t TextSize()
{
    size_t size = 0;
    for (std::string_view part : kParts) size += part.size();
    return size;
}

constexpr std::array<char, TextSize() + 1> Text()
{
    std::array<char, TextSize() + 1> text{};
    size_t at = 0;
    for (std::string_view part : kParts)
        for (char c : part) text[at++] = c;
    return text;
}

}  // namespace

extern "C" __attribute__((used, section(TDC_TYPELIB_SECTION))) const std::array<char, TextSize() + 1>
    tdc_type_library = Text();
