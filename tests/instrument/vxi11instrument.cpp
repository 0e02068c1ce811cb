/*
 * Speaks VXI-11 over ONC RPC on one TCP port, which also answers portmapper queries for its own
 * core channel. Each connection reads a record, dispatches the call in it and writes one reply
 * record, possibly held back or split into fragments. Writes feed a framer, whose complete
 * messages go through the instrument logic, the reply shaping and the scripted faults into the
 * connection's queue of replies; reads, status queries and clears then work on that queue. The
 * call logs and the holds are shared with the test's threads under m_mutex, while the queue
 * belongs to the thread that serves the connection.
 */
#include "tests/instrument/vxi11instrument.h"

#include <arpa/inet.h>
#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <thread>
#include <stdexcept>

#include "platform/visa/vxi11.h"
#include "tests/instrument/messageframer.h"
#include "tests/instrument/unhurried.h"

// The system RPC library keeps one address it allocates while it talks to the portmapper
// (pmap_getport, pmap_set) and never frees it. That allocation alone is left out of leak reports.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by name and skips allocations whose call stack passes
    // through the function named here.
    return "leak:__rpc_uaddr2taddr_af\n";
}

namespace tdcsim {

namespace {

// Bounds one joined record to 16 MiB; a longer one makes Read fail, which ends the connection.
constexpr size_t kMaxRecord = 16u << 20;
// Bits of the flags word in VXI-11 calls: this one marks the write that completes a message, the
// next one asks a read to stop at the caller's termination character.
constexpr long kFlagEnd = 0x08;
constexpr long kFlagTermCharSet = 0x80;

// Reads the calls of one connection, a receive at a time rather than a system call per field.
class RecordReader {
public:
    explicit RecordReader(int fd) : m_fd(fd), m_stage(65536) {}

    // One RPC record, its fragments joined.
    bool Read(std::string& record)
    {
        record.clear();
        for (;;) {
            uint32_t header;
            if (!ReadExact(&header, 4)) return false;
            // The top bit marks the last fragment and the other 31 give its length: 0x80000028 is
            // a last fragment of 40 bytes.
            header = ntohl(header);
            size_t length = header & 0x7FFFFFFFu;
            // Checked against the sum of the fragments and before the buffer grows, so a huge
            // length in a header allocates nothing.
            if (record.size() + length > kMaxRecord) return false;
            size_t old = record.size();
            record.resize(old + length);
            if (!ReadExact(record.data() + old, length)) return false;
            if (header & 0x80000000u) return true;
        }
    }

private:
    bool ReadExact(void* buffer, size_t size)
    {
        auto* p = static_cast<char*>(buffer);
        while (size > 0) {
            // The stage is refilled only once it is used up. Bytes that arrived beyond the current
            // record stay in it for the next Read, so one reader must serve the connection for its
            // whole life.
            if (m_head == m_tail) {
                ssize_t n = ::recv(m_fd, m_stage.data(), m_stage.size(), 0);
                if (n <= 0) return false;
                m_head = 0;
                m_tail = static_cast<size_t>(n);
            }
            size_t take = std::min(size, m_tail - m_head);
            std::memcpy(p, m_stage.data() + m_head, take);
            m_head += take;
            p += take;
            size -= take;
        }
        return true;
    }

