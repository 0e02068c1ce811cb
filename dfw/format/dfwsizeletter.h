#pragma once
// The element type that the size letter of a block or raw-data directive names ("%hb", "%Zy"):
// the character before its conversion letter, "h" short, "l" long, "I" 64 bits, and where reals
// may stand "z" float and "Z" double; bytes otherwise. The "l" of the byte order "!ol" is no size
// letter.
#include <string_view>

#include "platform/com/types.h"

enum class SizeLetterReals { Taken, NotTaken };

template <SizeLetterReals reals, class Fn> auto BySizeLetter(std::string_view directive, char conversion, Fn&& fn)
{
    const size_t at = directive.rfind(conversion);
    char letter = at != std::string_view::npos && at > 0 ? directive[at - 1] : '\0';
    if (letter == 'l' && at >= 3 && directive.substr(at - 3, 3) == "!ol") letter = '\0';
    switch (letter) {
    case 'h': return fn(SHORT{});
    case 'l': return fn(LONG{});
    case 'I': return fn(__int64{});
    default: break;
    }
    if constexpr (reals == SizeLetterReals::Taken) {
        if (letter == 'z') return fn(float{});
        if (letter == 'Z') return fn(double{});
    }
    return fn(BYTE{});
}
