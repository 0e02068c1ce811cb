#pragma once
// BSTR: length-prefixed UTF-16 strings. The 4-byte prefix holds the byte length (odd lengths
// allowed); the text is followed by a NUL code unit. A null BSTR reads as the empty string.
#include <string>
#include <string_view>

#include "platform/com/types.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);
// Whether a string made or lengthened to be filled gets its NUL end at once, or leaves it to the
// caller: a room that is cut to what came (ResizeBstrToFill to a length no longer than it, which
// writes the end) or ended by the caller (text[length] = 0) before it is read need not touch the
// page past the text it holds.
enum class BstrEnd { Written, LeftToCaller };
// A string of `length` characters that are not cleared, for a caller that writes every one of them
// (or cuts the string to those it wrote) before the string is read. Null when out of memory.
BSTR AllocBstrToFill(UINT length, BstrEnd end = BstrEnd::Written);
// *pbstr cut or lengthened to `length` characters, keeping its text, where it stands when it can
// be; the characters it gains are not cleared, for a caller that writes every one of them before
// the string is read. A string cut by at most an eighth keeps its block. A cut string always gets
// its end; a lengthened one as `end` says. FALSE when out of memory, the string kept as it was.
BOOL ResizeBstrToFill(BSTR* pbstr, UINT length, BstrEnd end = BstrEnd::Written);
// Replaces *pbstr with a copy of text (the old string is freed). FALSE when out of memory.
BOOL SysReAllocString(BSTR* pbstr, const OLECHAR* text);
// The same; with *pbstr itself as text the string keeps its text, cut or lengthened with zeros.
BOOL SysReAllocStringLen(BSTR* pbstr, const OLECHAR* text, UINT length);

// 8-bit text <-> BSTR through the ISO-8859-1 code page: one byte per code unit, code units
// above 0xFF become '?'. Every byte value round-trips.
BSTR BstrFromNarrow(std::string_view text);
std::string NarrowFromBstr(BSTR bstr);
std::string NarrowFromOle(std::u16string_view text);
std::u16string OleFromNarrow(std::string_view text);
// The BSTR's text as a view (empty for null).
std::u16string_view BstrView(BSTR bstr);

TDC_PLATFORM_API_END
