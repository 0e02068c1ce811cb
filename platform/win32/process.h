#pragma once
// Thread and process identity, and the thread's last-error slot.
#include "platform/win32/wintypes.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// The pseudo-handle of the current process; it needs no closing.
HANDLE GetCurrentProcess();
// The id of the process behind hProcess. Only the current process's pseudo-handle is known here;
// any other handle yields 0 with ERROR_INVALID_HANDLE as the last error.
DWORD GetProcessId(HANDLE hProcess);

DWORD GetLastError();
void SetLastError(DWORD error);

TDC_PLATFORM_API_END
