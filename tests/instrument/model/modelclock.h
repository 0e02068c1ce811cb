#pragma once
// Virtual time for a model instrument: IoClock reads it while it is installed, and only the model's
// line moves it (to the moment the next byte is due, or to a deadline), so that the session's real
// deadlines run without waiting and every run of a scenario is the same.
#include <algorithm>
#include <chrono>

#include "platform/visa/ioclocktesting.h"

namespace tdcmodel {

using Time = IoClock::time_point;
using Duration = IoClock::duration;
using std::chrono::milliseconds;

class ModelClock : public visa::IoClockSource {
public:
    Time Now() override { return m_now; }
    // Time never runs backwards.
    void AdvanceTo(Time at) { m_now = std::max(m_now, at); }
    void Advance(Duration by) { m_now += by; }

private:
    // Far from the epoch, so that no deadline made from it is near a limit.
    Time m_now = Time(std::chrono::hours(1000));
};

}  // namespace tdcmodel
