/*
 * Wraps the platform's clock, counter and id calls in plain types for the trace.
 * TraceMonotonicSeconds is built from the two counter functions.
 */
#include "dfw/trace/dfwtraceclock.h"

#include "platform/win32/clock.h"
#include "platform/win32/process.h"

TraceFileTime TraceLocalTime(int* milliseconds)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    if (milliseconds) *milliseconds = now.wMilliseconds;
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

int64_t TraceMonotonicSeconds()
{
    // Whole division drops the fraction: 25 counts at 10 per second give 2.
    return static_cast<int64_t>(TracePerformanceCounter() / TracePerformanceFrequency());
}

uint64_t TracePerformanceCounter()
{
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart);
}

uint64_t TracePerformanceFrequency()
{
    static const uint64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        // The fallback of 1 keeps divisions by the frequency from dividing by zero.
        return f.QuadPart > 0 ? static_cast<uint64_t>(f.QuadPart) : uint64_t{1};
    }();
    return frequency;
}

DWORD TraceThreadId() { return GetCurrentThreadId(); }

DWORD TraceProcessId() { return GetProcessId(GetCurrentProcess()); }
