/*
 * Holds what transports have in common: the time left for a poll, the wording of time-outs,
 * refusals for services a transport does not override, and the two TCP options. Failures go
 * through Fail, which keeps the reason that the session later fetches with LastError.
 */
#include "platform/visa/visatransport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>

#include <algorithm>
#include <limits>

namespace visa {

int RemainingMs(uint32_t timeoutMs, TransportClock::time_point start)
{
    if (timeoutMs == VI_TMO_INFINITE) return -1;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TransportClock::now() - start).count();
    // A time-out reached exactly has expired; 0 lets poll() look once without waiting.
    if (elapsed >= timeoutMs) return 0;
    // 500 ms into a time-out of 2000 leaves 1500. One of 3000000000 is cut to 2147483647, since
    // poll() takes an int, so a longer wait needs another call.
    return static_cast<int>(std::min<int64_t>(timeoutMs - elapsed, std::numeric_limits<int>::max()));
}

// The status is the same either way; only the words tell a silent device from a message cut short.
ViStatus Transport::ReadTimedOut(size_t count)
{
    if (count == 0) return Fail(VI_ERROR_TMO, "Timeout expired before the read completed.");
    return Fail(VI_ERROR_TMO,
                "Timeout expired before the message ended; " + std::to_string(count) + " bytes of it arrived.");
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

// A closed descriptor or a failed query reads as false, the same as an option that is off.
bool Transport::SocketFlag(int fd, int level, int option)
{
    int v = 0;
    socklen_t len = sizeof v;
    return fd >= 0 && ::getsockopt(fd, level, option, &v, &len) == 0 && v != 0;
}

ViStatus Transport::NotHeld(uint32_t id)
{
    char text[64];
    std::snprintf(text, sizeof text, "Attribute 0x%08X is not supported.", id);
    return Fail(VI_ERROR_NSUP_ATTR, text);
}

ViStatus Transport::GetAttribute(uint32_t id, AttrValue& /*value*/) { return NotHeld(id); }

ViStatus Transport::SetAttribute(uint32_t id, const AttrValue& /*value*/) { return NotHeld(id); }

// On false the value is left untouched for the caller to fill.
bool Transport::GetTcpAttribute(int fd, uint32_t id, AttrValue& value) const
{
    if (id == VI_ATTR_TCPIP_NODELAY)
        value.number = SocketFlag(fd, IPPROTO_TCP, TCP_NODELAY);
    else if (id == VI_ATTR_TCPIP_KEEPALIVE)
        value.number = SocketFlag(fd, SOL_SOCKET, SO_KEEPALIVE);
    else
        return false;
    return true;
}

// True means only that the id was one of the two; whether the socket accepted the option is in
// status, which is not written on false.
bool Transport::SetTcpAttribute(int fd, uint32_t id, const AttrValue& value, ViStatus& status)
{
    if (id == VI_ATTR_TCPIP_NODELAY)
        status = SetSocketFlag(fd, IPPROTO_TCP, TCP_NODELAY, value.number != 0, "TCP_NODELAY");
    else if (id == VI_ATTR_TCPIP_KEEPALIVE)
        status = SetSocketFlag(fd, SOL_SOCKET, SO_KEEPALIVE, value.number != 0, "SO_KEEPALIVE");
    else
        return false;
    return true;
}

}  // namespace visa
