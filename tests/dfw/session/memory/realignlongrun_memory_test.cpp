// A stream line's session keeps no more as its calls go on: through a long run of the same period
// of faults and calls (tests/dfw/session/realign/realignlongrun.h), the heap it holds after ten
// times as many periods is what it holds after a few, counted by the program's own heap counter.
// The model line forgets what is past, so what grows would be the session's.
#include <gtest/gtest.h>

#include "tests/dfw/session/realign/realignlongrun.h"
#include "tests/heapcount.h"

namespace {

using namespace tdcmodel;

// What containers may still take once in a while (a deque's next block, a string's room).
constexpr long long kSlack = 4096;

class RealignLongRunMemory : public ::testing::TestWithParam<bool> {};

TEST_P(RealignLongRunMemory, HeapHeldDoesNotGrowWithCalls)
{
    LongRun run(InstrumentKind::Joined, GetParam());
    ASSERT_TRUE(run.Open()) << run.GetFigures().firstProblem;
    // Every path of a period taken once before counting.
    run.PeriodsUntil(2 * static_cast<int>(LongRun::PeriodCalls().size()));
    const long long few = HeapHeldAfter([&] { run.PeriodsUntil(run.Calls() + 200); });
    const long long many = HeapHeldAfter([&] { run.PeriodsUntil(run.Calls() + 2000); });
    RecordProperty("HeldAfterFew", std::to_string(few));
    RecordProperty("HeldAfterMany", std::to_string(many));
    EXPECT_LE(many, std::max(few, 0LL) + kSlack) << "after " << run.Calls() << " calls";
    EXPECT_EQ(run.PeriodsUntil(run.Calls()), -1) << run.Difference();
}

INSTANTIATE_TEST_SUITE_P(Lines, RealignLongRunMemory, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Serial" : "Socket"; });

}  // namespace
