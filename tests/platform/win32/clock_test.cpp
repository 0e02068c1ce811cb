/*
 * Checks that a fake clock takes over Sleep, the tick counts, the performance counter and the wall
 * time together, and that the earlier source returns when its scope ends. ScopedFakeClock installs
 * the fake, Sleep moves it forward, and the ordinary Win32 calls read it.
 */
#include "platform/win32/clocktesting.h"

#include <gtest/gtest.h>

namespace {

TEST(FakeClock, SleepAdvancesEveryTimeSourceInsteadOfWaiting)
{
    ScopedFakeClock fake;
    LARGE_INTEGER frequency{}, before{}, after{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    DWORD ticksBefore = GetTickCount();
    SYSTEMTIME wallBefore{};
    GetSystemTime(&wallBefore);

    // An hour of pauses would stall the test if Sleep really slept.
    for (int i = 0; i < 36; ++i) Sleep(100'000);

    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // 36 sleeps of 100 s make 3600 s; dividing by the frequency turns counter steps into seconds.
    EXPECT_EQ((after.QuadPart - before.QuadPart) / frequency.QuadPart, 3600);
    EXPECT_EQ(GetTickCount() - ticksBefore, 3'600'000u);
    EXPECT_EQ(fake.clock().SleptMilliseconds(), 3'600'000u);
    SYSTEMTIME wallAfter{};
    GetSystemTime(&wallAfter);
    // Holds because the fake wall time does not start in the last hour of a day.
    EXPECT_EQ(wallAfter.wHour, wallBefore.wHour + 1);
    EXPECT_EQ(wallAfter.wMinute, wallBefore.wMinute);
}

TEST(FakeClock, WallTimeFieldsIncludingMilliseconds)
{
    ScopedFakeClock fake;
    struct Case {
        int64_t nanoseconds;
        SYSTEMTIME expected;
    };
    // SYSTEMTIME puts the day of the week before the day. Part milliseconds are cut, not rounded,
    // so .999999999 s gives 999, and one millisecond before the epoch must step back into 1969.
    const Case cases[] = {
        {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {1'767'225'600'999'999'999, {2026, 1, 4, 1, 0, 0, 0, 999}},
        {951'782'400'123'000'000, {2000, 2, 2, 29, 0, 0, 0, 123}},
        {-1'000'000, {1969, 12, 3, 31, 23, 59, 59, 999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nanoseconds);
        fake.clock().SetWallNanoseconds(c.nanoseconds);
        SYSTEMTIME t{};
        GetSystemTime(&t);
        EXPECT_EQ(std::tie(t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds),
                  std::tie(c.expected.wYear, c.expected.wMonth, c.expected.wDayOfWeek, c.expected.wDay,
                           c.expected.wHour, c.expected.wMinute, c.expected.wSecond, c.expected.wMilliseconds));
        SYSTEMTIME local{};
        GetLocalTime(&local);
        // The other local fields depend on the host's time zone.
        EXPECT_EQ(local.wMilliseconds, c.expected.wMilliseconds);
    }
}

TEST(FakeClock, RemovingItRestoresTheSystemClock)
{
    // The setter returns the source it replaces, so this pair of calls reads the current one and
    // leaves it in place.
    ClockSource* before = SetClockForTesting(nullptr);
    SetClockForTesting(before);
    {
        ScopedFakeClock fake;
        EXPECT_EQ(GetTickCount64(), 1000u);
    }
    EXPECT_EQ(SetClockForTesting(nullptr), before);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    EXPECT_NE(now.QuadPart, 1'000'000'000);
}

}  // namespace
