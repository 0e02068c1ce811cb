/*
 * Supplies thread and process ids and a last-error slot, where the only process handle recognised
 * is the constant pseudo-handle of the current process.
 */
#include "platform/win32/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/com/hresult.h"

namespace {

// One slot per thread, so a failure on one thread does not overwrite the error another is about to
// read.
thread_local DWORD t_lastError = ERROR_SUCCESS;

HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

}  // namespace

DWORD GetCurrentThreadId()
{
    // The kernel thread id, so that ids match what debuggers and /proc show.
    thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return CurrentProcessPseudoHandle(); }

DWORD GetProcessId(HANDLE hProcess)
{
    // Success leaves the last error untouched.
    if (hProcess == CurrentProcessPseudoHandle()) return GetCurrentProcessId();
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }
