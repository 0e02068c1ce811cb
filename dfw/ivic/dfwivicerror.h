#pragma once
// How a failure reaches an IVI-C caller: the HRESULT becomes a ViStatus and its description goes
// into the session's error record (the calling thread's for VI_NULL), where GetError finds it.
#include <exception>
#include <new>
#include <string_view>

#include "dfw/ivic/dfwivicstatus.h"

// Records status and text with the session and returns status (whatever the recording answered).
ViStatus SetIviCError(ViSession vi, ViStatus status, std::string_view text) noexcept;
// Records the thread's COM error description (taking the error object) with status, the
// conversion of the failure hr. When the thread has no error object, the status is recorded with
// its own message text (or, for a status without one, a text naming hr), so that the record never
// shows an older failure as this one's.
ViStatus SetIviCErrorFromComError(ViSession vi, ViStatus status, HRESULT hr) noexcept;
// 0 for S_OK (nothing recorded); otherwise the converted status, recorded as above.
ViStatus ConvertHResultToViStatus(ViSession vi, HRESULT hr) noexcept;

// Runs one exported function's body: an allocation failure anywhere in it is the out-of-memory
// status, and no exception leaves it.
template <class Body>
ViStatus IviCCall(ViSession vi, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SetIviCError(vi, kViErrorOutOfMemory, GetStatusMessage(kViErrorOutOfMemory));
    } catch (...) {
        return SetIviCError(vi, kViStatusGenericFailure, "Unexpected failure in the IVI-C layer.");
    }
}
