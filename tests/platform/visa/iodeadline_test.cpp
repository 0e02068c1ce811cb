// The deadline value that a call hands down: what a wait that begins at a given moment may last.
#include <gtest/gtest.h>

#include "platform/visa/iodeadline.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(IoDeadline, AWaitLastsWhatIsLeftRoundedUpAndNothingOnceItHasPassed)
{
    const IoClock::time_point start{};
    const IoDeadline deadline = IoDeadline::After(start, 300);
    struct Case {
        IoClock::duration elapsed;
        int waitMs;
    };
    const Case cases[] = {
        {IoClock::duration::zero(), 300}, {microseconds(1), 300},       {milliseconds(1), 299},
        {microseconds(299001), 1},        {milliseconds(300), 0},       {milliseconds(301), 0},
        {std::chrono::hours(24 * 365), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<microseconds>(c.elapsed).count());
        EXPECT_EQ(deadline.WaitMs(start + c.elapsed), c.waitMs);
    }
}

TEST(IoDeadline, ANegativeTimeOutWaitsForEverAndStaysSoWhenMoved)
{
    const IoClock::time_point start = IoClock::now();
    for (const IoDeadline never : {IoDeadline::Never(), IoDeadline::After(start, -1), IoDeadline()}) {
        EXPECT_TRUE(never.IsNever());
        EXPECT_EQ(never.WaitMs(), -1);
        EXPECT_TRUE(never.Plus(milliseconds(50)).IsNever());
    }
    const IoDeadline soon = IoDeadline::After(start, 100);
    EXPECT_EQ(soon.EarlierOf(IoDeadline::Never()).When(), soon.When());
    EXPECT_EQ(IoDeadline::Never().EarlierOf(soon).When(), soon.When());
    EXPECT_EQ(soon.Plus(milliseconds(50)).When(), start + milliseconds(150));
    // A wait longer than an int holds is cut to the longest one poll() takes.
    EXPECT_EQ(IoDeadline::After(start, int64_t{1} << 40).WaitMs(start), std::numeric_limits<int>::max());
}

}  // namespace
