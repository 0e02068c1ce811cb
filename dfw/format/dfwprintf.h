#pragma once
// The formatted output engine: turns a printf-style format and its arguments into bytes on the
// write side of an IIoBuffer. It sends nothing by itself: bytes stay in the buffer until a line
// feed written as literal text of the format, or the caller's FlushWrite, ends the command.
//
// Arguments by kind (after the int arguments for the "*" of the directive):
//   %d-like   "b": int (low 8 bits, unsigned); "h": int (low 16 bits); "I": __int64; else a 32-bit LONG
//   %f-like   double (a float arrives promoted)
//   arrays    a pointer to the first element (by the size letter), or with "$S" a SAFEARRAY*
//   %c        int;  %s  const char*, with "$B" a BSTR, with "$C" a const std::string*
//   %{name}s  "VARIANT_BOOL": int holding the VARIANT_BOOL; any other name: a LONG
// The engine returns plain HRESULTs (E_UNEXPECTED, E_INVALIDARG, E_POINTER, E_OUTOFMEMORY) and
// passes on the failures that the buffer and the enumeration formatter reported.
#include <cstdarg>
#include <string>

#include "dfw/format/dfwcrtformat.h"
#include "dfw/shared/dfwenumformatter.h"
#include "dfw/shared/dfwiobuffer.h"

namespace CFormattedIo {

// S_OK when every token was written; the first failure otherwise. A format that does not
// tokenize completely writes nothing and takes no argument.
HRESULT VPrintf(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const std::string& format, va_list* pArgs);
// The same over a zero-terminated format (E_POINTER for none), without copying it.
HRESULT VPrintf(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const char* format, va_list* pArgs);

}  // namespace CFormattedIo

// Value printers, shared by the handlers and the array writers.
HRESULT PrintStringValue(IIoBuffer* pBuffer, const std::string& directive, const char* pszText, bool bFlush);
// Text up to its first zero byte, in the quotation marks (none for 0), with a parsed directive.
HRESULT PrintQuotedText(IIoBuffer* pBuffer, const CrtDirective& spec, char quote, const char* pszText, bool bFlush);
HRESULT PrintCStringValue(IIoBuffer* pBuffer, const std::string& directive, const std::string& text, bool bFlush);
HRESULT PrintBstrValue(IIoBuffer* pBuffer, const std::string& directive, BSTR bstrText, bool bFlush);
HRESULT PrintEnumValue(IIoBuffer* pBuffer, IEnumFormatter* pEnumFormatter, const std::string& directive,
                       const std::string& enumName, LONG value, bool bFlush);

// Writes text with the C-string form of Write; a successful write of fewer bytes than the text
// holds gives E_UNEXPECTED.
HRESULT WriteText(IIoBuffer* pBuffer, const std::string& text, bool bFlush);
