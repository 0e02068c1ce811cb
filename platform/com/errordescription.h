#pragma once
// The one way the platform leaves a failure's text for its caller: a new error object with the
// description (8-bit text, converted as BSTRs are), its source and interface, as the thread's.
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// Sets the thread's error object and returns hr; without memory for it, hr alone tells the failure.
HRESULT SetErrorDescription(HRESULT hr, std::string_view description, const char16_t* source,
                            REFGUID guid = GUID_NULL) noexcept;

TDC_PLATFORM_API_END
