#pragma once
// Where IoClock takes its time from, and, in test builds only, the means to replace it, so that a
// model instrument can drive the deadlines of the real session code in virtual time. It stands
// apart from the clocks of clock.h: a test may pause without waiting (a FakeClock there) while its
// deadlines still run on real sockets. The installed runtime exports none of this.
#include "platform/tdcplatforminside.h"
#include "platform/visa/iodeadline.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

class IoClockSource {
public:
    virtual IoClock::time_point Now() = 0;

protected:
    ~IoClockSource() = default;
};

#ifdef TDC_TEST_HOOKS
// Installs source as the time of IoClock (nullptr restores the monotonic clock) and returns the
// previous one (nullptr for the monotonic clock). The caller keeps the source alive while it is
// installed.
IoClockSource* SetIoClockForTesting(IoClockSource* source);

// Installs a source for the lifetime of a scope.
class ScopedIoClock {
public:
    explicit ScopedIoClock(IoClockSource& source) : m_previous(SetIoClockForTesting(&source)) {}
    ~ScopedIoClock() { SetIoClockForTesting(m_previous); }
    ScopedIoClock(const ScopedIoClock&) = delete;
    ScopedIoClock& operator=(const ScopedIoClock&) = delete;

private:
    IoClockSource* m_previous;
};
#endif

}  // namespace visa

TDC_PLATFORM_INSIDE_END
