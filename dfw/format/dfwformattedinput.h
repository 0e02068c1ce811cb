#pragma once
// The input half of the formatted I/O engine: parses one instrument response under a scanf-style
// format and stores the values through the caller's argument list.
//
// Statuses: S_IO_MORE_DATA when every token was handled and the response goes on; S_OK when the
// format is empty or the response ended (possibly before all tokens were handled); otherwise the
// first failure (E_UNEXPECTED for text that does not match or convert, E_INVALIDARG for bad
// arguments, or the failure the buffer or the enumeration formatter reported). Values stored by
// earlier tokens stay stored on failure.
#include <cstdarg>
#include <string>

#include "dfw/shared/dfwenumformatter.h"
#include "dfw/format/dfwformattedio.h"
#include "dfw/shared/dfwiobuffer.h"

namespace CFormattedIo {

// The enumeration formatter may be null as long as the format holds no enumeration placeholder.
HRESULT VScanf(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const std::string& format, va_list* pArgs);
HRESULT Scanf(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const char* format, ...);

// Skips white space (as the C locale has it); the byte that ends the skip is consumed and left in
// *pch, 0xFF when the response delivered none (then *pGot, when given, is false).
HRESULT SkipWhitespace(IIoBuffer* pBuffer, char* pch, bool* pGot = nullptr);

}  // namespace CFormattedIo
