// libFuzzer target: the ATL-syntax regular expressions. The first line of the input is a pattern,
// the rest the text; compiling and matching must not crash, recurse without bound or blow up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/atl/regexp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));
    const size_t newline = input.find('\n');
    const std::string pattern = input.substr(0, newline);
    const std::string text = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    CAtlRegExp re;
    if (re.Parse(pattern.c_str(), size % 2 == 0) != REPARSE_ERROR_OK) return 0;
    CAtlREMatchContext context;
    const char* end = nullptr;
    if (re.Match(text.c_str(), &context, &end)) {
        if (end < text.c_str() || end > text.c_str() + text.size()) __builtin_trap();
    }
    return 0;
}
