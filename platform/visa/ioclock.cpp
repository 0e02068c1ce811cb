// IoClock's reading: the monotonic clock, or in test builds the source a test installed.
#include "platform/visa/iodeadline.h"

#ifdef TDC_TEST_HOOKS
#include <atomic>

#include "platform/visa/ioclocktesting.h"

namespace visa {

namespace {

std::atomic<IoClockSource*> g_ioClock{nullptr};

}  // namespace

IoClockSource* SetIoClockForTesting(IoClockSource* source) { return g_ioClock.exchange(source); }

}  // namespace visa

IoClock::time_point IoClock::now() noexcept
{
    if (visa::IoClockSource* source = visa::g_ioClock.load(std::memory_order_acquire)) return source->Now();
    return std::chrono::steady_clock::now();
}
#else
IoClock::time_point IoClock::now() noexcept { return std::chrono::steady_clock::now(); }
#endif
