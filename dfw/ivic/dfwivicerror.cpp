/*
 * Turns a driver HRESULT into a ViStatus and records it with a text taken from the thread's COM
 * error object, or from the status table when the thread has no such object.
 */
#include "dfw/ivic/dfwivicerror.h"

#include <cstdio>
#include <string>

#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/ivi/ivisession.h"

namespace {

// The text recorded for a failure that left no description of its own.
std::string TextOfStatus(ViStatus status, HRESULT hr)
{
    std::string_view message = GetStatusMessage(status);
    if (!message.empty()) return std::string(message);
    // An hr of 0x80004005 has no row, so its status is 0x80000000, which has no message either,
    // and the text becomes "The driver returned 0x80004005."
    char text[64];
    std::snprintf(text, sizeof text, "The driver returned 0x%08X.", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

ViStatus SetIviCError(ViSession vi, ViStatus status, std::string_view text) noexcept
{
    try {
        // The copy supplies the terminating zero that a string_view does not promise.
        IviSession_SetError(vi, status, std::string(text).c_str());
    } catch (const std::bad_alloc&) {
        IviSession_SetError(vi, status, "");
    }
    return status;
}

ViStatus SetIviCErrorFromComError(ViSession vi, ViStatus status, HRESULT hr) noexcept
{
    try {
        CComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, &info) != S_OK || !info) return SetIviCError(vi, status, TextOfStatus(status, hr));
        BSTR description = nullptr;
        std::string text;
        // When GetDescription fails, text stays empty and is recorded that way, without falling
        // back to TextOfStatus.
        if (SUCCEEDED(info->GetDescription(&description))) text = NarrowFromBstr(description);
        SysFreeString(description);
        return SetIviCError(vi, status, text);
    } catch (const std::bad_alloc&) {
        return SetIviCError(vi, status, "");
    }
}

ViStatus ConvertHResultToViStatus(ViSession vi, HRESULT hr) noexcept
{
    if (hr == S_OK) return VI_SUCCESS;
    return SetIviCErrorFromComError(vi, ViStatusFromHResult(hr), hr);
}
