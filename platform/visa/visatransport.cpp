#include "platform/visa/visatransport.h"

#include <sys/socket.h>

#include <algorithm>
#include <limits>

namespace visa {

int RemainingMs(uint32_t timeoutMs, TransportClock::time_point start)
{
    if (timeoutMs == VI_TMO_INFINITE) return -1;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TransportClock::now() - start).count();
    if (elapsed >= timeoutMs) return 0;
    return static_cast<int>(std::min<int64_t>(timeoutMs - elapsed, std::numeric_limits<int>::max()));
}

ViStatus Transport::ReadStatusByte(uint16_t& stb, uint32_t /*timeoutMs*/)
{
    stb = 0;
    return Fail(VI_ERROR_NSUP_OPER, "This resource has no status byte service.");
}

ViStatus Transport::AssertTrigger(uint32_t /*timeoutMs*/)
{
    return Fail(VI_ERROR_NSUP_OPER, "This resource has no trigger service.");
}

ViStatus Transport::SetSocketFlag(int fd, int level, int option, bool on, const char* name)
{
    int v = on ? 1 : 0;
    if (fd < 0 || ::setsockopt(fd, level, option, &v, sizeof v) != 0)
        return Fail(VI_ERROR_NSUP_ATTR_STATE, std::string("The socket refused ") + name + ".");
    return VI_SUCCESS;
}

bool Transport::SocketFlag(int fd, int level, int option)
{
    int v = 0;
    socklen_t len = sizeof v;
    return fd >= 0 && ::getsockopt(fd, level, option, &v, &len) == 0 && v != 0;
}

}  // namespace visa
