#pragma once
// Host names to addresses and TCP connections to them, each within the caller's time-out: a name
// is looked up once per open, and a look-up that hangs is given up when the time-out expires.
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/visa/iodeadline.h"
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

// A TCP socket connected to `address` at `port`, or -1 with the reason in `err` (ETIMEDOUT when
// waitMs passed first). The socket blocks; every send, and every receive that must not wait, says so.
int ConnectTcp(const HostAddress& address, uint16_t port, int waitMs, int& err);

// Receives what has arrived, waiting at most waitMs (-1: for ever, 0: not at all), a long wait
// inside the receive itself, which spares a poll per reply. Returns as recv does: -1 with EAGAIN
// when nothing came in time or before it (the receive waits out only part of a long wait, with the
// socket's receive time-out, kept in `socketTimeoutMs`; callers loop until their deadline).
ssize_t ReceiveWaiting(int fd, void* into, size_t room, int waitMs, int& socketTimeoutMs);

// Sends all `size` bytes, each send told not to block, waiting until the deadline while the
// socket has no room; never raises SIGPIPE. Returns 0, ETIMEDOUT, or the error that ended the
// connection; `sent` counts what went out.
int SendWithin(int fd, const void* data, size_t size, size_t& sent, const IoDeadline& deadline);

// The numeric form of the address a socket is connected to ("127.0.0.1", "::1").
std::string PeerAddressText(int fd);

}  // namespace visa
