#include "platform/visa/rpcclient.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/visa/hostaddress.h"

namespace visa {

namespace {

constexpr uint32_t kLastFragment = 0x80000000u;
// Replies larger than this are refused before anything is allocated for them.
constexpr size_t kMaxRecord = size_t{16} << 20;
constexpr size_t kStageSize = size_t{1} << 16;
constexpr size_t kCallHeaderRoom = 64;

int WaitLeft(TransportClock::time_point start, int waitMs)
{
    return waitMs < 0 ? -1 : RemainingMs(static_cast<uint32_t>(waitMs), start);
}

}  // namespace

RpcClient::RpcClient(int fd, uint32_t program, uint32_t version)
    : m_fd(fd), m_program(program), m_version(version), m_xid(std::random_device{}()), m_stage(kStageSize)
{
}

RpcClient::~RpcClient()
{
    if (m_fd >= 0) ::close(m_fd);
}

RpcClient::Outcome RpcClient::Lose(std::string text, std::string& why)
{
    m_lost = true;
    why = std::move(text);
    return Outcome::Lost;
}

RpcClient::Outcome RpcClient::Call(uint32_t procedure, xdrproc_t encode, const void* args, xdrproc_t decode,
                                   void* result, int waitMs, std::string& why)
{
    if (m_lost) {
        why = "The connection to the instrument is lost.";
        return Outcome::Lost;
    }
    const auto start = TransportClock::now();
    const uint32_t xid = ++m_xid;
    rpc_msg call{};
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = m_program;
    call.rm_call.cb_vers = m_version;
    call.rm_call.cb_proc = procedure;
    call.rm_call.cb_cred = _null_auth;
    call.rm_call.cb_verf = _null_auth;
    m_call.resize(4 + kCallHeaderRoom + ::xdr_sizeof(encode, const_cast<void*>(args)));
    XDR x;
    xdrmem_create(&x, m_call.data() + 4, static_cast<u_int>(m_call.size() - 4), XDR_ENCODE);
    bool encoded = ::xdr_callmsg(&x, &call) && encode(&x, const_cast<void*>(args));
    u_int length = xdr_getpos(&x);
    xdr_destroy(&x);
    if (!encoded) {
        why = "The call could not be encoded.";
        return Outcome::Refused;
    }
    uint32_t mark = htonl(kLastFragment | length);
    std::memcpy(m_call.data(), &mark, 4);
    if (Outcome sent = Send(4 + length, start, waitMs, why); sent != Outcome::Done) return sent;

    for (;;) {
        if (Outcome got = ReceiveRecord(start, waitMs, why); got != Outcome::Done) return got;
        uint32_t replyXid = 0;
        if (m_replySize >= 4) std::memcpy(&replyXid, m_reply.data(), 4);
        // The reply of a call that timed out earlier.
        if (ntohl(replyXid) != xid) continue;
        char verifier[MAX_AUTH_BYTES];
        rpc_msg reply{};
        reply.acpted_rply.ar_verf.oa_base = verifier;
        reply.acpted_rply.ar_results.where = static_cast<caddr_t>(result);
        reply.acpted_rply.ar_results.proc = decode;
        xdrmem_create(&x, reinterpret_cast<char*>(m_reply.data()), static_cast<u_int>(m_replySize), XDR_DECODE);
        bool decoded = ::xdr_replymsg(&x, &reply);
        xdr_destroy(&x);
        if (decoded && reply.rm_reply.rp_stat == MSG_ACCEPTED && reply.acpted_rply.ar_stat == SUCCESS)
            return Outcome::Done;
        if (!decoded)
            why = "The instrument's reply did not decode.";
        else if (reply.rm_reply.rp_stat != MSG_ACCEPTED)
            why = "The instrument refused the call.";
        else
            why = "The instrument did not accept the call (RPC status " + std::to_string(reply.acpted_rply.ar_stat) +
                  ").";
        return Outcome::Refused;
    }
}

RpcClient::Outcome RpcClient::Send(size_t size, TransportClock::time_point start, int waitMs, std::string& why)
{
    size_t sent = 0;
    int err = SendWithin(m_fd, m_call.data(), size, sent, start, waitMs);
    if (err == 0) return Outcome::Done;
    // Part of a record on the wire leaves the stream unusable.
    if (err == ETIMEDOUT && sent == 0) {
        why = "Timeout expired before the call could be sent.";
        return Outcome::TimedOut;
    }
    if (err == ETIMEDOUT) return Lose("Timeout expired in the middle of a call; the connection is unusable.", why);
    return Lose(std::string("The connection to the instrument was lost: ") + std::strerror(err) + ".", why);
}

RpcClient::Outcome RpcClient::ReceiveRecord(TransportClock::time_point start, int waitMs, std::string& why)
{
    m_replySize = 0;
    bool begun = false;
    for (;;) {
        uint8_t markBytes[4];
        if (Outcome got = ReceiveExact(markBytes, 4, start, waitMs, begun, why); got != Outcome::Done) return got;
        uint32_t mark;
        std::memcpy(&mark, markBytes, 4);
        mark = ntohl(mark);
        size_t length = mark & ~kLastFragment;
        size_t old = m_replySize;
        if (old + length > kMaxRecord) return Lose("The instrument sent a reply larger than 16 MiB.", why);
        // The storage only grows: clearing it for every reply would cost a pass over each one.
        if (m_reply.size() < old + length) m_reply.resize(old + length);
        m_replySize = old + length;
        if (Outcome got = ReceiveExact(m_reply.data() + old, length, start, waitMs, begun, why); got != Outcome::Done)
            return got;
        if (mark & kLastFragment) return Outcome::Done;
    }
}

RpcClient::Outcome RpcClient::ReceiveExact(uint8_t* into, size_t size, TransportClock::time_point start, int waitMs,
                                           bool& begun, std::string& why)
{
    while (size > 0) {
        if (m_head < m_tail) {
            size_t take = std::min(size, m_tail - m_head);
            std::memcpy(into, m_stage.data() + m_head, take);
            m_head += take;
            into += take;
            size -= take;
            begun = true;
            continue;
        }
        // A reply usually comes after a pause: the receive itself waits. Within a record that
        // streams in, the next bytes are usually there already.
        const bool wait = !begun || !m_streaming;
        // Large pieces go straight to their place; small ones through the stage.
        const bool direct = size >= kStageSize;
        const size_t room = direct ? size : kStageSize;
        uint8_t* target = direct ? into : m_stage.data();
        ssize_t n = wait ? ReceiveWaiting(m_fd, target, room, WaitLeft(start, waitMs), m_socketTimeoutMs)
                         : ::recv(m_fd, target, room, MSG_DONTWAIT);
        if (n > 0) {
            begun = true;
            m_streaming = static_cast<size_t>(n) == room;
            if (direct) {
                into += n;
                size -= static_cast<size_t>(n);
            } else {
                m_head = 0;
                m_tail = static_cast<size_t>(n);
            }
            continue;
        }
        int err = errno;
        m_streaming = false;
        if (n == 0) return Lose("The instrument closed the connection.", why);
        if (err == EINTR || !wait) continue;
        if (err != EAGAIN && err != EWOULDBLOCK)
            return Lose(std::string("The connection to the instrument was lost: ") + std::strerror(err) + ".", why);
        if (WaitLeft(start, waitMs) == 0) {
            // A record cut in two cannot be resumed: its rest would be read as a new record.
            if (begun) return Lose("Timeout expired in the middle of a reply; the connection is unusable.", why);
            why = "Timeout expired before the instrument replied.";
            return Outcome::TimedOut;
        }
    }
    return Outcome::Done;
}

}  // namespace visa
