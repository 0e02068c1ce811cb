/*
 * Serves the Windows-style time calls from POSIX clocks. Apart from the constant counter
 * frequency, every reading and every Sleep goes through Clock(), which picks the installed
 * replacement source or, when the pointer is null, the system clock. The source's nanoseconds are
 * then turned into ticks, milliseconds or calendar fields. Test builds swap the source through one
 * atomic pointer, so a fake clock's Sleep moves later readings instead of blocking.
 */
#include "platform/win32/clocktesting.h"

#include <time.h>

#include <cerrno>

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kNanosPerMilli = 1'000'000;

int64_t ReadClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

class SystemClock final : public ClockSource {
public:
    int64_t MonotonicNanoseconds() override { return ReadClock(CLOCK_MONOTONIC); }
    int64_t WallNanoseconds() override { return ReadClock(CLOCK_REALTIME); }
    void SleepMilliseconds(DWORD milliseconds) override
    {
        // 1500 ms becomes 1 s and 500,000,000 ns, as nanosleep rejects a tv_nsec of a full second
        // or more.
        timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * kNanosPerMilli};
        // A signal ends nanosleep early with the unslept time written back to ts, so each retry
        // sleeps only the remainder.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

SystemClock g_systemClock;
std::atomic<ClockSource*> g_clock{nullptr};

ClockSource& Clock()
{
    ClockSource* source = g_clock.load();
    return source ? *source : g_systemClock;
}

void FillSystemTime(SYSTEMTIME* out, int64_t wallNanos, bool local)
{
    // Floor division so that times before 1970 still get a millisecond field in 0..999.
    int64_t seconds = wallNanos / kNanosPerSecond;
    int64_t rest = wallNanos % kNanosPerSecond;
    // For -1 ns the division gives 0 s, rest -1; this turns it into -1 s, rest 999,999,999, which
    // yields 999 ms.
    if (rest < 0) {
        rest += kNanosPerSecond;
        --seconds;
    }
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    if (local)
        localtime_r(&t, &parts);
    else
        gmtime_r(&t, &parts);
    out->wYear = static_cast<WORD>(parts.tm_year + 1900);
    out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    out->wDay = static_cast<WORD>(parts.tm_mday);
    out->wHour = static_cast<WORD>(parts.tm_hour);
    out->wMinute = static_cast<WORD>(parts.tm_min);
    // tm_sec can be 60 in a leap second; the field stays within 0..59.
    out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    out->wMilliseconds = static_cast<WORD>(rest / kNanosPerMilli);
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter)
{
    if (!counter) return FALSE;
    counter->QuadPart = Clock().MonotonicNanoseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) return FALSE;
    frequency->QuadPart = kNanosPerSecond;
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* time)
{
    if (time) FillSystemTime(time, Clock().WallNanoseconds(), true);
}

void GetSystemTime(SYSTEMTIME* time)
{
    if (time) FillSystemTime(time, Clock().WallNanoseconds(), false);
}

int64_t WallClockNanoseconds() { return Clock().WallNanoseconds(); }

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(Clock().MonotonicNanoseconds() / kNanosPerMilli); }

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD milliseconds) { Clock().SleepMilliseconds(milliseconds); }

#ifdef TDC_TEST_HOOKS
// The swap is atomic, and handing back the old pointer lets nested scopes restore in reverse
// order.
ClockSource* SetClockForTesting(ClockSource* source) { return g_clock.exchange(source); }

FakeClock::FakeClock() : monotonic_(kNanosPerSecond), wall_(int64_t{1767225600} * kNanosPerSecond) {}

void FakeClock::SleepMilliseconds(DWORD milliseconds)
{
    slept_ += milliseconds;
    Advance(static_cast<int64_t>(milliseconds) * kNanosPerMilli);
}

void FakeClock::Advance(int64_t nanoseconds)
{
    // Both clocks move by the same amount, so elapsed times agree on either.
    monotonic_ += nanoseconds;
    wall_ += nanoseconds;
}
#endif
