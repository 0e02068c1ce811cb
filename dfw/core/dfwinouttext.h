#pragma once
// In-out text parameters: the caller's string belongs to the call, so a member that replaces it
// frees it first; otherwise each replacement would leak the caller's string.
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"

// Replaces *text with a new string of `value`; on failure *text is null and the result
// E_OUTOFMEMORY.
inline HRESULT ReplaceInOutText(BSTR* text, std::string_view value)
{
    SysFreeString(*text);
    *text = BstrFromNarrow(value);
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}