    int m_fd;
    std::vector<char> m_stage;
    size_t m_head = 0;
    size_t m_tail = 0;
};

// Splits a record into at most `fragments` RPC fragments of nearly equal size; zero or less counts
// as one.
void WriteRecord(int fd, const std::string& record, int fragments)
{
    size_t parts = static_cast<size_t>(std::max(1, fragments));
    // Rounded up: 100 bytes in 3 fragments go as 34, 34 and 32. A step of at least 1 keeps the
    // loop moving, so 2 bytes in 5 fragments go as two.
    size_t step = std::max<size_t>(1, (record.size() + parts - 1) / parts);
    size_t off = 0;
    // The body runs once even for an empty record, which still needs a header with the
    // last-fragment bit.
    do {
        size_t length = std::min(step, record.size() - off);
        bool last = off + length >= record.size();
        uint32_t header = htonl(static_cast<uint32_t>(length) | (last ? 0x80000000u : 0));
        SendAll(fd, reinterpret_cast<const char*>(&header), 4, record.data() + off, length);
        off += length;
    } while (off < record.size());
}

}  // namespace

// What one connection remembers between calls. Links opened on the same connection share the
// framer and the replies, as neither is kept per link. Serve owns it and its helpers run on the
// same thread, so it needs no lock.
struct Vxi11Instrument::Connection {
    int fd;
    MessageFramer framer;
    std::deque<ReplyShape> replies;  // whole replies; the front may be partly read
    size_t frontRead = 0;            // how much of the front reply's bytes has been read
    long nextLink = 1;
    // Set when a fault ends the connection; Serve then leaves without answering the call in hand.
    bool closeNow = false;
    // The last call's time-out, and how long past it its reply is held (-1: not held), as the
    // holds stood when it came.
    unsigned long timeoutMs = 0;
    int heldOverrunMs = -1;
};

Vxi11Instrument::Vxi11Instrument(std::string identity, uint16_t port)
    : m_logic(std::move(identity)), m_server([this](int fd) { Serve(fd); }, port)
{
}

Vxi11Instrument::~Vxi11Instrument()
{
    // Another instrument may have registered since, so the entry is removed only while it still
    // names this port.
    if (m_registered && RegisteredPort() == Port()) ::pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
}

bool Vxi11Instrument::RegisterWithRpcbind()
{
    uint16_t current = RegisteredPort();
    if (current == Port()) return m_registered = true;
    if (current != 0) {
        // Another instrument's registration stays while that instrument answers; a stale one goes.
        sockaddr_in holder{};
        holder.sin_family = AF_INET;
        holder.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        holder.sin_port = htons(current);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Accepting a TCP connection is taken as the sign of life; no RPC call is made.
        bool alive = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&holder), sizeof holder) == 0;
        if (fd >= 0) ::close(fd);
        if (alive) return false;
        ::pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
    }
    // pmap_set does not replace an entry for another port, which is why a stale one is removed
    // first.
    m_registered = ::pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, Port());
    return m_registered;
}

// Returns 0 both when no portmapper answers and when it knows of no core channel over TCP.
uint16_t Vxi11Instrument::RegisteredPort()
{
    sockaddr_in portmapper{};
    portmapper.sin_family = AF_INET;
    portmapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    portmapper.sin_port = htons(PMAPPORT);
    return ::pmap_getport(&portmapper, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP);
}

std::vector<unsigned long> Vxi11Instrument::WriteTimeouts() const
{
    std::lock_guard lock(m_mutex);
    return m_writeTimeouts;
}

std::vector<unsigned long> Vxi11Instrument::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Holds the replies to one procedure until `overrunMs` after the time-out the call carried; a
// negative value lifts the hold. Dispatch copies the value as a call comes in, so a call already
// being handled keeps the hold it met.
void Vxi11Instrument::HoldReplies(unsigned long procedure, int overrunMs)
{
    std::lock_guard lock(m_mutex);
    if (overrunMs < 0)
        m_heldOverrunMs.erase(procedure);
    else
        m_heldOverrunMs[procedure] = overrunMs;
}

size_t Vxi11Instrument::CallsOf(unsigned long procedure) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), procedure));
}

// Counts the calls since the instrument started, including those before the wait, so a call that
// came early is not missed. Returns false if the count is not reached within kUnhurriedMs.
bool Vxi11Instrument::AwaitCalls(unsigned long procedure, size_t count) const
{
    std::unique_lock lock(m_mutex);
    return m_callCame.wait_for(lock, std::chrono::milliseconds(kUnhurriedMs), [&] {
        return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), procedure)) >= count;
    });
}

