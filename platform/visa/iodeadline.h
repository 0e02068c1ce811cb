#pragma once
// IoDeadline: the moment by which an I/O call must end. The call makes it once, from its time-out
// and one reading of the clock, and hands it down as a value through every layer to the wait for
// bytes, so that all the transfers of one call share it and no layer turns a time-out into a
// deadline of its own. Only a wait reads the clock again, to know how long it may last.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// The clock of I/O deadlines: the monotonic clock, with its durations and time points, so that a
// deadline compares with any steady time. It is read out of line so that test builds can drive it
// from a model of the instrument (ioclocktesting.h); a reading costs one call.
struct IoClock {
    using rep = std::chrono::steady_clock::rep;
    using period = std::chrono::steady_clock::period;
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

TDC_PLATFORM_API_END

class IoDeadline {
public:
    // No deadline: a wait lasts for ever.
    constexpr IoDeadline() = default;
    static constexpr IoDeadline Never() { return IoDeadline(); }
    static constexpr IoDeadline At(IoClock::time_point at) { return IoDeadline(at); }
    // timeoutMs after start; a negative time-out has no deadline.
    static constexpr IoDeadline After(IoClock::time_point start, int64_t timeoutMs)
    {
        return timeoutMs < 0 ? Never() : IoDeadline(start + std::chrono::milliseconds(timeoutMs));
    }

    constexpr bool IsNever() const { return m_at == IoClock::time_point::max(); }
    constexpr IoClock::time_point When() const { return m_at; }
    // This deadline moved by `by` (a deadline that never comes stays so).
    constexpr IoDeadline Plus(std::chrono::milliseconds by) const { return IsNever() ? *this : IoDeadline(m_at + by); }
    constexpr IoDeadline EarlierOf(IoDeadline other) const { return m_at <= other.m_at ? *this : other; }

    // Milliseconds a wait that begins at `now` may last, rounded up so that a wait never ends
    // before the deadline: -1 for ever, 0 once it has passed.
    constexpr int WaitMs(IoClock::time_point now) const
    {
        if (IsNever()) return -1;
        if (now >= m_at) return 0;
        const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(m_at - now).count();
        return static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max()));
    }
    // The same by one reading of the clock, none for a deadline that never comes.
    int WaitMs() const { return IsNever() ? -1 : WaitMs(IoClock::now()); }

private:
    constexpr explicit IoDeadline(IoClock::time_point at) : m_at(at) {}

    IoClock::time_point m_at = IoClock::time_point::max();
};
