#pragma once
// The thread's error object for a failing VISA-COM call: its description is what the caller shows
// (the driver makes it the insert of its I/O error message).
#include <string_view>

#include "platform/com/unknown.h"
#include "platform/visa/visastatus.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

namespace visa {

// ProgIDs of the classes this library registers; the session's errors name the first as source.
inline constexpr const char16_t* kResourceManagerProgId = u"VISA.ResourceManager";
inline constexpr const char16_t* kFormattedIOProgId = u"VISA.FormattedIO488";

// Sets the thread's error object (description, interface, source) and returns hr.
HRESULT SetVisaComError(HRESULT hr, std::string_view description, REFIID iid,
                        const char16_t* source = kResourceManagerProgId) noexcept;

// E_POINTER for a null output pointer, with its description.
inline HRESULT NullPointerError(REFIID iid, const char16_t* source = kResourceManagerProgId) noexcept
{
    return SetVisaComError(E_POINTER, "A required output pointer is null.", iid, source);
}

}  // namespace visa

TDC_PLATFORM_API_END
