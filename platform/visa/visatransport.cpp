#include "platform/visa/visatransport.h"

namespace visa {

int RemainingMs(uint32_t timeoutMs, TransportClock::time_point start)
{
    if (timeoutMs == VI_TMO_INFINITE) return -1;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TransportClock::now() - start).count();
    return elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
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

}  // namespace visa
