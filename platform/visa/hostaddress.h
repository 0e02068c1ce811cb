#pragma once
// Host names to addresses and TCP connections to them, each within the caller's time-out: a name
// is looked up once per open, and a look-up that hangs is given up when the time-out expires.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/visa/visastatus.h"

namespace visa {

struct HostAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// VI_ERROR_RSRC_NFOUND for a name that does not resolve, VI_ERROR_TMO when the time-out expired
// first; `why` says which. `family` is AF_UNSPEC or AF_INET.
ViStatus ResolveHost(const std::string& host, int family, uint32_t timeoutMs, std::vector<HostAddress>& addresses,
                     std::string& why);

// A non-blocking TCP socket connected to `address` at `port`, or -1 with the reason in `err`
// (ETIMEDOUT when waitMs passed first).
int ConnectTcp(const HostAddress& address, uint16_t port, int waitMs, int& err);

// Sends all `size` bytes on a non-blocking socket, waiting at most waitMs (-1: for ever) from
// `start`; never raises SIGPIPE. Returns 0, ETIMEDOUT, or the error that ended the connection;
// `sent` counts what went out.
int SendWithin(int fd, const void* data, size_t size, size_t& sent, std::chrono::steady_clock::time_point start,
               int waitMs);

// The numeric form of the address a socket is connected to ("127.0.0.1", "::1").
std::string PeerAddressText(int fd);

}  // namespace visa