void Vxi11Instrument::HoldReply(const Connection& c, std::chrono::steady_clock::time_point arrived) const
{
    if (c.heldOverrunMs < 0) return;
    // A time-out of "for ever" is held no longer than a test waits for anything.
    const auto timeout = std::chrono::milliseconds(std::min<unsigned long>(c.timeoutMs, kUnhurriedMs));
    // Counted from the arrival, so time spent in Dispatch is part of the hold: with a time-out of
    // 2000 and an overrun of 500 the reply leaves 2500 ms after the call came.
    std::this_thread::sleep_until(arrived + timeout + std::chrono::milliseconds(c.heldOverrunMs));
}

std::vector<std::pair<size_t, bool>> Vxi11Instrument::Writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

// Removes the front reply, which must exist. Only a counted one is reported as sent, so the extra
// and unasked messages that accompany a reply do not add to the count. The read position belongs
// to the front and starts over with the next.
void Vxi11Instrument::PopReply(Connection& c)
{
    if (c.replies.front().counted) m_replyFaults.Sent();
    c.replies.pop_front();
    c.frontRead = 0;
}

// Discarded replies go through PopReply too, so the reply faults see them as done just like those
// that were read.
void Vxi11Instrument::DropReplies(Connection& c)
{
    while (!c.replies.empty()) PopReply(c);
}

void Vxi11Instrument::Serve(int fd)
{
    Connection c{fd, MessageFramer('\n'), {}, 0, 1, false, 0, -1};
    RecordReader reader(fd);
    std::string call, reply;
    while (!c.closeNow && reader.Read(call)) {
        // Taken before Dispatch, whose own waiting in a read must not lengthen the hold.
        const auto arrived = std::chrono::steady_clock::now();
        // A hung device takes calls in and never answers them.
        if (Dispatch(c, call, reply) && !c.closeNow && !m_hung) {
            HoldReply(c, arrived);
            WriteRecord(fd, reply, m_fragments);
        }
    }
}

