#pragma once
// The IVI-C buffer rule for text outputs, one rule for every ViChar[] output that has a size:
// a size of 0 or a null buffer asks for the size needed (terminator included) and writes nothing;
// a negative size, or one at least the needed size, copies all and answers 0; a smaller size
// copies size - 1 bytes and a terminator and answers the size needed.
#include <string_view>

#include "platform/ivi/ivictypes.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// text is copied up to its first NUL, as a C caller would read it.
ViStatus IviCopyTextToBuffer(std::string_view text, ViInt32 bufferSize, ViChar* buffer) noexcept;

TDC_PLATFORM_API_END
