#pragma once
// Time: the performance counter, wall-clock time, tick counts and Sleep, all read through one
// time source that test builds can replace (clocktesting.h).
#include <cstdint>

#include "platform/win32/wintypes.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Counts nanoseconds of a monotonic clock; the frequency is therefore 1e9.
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);  // UTC
// Milliseconds of the monotonic clock; GetTickCount wraps after 49.7 days as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);

TDC_PLATFORM_API_END
