#pragma once
// The time source that the functions of clock.h read, and, in test builds only, the means to
// replace it, so that tests run pauses without waiting. The installed runtime exports none of this.
#include <atomic>
#include <cstdint>

#include "platform/win32/clock.h"
#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

// Where the functions of clock.h take their time from.
class ClockSource {
public:
    virtual int64_t MonotonicNanoseconds() = 0;
    // Nanoseconds since 1970-01-01 00:00 UTC.
    virtual int64_t WallNanoseconds() = 0;
    virtual void SleepMilliseconds(DWORD milliseconds) = 0;

protected:
    ~ClockSource() = default;
};

// Nanoseconds since 1970-01-01 00:00 UTC from the time source, for the platform's own use.
int64_t WallClockNanoseconds();

#ifdef TDC_TEST_HOOKS
// Installs source as the time source (nullptr restores the system clock) and returns the previous
// one (nullptr for the system clock). The caller keeps the source alive while it is installed.
ClockSource* SetClockForTesting(ClockSource* source);

// A clock that only moves when told to: Sleep advances it instead of waiting.
class FakeClock : public ClockSource {
public:
    // Starts at 2026-01-01 00:00:00 UTC on the wall clock and at 1 s on the monotonic clock.
    FakeClock();
    int64_t MonotonicNanoseconds() override { return monotonic_.load(); }
    int64_t WallNanoseconds() override { return wall_.load(); }
    void SleepMilliseconds(DWORD milliseconds) override;

    void Advance(int64_t nanoseconds);
    void SetWallNanoseconds(int64_t nanoseconds) { wall_.store(nanoseconds); }
    // The total of every Sleep so far, in milliseconds.
    uint64_t SleptMilliseconds() const { return slept_.load(); }

private:
    std::atomic<int64_t> monotonic_;
    std::atomic<int64_t> wall_;
    std::atomic<uint64_t> slept_{0};
};

// Installs a FakeClock for the lifetime of a scope.
class ScopedFakeClock {
public:
    ScopedFakeClock() : previous_(SetClockForTesting(&clock_)) {}
    ~ScopedFakeClock() { SetClockForTesting(previous_); }
    ScopedFakeClock(const ScopedFakeClock&) = delete;
    ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
    FakeClock& clock() { return clock_; }

private:
    FakeClock clock_;
    ClockSource* previous_;
};
#endif

TDC_PLATFORM_INSIDE_END
