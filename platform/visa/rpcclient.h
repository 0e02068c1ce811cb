#pragma once
// One ONC RPC program over one TCP connection: calls and replies in XDR with record marking, each
// call under one deadline. It sends with MSG_NOSIGNAL, so a peer that has gone never raises SIGPIPE,
// and it touches no signal mask. A reply that comes after its call timed out is skipped by its
// transaction id when the next call reads. Knows nothing of VISA or VXI-11.
#include <rpc/rpc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tdcplatforminside.h"
#include "platform/visa/visatransport.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

class RpcClient {
public:
    enum class Outcome : uint8_t {
        Done,      // the reply came and its result decoded
        TimedOut,  // no reply before the deadline
        Lost,      // the connection is gone; every later call fails the same way
        Refused,   // the server answered with an RPC error, or a reply that did not decode
    };

    // Takes a connected socket. It blocks: each send, and each receive that must not wait, says so.
    RpcClient(int fd, uint32_t program, uint32_t version);
    ~RpcClient();
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;

    // Sends one call and waits up to waitMs (-1: for ever) for its reply, whose result `decode`
    // fills. A decoder may point into the reply's bytes, which stay valid until the next call.
    Outcome Call(uint32_t procedure, xdrproc_t encode, const void* args, xdrproc_t decode, void* result, int waitMs,
                 std::string& why);
    int Descriptor() const { return m_fd; }
    bool IsLost() const { return m_lost; }

private:
    Outcome Send(size_t size, TransportClock::time_point start, int waitMs, std::string& why);
    // Receives one whole record (its fragments joined) into the first m_replySize bytes of m_reply.
    Outcome ReceiveRecord(TransportClock::time_point start, int waitMs, std::string& why);
    // Receives exactly `size` bytes into `into`; `begun` tells that the record has begun to arrive.
    Outcome ReceiveExact(uint8_t* into, size_t size, TransportClock::time_point start, int waitMs, bool& begun,
                         std::string& why);
    Outcome Lose(std::string text, std::string& why);

    int m_fd;
    uint32_t m_program;
    uint32_t m_version;
    uint32_t m_xid;
    bool m_lost = false;
    bool m_streaming = false;  // the last receive filled its room: more is probably waiting
    int m_socketTimeoutMs = -2;  // the receive time-out the socket has, -2 before one is set
    std::vector<char> m_call;
    std::vector<uint8_t> m_reply;
    size_t m_replySize = 0;
    std::vector<uint8_t> m_stage;
    size_t m_head = 0;
    size_t m_tail = 0;
};

}  // namespace visa

TDC_PLATFORM_INSIDE_END
