#pragma once
// One ONC RPC program over one TCP connection: calls and replies in XDR with record marking, each
// call under one deadline, looked at on every receive, every fragment and every record, so that a
// peer that keeps sending (empty fragments, replies to other calls) cannot hold a call past it. It
// sends with MSG_NOSIGNAL, so a peer that has gone never raises SIGPIPE, and it touches no signal
// mask. A reply is taken only if it came whole by its call's deadline; one that comes after its
// call timed out, whole or in part, is skipped by its transaction id when the next call reads.
// Knows nothing of VISA or VXI-11.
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

    // Sends one call and waits until the deadline for its reply, whose result `decode` fills. A
    // deadline that has passed sends nothing, and a reply that is whole only after the deadline
    // is a time-out. A decoder may point into the reply's bytes, which stay valid until the next
    // call.
    Outcome Call(uint32_t procedure, xdrproc_t encode, const void* args, xdrproc_t decode, void* result,
                 const IoDeadline& deadline, std::string& why);
    // The same, waiting up to waitMs (-1: for ever) from now.
    Outcome Call(uint32_t procedure, xdrproc_t encode, const void* args, xdrproc_t decode, void* result, int waitMs,
                 std::string& why)
    {
        return Call(procedure, encode, args, decode, result, IoDeadline::After(IoClock::now(), waitMs), why);
    }
    int Descriptor() const { return m_fd; }
    bool IsLost() const { return m_lost; }

private:
    Outcome Send(size_t size, const IoDeadline& deadline, std::string& why);
    // Receives the rest of the record in progress, or the next one, until it is whole (its
    // fragments joined in the first m_replySize bytes of m_reply). A record the deadline cuts
    // off is resumed where it stopped by the next call.
    Outcome ReceiveRecord(const IoDeadline& deadline, std::string& why);
    // Receives at least one and at most `size` bytes into `into`.
    Outcome ReceiveSome(uint8_t* into, size_t size, size_t& got, const IoDeadline& deadline, std::string& why);
    Outcome TimedOut(std::string& why);
    Outcome Lose(std::string text, std::string& why);

    int m_fd;
    uint32_t m_program;
    uint32_t m_version;
    uint32_t m_xid;
    bool m_lost = false;
    bool m_streaming = false;  // the last receive filled its room: more is probably waiting
    int m_socketTimeoutMs = -2;  // the receive time-out the socket has, -2 before one is set
    std::vector<char> m_call;
    // The record being received: its bytes so far, the mark of its next fragment as far as it
    // came, and what is left of the fragment in progress.
    std::vector<uint8_t> m_reply;
    size_t m_replySize = 0;
    bool m_recordOpen = false;
    bool m_recordBegun = false;  // bytes of it have come
    uint8_t m_mark[4] = {};
    size_t m_markGot = 0;
    bool m_inFragment = false;
    bool m_lastFragment = false;
    size_t m_fragmentLeft = 0;
    std::vector<uint8_t> m_stage;
    size_t m_head = 0;
    size_t m_tail = 0;
};

}  // namespace visa

TDC_PLATFORM_INSIDE_END
