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
                                   void* result, const IoDeadline& deadline, std::string& why)
{
    if (m_lost) {
        why = "The connection to the instrument is lost.";
        return Outcome::Lost;
    }
    // A reply could only come after the deadline, and none such is taken: the call does not go.
    if (deadline.WaitMs() == 0) {
        why = "Timeout expired before the call could be sent.";
        return Outcome::TimedOut;
    }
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
    if (Outcome sent = Send(4 + length, deadline, why); sent != Outcome::Done) return sent;

    for (;;) {
        if (Outcome got = ReceiveRecord(deadline, why); got != Outcome::Done) return got;
        uint32_t replyXid = 0;
        if (m_replySize >= 4) std::memcpy(&replyXid, m_reply.data(), 4);
        // The reply of a call that timed out earlier; a peer that sends nothing else must not hold
        // this call past its deadline.
        if (ntohl(replyXid) != xid) {
            if (deadline.WaitMs() == 0) return TimedOut(why);
            continue;
        }
        // A reply that took longer than the deadline allowed answers nothing, whatever it holds:
        // its caller may already have gone on. It is consumed, so nothing is left to skip.
        if (deadline.WaitMs() == 0) {
            why = "Timeout expired: the instrument's reply came after it.";
            return Outcome::TimedOut;
        }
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

RpcClient::Outcome RpcClient::Send(size_t size, const IoDeadline& deadline, std::string& why)
{
    size_t sent = 0;
    int err = SendWithin(m_fd, m_call.data(), size, sent, deadline);
    if (err == 0) return Outcome::Done;
    // Part of a record on the wire leaves the stream unusable.
    if (err == ETIMEDOUT && sent == 0) {
        why = "Timeout expired before the call could be sent.";
        return Outcome::TimedOut;
    }
    if (err == ETIMEDOUT) return Lose("Timeout expired in the middle of a call; the connection is unusable.", why);
    return Lose(std::string("The connection to the instrument was lost: ") + std::strerror(err) + ".", why);
}

RpcClient::Outcome RpcClient::TimedOut(std::string& why)
{
    why = "Timeout expired before the instrument replied.";
    return Outcome::TimedOut;
}

RpcClient::Outcome RpcClient::ReceiveRecord(const IoDeadline& deadline, std::string& why)
{
    if (!m_recordOpen) {
        m_recordOpen = true;
        m_recordBegun = false;
        m_replySize = 0;
    }
    for (;;) {
        if (!m_inFragment) {
            while (m_markGot < sizeof m_mark) {
                size_t got = 0;
                Outcome outcome = ReceiveSome(m_mark + m_markGot, sizeof m_mark - m_markGot, got, deadline, why);
                if (outcome != Outcome::Done) return outcome;
                m_markGot += got;
                m_recordBegun = true;
            }
            m_markGot = 0;
            uint32_t mark;
            std::memcpy(&mark, m_mark, 4);
            mark = ntohl(mark);
            const size_t length = mark & ~kLastFragment;
            if (m_replySize + length > kMaxRecord) return Lose("The instrument sent a reply larger than 16 MiB.", why);
            // The storage only grows: clearing it for every reply would cost a pass over each one.
            if (m_reply.size() < m_replySize + length) m_reply.resize(m_replySize + length);
            m_inFragment = true;
            m_lastFragment = (mark & kLastFragment) != 0;
            m_fragmentLeft = length;
        }
        while (m_fragmentLeft > 0) {
            size_t got = 0;
            Outcome outcome = ReceiveSome(m_reply.data() + m_replySize, m_fragmentLeft, got, deadline, why);
            if (outcome != Outcome::Done) return outcome;
            m_replySize += got;
            m_fragmentLeft -= got;
        }
        m_inFragment = false;
        if (m_lastFragment) {
            m_recordOpen = false;
            return Outcome::Done;
        }
        // Fragments may come without end, empty ones too.
        if (deadline.WaitMs() == 0) return TimedOut(why);
    }
}

RpcClient::Outcome RpcClient::ReceiveSome(uint8_t* into, size_t size, size_t& got, const IoDeadline& deadline,
                                          std::string& why)
{
    got = 0;
    if (m_head < m_tail) {
        got = std::min(size, m_tail - m_head);
        std::memcpy(into, m_stage.data() + m_head, got);
        m_head += got;
        return Outcome::Done;
    }
    for (;;) {
        // Every receive looks at the deadline, not only one that finds nothing.
        const int left = deadline.WaitMs();
        if (left == 0) return TimedOut(why);
        // A reply usually comes after a pause: the receive itself waits. While a record streams
        // in, the next bytes are usually there already.
        const bool wait = !m_recordBegun || !m_streaming;
        // Large pieces go straight to their place; small ones through the stage.
        const bool direct = size >= kStageSize;
        const size_t room = direct ? size : kStageSize;
        uint8_t* target = direct ? into : m_stage.data();
        ssize_t n = wait ? ReceiveWaiting(m_fd, target, room, left, m_socketTimeoutMs)
                         : ::recv(m_fd, target, room, MSG_DONTWAIT);
        if (n > 0) {
            m_streaming = static_cast<size_t>(n) == room;
            if (direct) {
                got = static_cast<size_t>(n);
            } else {
                m_head = 0;
                m_tail = static_cast<size_t>(n);
                got = std::min(size, m_tail);
                std::memcpy(into, m_stage.data(), got);
                m_head = got;
            }
            return Outcome::Done;
        }
        int err = errno;
        m_streaming = false;
        if (n == 0) return Lose("The instrument closed the connection.", why);
        if (err != EINTR && err != EAGAIN && err != EWOULDBLOCK)
            return Lose(std::string("The connection to the instrument was lost: ") + std::strerror(err) + ".", why);
    }
}

}  // namespace visa
