#pragma once
// The IVI-C session functions of the IVI shared components: a process-wide table of sessions, each
// with a recursive lock, a data pointer and an error record. Handles are never reused within the
// process, so a stale handle can only ever be refused, never reach another session. The record for
// VI_NULL is kept per thread: a failure that has no session yet (a failed init) reaches the thread
// that met it and no other.
#include "platform/ivi/ivictypes.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// The statuses the session functions answer besides 0.
constexpr ViStatus IVI_SESSION_ERROR_NULL_POINTER = static_cast<ViStatus>(0xBFFA0058);
constexpr ViStatus IVI_SESSION_ERROR_OUT_OF_MEMORY = static_cast<ViStatus>(0xBFFA0056);
constexpr ViStatus IVI_SESSION_ERROR_INVALID_SESSION = static_cast<ViStatus>(0xBFFA1190);
// An unlock by a thread that does not hold the session's lock.
constexpr ViStatus IVI_SESSION_ERROR_NOT_LOCKED = static_cast<ViStatus>(0xBFFF009C);

extern "C" {

// A new session (data pointer null, no error) in *vi; *vi is VI_NULL on failure.
ViStatus IviSession_New(ViSession* vi);
// Ends the session: its handle is invalid from now on, and every thread waiting for its lock
// wakes with the invalid-session status. The lock need not be free.
ViStatus IviSession_Dispose(ViSession vi);
ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr dataPtr);
ViStatus IviSession_GetDataPtr(ViSession vi, ViAddr* dataPtr);
// Takes the session's recursive lock, waiting while another thread holds it. With callerHasLock
// given: nothing happens when *callerHasLock is already VI_TRUE, and it is VI_TRUE afterwards.
ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock);
// Releases one level of the lock. With callerHasLock given: nothing happens when *callerHasLock is
// VI_FALSE, and it is VI_FALSE afterwards.
ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock);
// Replaces the error record (of the calling thread for VI_NULL); a null description is empty.
ViStatus IviSession_SetError(ViSession vi, ViStatus code, ViConstString description);
// The error record (code 0 and the empty text when none) into *code (when given) and description
// under the IVI-C buffer rule, whose result is the result. Retrieving the text clears the record;
// a size query (bufferSize 0 or no buffer) leaves it.
ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* code, ViChar description[]);
ViStatus IviSession_ClearError(ViSession vi);

}  // extern "C"

TDC_PLATFORM_API_END
