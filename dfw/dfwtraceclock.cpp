/*
 * Reads the clocks and ids for tracing straight from Linux calls. Local time comes from
 * CLOCK_REALTIME and can jump when the system clock is set, while the counter and the seconds
 * derived from it use CLOCK_MONOTONIC, so differences between them stay meaningful.
 */
#include "dfw/dfwtraceclock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

TraceFileTime TraceLocalTime(int* milliseconds)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    if (milliseconds) *milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    // tm counts years from 1900 and months from 0, hence the two offsets.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

int64_t TraceMonotonicSeconds()
{
    return static_cast<int64_t>(TracePerformanceCounter() / TracePerformanceFrequency());
}

uint64_t TracePerformanceCounter()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t TracePerformanceFrequency() { return 1000000000u; }

DWORD TraceThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD TraceProcessId() { return static_cast<DWORD>(getpid()); }