namespace {

// Encodes an accepted reply with `result` through `proc`.
// Encodes an accepted reply with `result` through `proc` into `out`, whose storage is reused from
// reply to reply.
template <class Result>
void EncodeReply(uint32_t xid, accept_stat stat, xdrproc_t proc, Result* result, size_t room, std::string& out)
{
    rpc_msg r{};
    r.rm_xid = xid;
    r.rm_direction = REPLY;
    r.rm_reply.rp_stat = MSG_ACCEPTED;
    r.acpted_rply.ar_verf = _null_auth;
    r.acpted_rply.ar_stat = stat;
    r.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(result);
    r.acpted_rply.ar_results.proc = proc;
    // `room` has to cover the encoded result; the 512 bytes on top are for the reply header. The
    // buffer is then cut to what was written, or to nothing if encoding failed.
    out.resize(room + 512);
    XDR x;
    xdrmem_create(&x, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
    bool encoded = xdr_replymsg(&x, &r);
    out.resize(encoded ? xdr_getpos(&x) : 0);
    xdr_destroy(&x);
}

// Stands in for a result encoder where the reply carries no result.
bool_t XdrNothing(XDR*, void*) { return TRUE; }

template <class Args>
bool DecodeArgs(XDR* x, xdrproc_t proc, Args& args)
{
    // XDR allocates strings and data itself where it finds null pointers, so the arguments must
    // start zeroed. Cases whose arguments hold such memory release it with xdr_free.
    std::memset(&args, 0, sizeof args);
    return proc(x, &args);
}

}  // namespace

// Decodes one call, carries it out and encodes its answer into `reply`. False means that the
// record was no RPC call and gets no answer; errors in a genuine call are answered and return
// true.
bool Vxi11Instrument::Dispatch(Connection& c, const std::string& call, std::string& reply)
{
    XDR x;
    // xdrmem_create wants a writable buffer even for decoding.
    std::string copy = call;
    xdrmem_create(&x, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
    char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
    rpc_msg msg{};
    // With buffers supplied, the decoder stores the credentials here instead of allocating them.
    msg.rm_call.cb_cred.oa_base = cred;
    msg.rm_call.cb_verf.oa_base = verf;
    if (!xdr_callmsg(&x, &msg) || msg.rm_direction != CALL) return false;
    uint32_t xid = msg.rm_xid;
    u_long prog = msg.rm_call.cb_prog, proc = msg.rm_call.cb_proc;
    auto voidReply = [&](accept_stat stat) {
        EncodeReply<char>(xid, stat, reinterpret_cast<xdrproc_t>(XdrNothing), nullptr, 0, reply);
    };

    if (prog == PMAPPROG) {
        if (proc == PMAPPROC_NULL) {
            voidReply(SUCCESS);
        } else if (proc == PMAPPROC_GETPORT) {
            pmap args;
            if (!DecodeArgs(&x, reinterpret_cast<xdrproc_t>(xdr_pmap), args)) {
                voidReply(GARBAGE_ARGS);
                return true;
            }
            // Port 0 is the portmapper's way of saying "not registered"; the version asked for is
            // not compared.
            u_long port = args.pm_prog == DEVICE_CORE && args.pm_prot == IPPROTO_TCP ? Port() : 0;
            EncodeReply(xid, SUCCESS, reinterpret_cast<xdrproc_t>(xdr_u_long), &port, 8, reply);
        } else {
            voidReply(PROC_UNAVAIL);
        }
        return true;
    }
    if (prog != DEVICE_CORE) {
        voidReply(PROG_UNAVAIL);
        return true;
    }
    // Calls without a time-out of their own must not be held by that of the call before.
    c.timeoutMs = 0;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(proc);
        auto held = m_heldOverrunMs.find(proc);
        c.heldOverrunMs = held == m_heldOverrunMs.end() ? -1 : held->second;
    }
    // Sent before the call is carried out: AwaitCalls returning says that the call has come, not
    // that it has been answered.
    m_callCame.notify_all();

    switch (proc) {
    case create_link: {
        Create_LinkParms args;
        if (!DecodeArgs(&x, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), args)) break;
        Create_LinkResp resp{};
        std::string device = args.device ? args.device : "";
        // Device names are compared without case, as instruments do.
        std::transform(device.begin(), device.end(), device.begin(), [](unsigned char ch) { return std::tolower(ch); });
        // "INST0" and "inst1" are accepted, "gpib0" is refused with VXI-11 error 3, device not
        // accessible.
        resp.error = device.rfind("inst", 0) == 0 ? 0 : 3;
        resp.lid = c.nextLink++;
        resp.abortPort = Port();
        resp.maxRecvSize = m_maxRecvSize;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), reinterpret_cast<char*>(&args));
        EncodeReply(xid, SUCCESS, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &resp, 64, reply);
        return true;
    }
    case device_write: {
        Device_WriteParms args;
        if (!DecodeArgs(&x, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), args)) break;
        bool end = (args.flags & kFlagEnd) != 0;
        size_t size = args.data.data_len;
        c.timeoutMs = args.io_timeout;
        {
            std::lock_guard lock(m_mutex);
            m_writes.emplace_back(size, end);
            m_writeTimeouts.push_back(args.io_timeout);
        }
        c.framer.Append(args.data.data_val, size);
        // The framer knows only newlines, so END is turned into one: "*IDN?" with END is complete,
        // while "*ID" without it waits for the next write. The size is tested first because an
        // empty write has no last byte.
        if (end && (size == 0 || args.data.data_val[size - 1] != '\n')) c.framer.Append("\n", 1);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), reinterpret_cast<char*>(&args));
        while (auto message = c.framer.Next()) {
            // IEEE 488.2: a new message interrupts output that has not been read; it is discarded.
            DropReplies(c);
            if (auto answer = m_logic.Handle(*message)) {
                ReplyShape shape = m_replyFaults.Shape(*message, *answer, '\n');
                shape.JoinRest();
                std::string delivered;
                // The pieces that the fault script would send one by one are gathered into a
                // string, as here the client fetches the reply with reads.
                bool keep = m_faults.Deliver(shape.bytes,
                                             [&](const char* data, size_t n) { delivered.append(data, n); });
                shape.bytes = std::move(delivered);
                // The extra and unasked messages are taken out before the shape itself is moved
                // into the queue. They are not counted, so one answer is reported as sent once.
                ReplyShape extra;
                extra.bytes = std::move(shape.extra);
                extra.sendAt = shape.sendAt;
                extra.counted = false;
                ReplyShape unasked;
                unasked.bytes = std::move(shape.unasked);
                unasked.sendAt = shape.unaskedAt;
                unasked.counted = false;
                // A reply with no bytes is queued only if it is cut, so that reads wait it out. An
                // empty one that is not cut leaves the queue alone, and is reported as sent at
                // once because no read will ever pop it.
                if (!shape.bytes.empty() || !shape.end)
                    c.replies.push_back(std::move(shape));
                else
                    m_replyFaults.Sent();
                // A reply sent twice is two messages in the output queue.
                if (!extra.bytes.empty()) c.replies.push_back(std::move(extra));
                if (!unasked.bytes.empty()) c.replies.push_back(std::move(unasked));
                if (!keep) c.closeNow = true;
            }
        }
        Device_WriteResp resp{0, static_cast<u_long>(size)};
        EncodeReply(xid, SUCCESS, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &resp, 16, reply);
        return true;
    }
    case device_read: {
        Device_ReadParms args;
        if (!DecodeArgs(&x, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), args)) break;
        c.timeoutMs = args.io_timeout;
        // The reason bits say why a read ended: 1 for the requested size reached, 2 for the
        // termination character, 4 for END. With none set the client has to read on.
        Device_ReadResp resp{};
        std::string data;
        const auto now = std::chrono::steady_clock::now();
        const auto waitLimit = now + std::chrono::milliseconds(std::min<u_long>(
                                         args.io_timeout, static_cast<u_long>(m_readWaitCapMs.load())));
        // A late reply is waited for within the time-out; a cut reply whose bytes are read, like
        // silence, is waited out.
        const bool ready = !c.replies.empty() && c.replies.front().sendAt <= waitLimit &&
                           (c.frontRead < c.replies.front().bytes.size() || c.replies.front().endless);
        if (m_emptyReads) {
            // Nothing, no reason, at once: a device that never makes the client wait.
        } else if (!ready) {
            // The reply is not dropped. One due in 300 ms against a time-out of 200 fails this
            // read with error 15, the VXI-11 I/O time-out, and can be fetched by a later one.
            std::this_thread::sleep_until(waitLimit);
            resp.error = 15;
        } else {
            ReplyShape& front = c.replies.front();
            std::this_thread::sleep_until(front.sendAt);
            const size_t asked = std::min<u_long>(args.requestSize, 1u << 20);
            // Two limits on one read: 1 MiB whatever the client asks, and m_bytesPerRead, where 0
            // means no limit.
            const size_t room = m_bytesPerRead > 0 ? std::min(asked, m_bytesPerRead.load()) : asked;
            if (c.frontRead == front.bytes.size() && front.timed) {
                // A timed stream trickles: a little filler per read, the terminator and END once
                // its time is over.
                if (std::chrono::steady_clock::now() >= front.streamUntil) {
                    front.endless = false;
                    front.timed = false;
                    front.end = true;
                    front.bytes = "\n";
                    c.frontRead = 0;
                    data = "\n";
                    resp.reason |= 4;
                    PopReply(c);
                } else {
                    // Paces the stream, so that a client reading in a loop does not spin.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    data.assign(std::min<size_t>(room, 256), ReplyFaults::kFiller);
                    if (data.size() == args.requestSize) resp.reason |= 1;
                }
            } else if (c.frontRead == front.bytes.size()) {
                // The filler of an endless reply, until a device clear or its limit.
                size_t take = room;
                // A limit of 0 means filler without end. With 1000 left and room for 400, reads
                // return 400, 400 and 200 bytes; the front then becomes a plain "\n", which the
                // next read delivers with END.
                if (front.fillerLimit > 0) {
                    take = std::min(take, front.fillerLimit);
                    front.fillerLimit -= take;
                    if (front.fillerLimit == 0) {
                        front.endless = false;
                        front.end = true;
                        // Not = "\n": g++ 12 at -O2 reads a bogus overlap into that copy.
                        front.bytes.assign(1, '\n');
                        c.frontRead = 0;
                    }
                }
                data.assign(take, ReplyFaults::kFiller);
                if (take == args.requestSize) resp.reason |= 1;
            } else {
                size_t left = front.bytes.size() - c.frontRead;
                // With m_ignoreRequestSize the client gets all that is left, even more than it
                // asked for.
                size_t take = m_ignoreRequestSize ? left : std::min(left, room);
                if (args.flags & kFlagTermCharSet) {
                    auto pos = front.bytes.find(args.termChar, c.frontRead);
                    // Counts only if the character lies within this read. For "1;1\n" with ';' as
                    // the character, pos is 1 and the read returns the two bytes "1;".
                    if (pos != std::string::npos && pos - c.frontRead < take) {
                        take = pos - c.frontRead + 1;
                        resp.reason |= 2;
                    }
                }
                data = front.bytes.substr(c.frontRead, take);
                c.frontRead += take;
                // A cut reply has no end, so it stays at the front fully read and later reads time
                // out on it.
                if (c.frontRead == front.bytes.size() && front.end && !front.endless) {
                    resp.reason |= 4;
                    PopReply(c);
                } else if (take == args.requestSize) {
                    resp.reason |= 1;
                }
            }
        }
        // The response only points into `data`, which must stay unchanged until EncodeReply has
        // run.
        resp.data.data_len = static_cast<u_int>(data.size());
        resp.data.data_val = data.data();
        EncodeReply(xid, SUCCESS, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &resp, data.size() + 32, reply);
        return true;
    }
    case device_readstb: {
        Device_GenericParms args;
        if (!DecodeArgs(&x, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), args)) break;
        // Bit 0x10 is the message-available bit of IEEE 488.2. It is set as soon as unread bytes
        // are queued, even if their sendAt is still to come.
        bool pending = !c.replies.empty() && (c.frontRead < c.replies.front().bytes.size() || c.replies.front().endless);
        Device_ReadStbResp resp{0, static_cast<u_char>(pending ? 0x10 : 0)};
        EncodeReply(xid, SUCCESS, reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), &resp, 16, reply);
        return true;
    }
    case device_clear:
    case device_trigger:
    case device_remote:
    case device_local: {
        Device_GenericParms args;
        if (!DecodeArgs(&x, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), args)) break;
        c.timeoutMs = args.io_timeout;
        // Only a clear changes anything; the other three are just acknowledged. The new framer
        // forgets a half-received message, which would otherwise become the start of the next one.
        if (proc == device_clear) {
            DropReplies(c);
            c.framer = MessageFramer('\n');
        }
        Device_Error resp{0};
        EncodeReply(xid, SUCCESS, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &resp, 8, reply);
        return true;
    }
    case device_lock: {
        Device_LockParms args;
        if (!DecodeArgs(&x, reinterpret_cast<xdrproc_t>(xdr_Device_LockParms), args)) break;
        // The lock is granted at once and not recorded; its time-out matters only to a hold on the
        // reply.
        c.timeoutMs = args.lock_timeout;
        Device_Error resp{0};
        EncodeReply(xid, SUCCESS, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &resp, 8, reply);
        return true;
    }
    case device_unlock:
    case destroy_link: {
        Device_Link link;
        if (!DecodeArgs(&x, reinterpret_cast<xdrproc_t>(xdr_Device_Link), link)) break;
        // Link ids count up from 1 per connection: after two links nextLink is 3, so 1 and 2 pass
        // while 0 and 3 get error 4, invalid link identifier.
        Device_Error resp{link > 0 && link < c.nextLink ? 0 : 4};
        EncodeReply(xid, SUCCESS, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &resp, 8, reply);
        return true;
    }
    default: {
        voidReply(PROC_UNAVAIL);
        return true;
    }
    }
    // Reached only by the breaks above, when the arguments of a known procedure did not decode.
    voidReply(GARBAGE_ARGS);
    return true;
}

}  // namespace tdcsim
