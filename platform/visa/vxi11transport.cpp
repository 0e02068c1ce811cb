#include "platform/visa/vxi11transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/visa/hostaddress.h"
#include "platform/visa/rpcclient.h"
#include "platform/visa/vxi11.h"

namespace visa {

namespace {

constexpr long kFlagWaitLock = 0x01;
constexpr long kFlagEnd = 0x08;
constexpr long kFlagTermCharSet = 0x80;
constexpr long kReasonTermChar = 2;
constexpr long kReasonEnd = 4;
constexpr uint32_t kLockTimeoutMs = 0;
// What one read asks of the device: at least what the caller wants and what the link may carry in
// one call (its maximum receive size), more while a long message streams in (the rest waits here),
// never more than one reply may carry.
constexpr size_t kFirstReadAhead = 4096;
constexpr size_t kMaxReadAhead = size_t{256} << 10;
constexpr size_t kMaxReadRequest = size_t{1} << 20;
// A device that answers at once with nothing is asked again after a pause that grows to this.
constexpr int kMaxEmptyReadPauseMs = 20;
// Close does not wait long for a device that has stopped answering.
constexpr uint32_t kCloseWaitMs = 500;
constexpr uint32_t kUnlockWaitMs = 2000;

std::atomic<uint16_t> g_portmapperPort{PMAPPORT};

// What one call to the device gets of its operation's deadline, by one reading of the clock: the
// io_timeout the device may wait, and when its reply must have come. The device gets what is left
// in whole milliseconds, rounded down, so that one that keeps to it answers by the deadline. A call
// that finds nothing left asks the device to answer at once and gives the answer the slack to
// come back.
struct CallTime {
    uint32_t ioTimeoutMs;
    IoDeadline replyBy;
};

CallTime TimeOf(const IoDeadline& deadline)
{
    if (deadline.IsNever()) return {VI_TMO_INFINITE, deadline};
    const auto now = IoClock::now();
    if (now >= deadline.When()) return {0, deadline.Plus(Vxi11Transport::kDeadlineSlack)};
    const int64_t left = std::chrono::floor<std::chrono::milliseconds>(deadline.When() - now).count();
    return {static_cast<uint32_t>(std::min<int64_t>(left, VI_TMO_INFINITE - 1)), deadline};
}


ViStatus StatusOf(RpcClient::Outcome outcome)
{
    switch (outcome) {
    case RpcClient::Outcome::Done: return VI_SUCCESS;
    case RpcClient::Outcome::TimedOut: return VI_ERROR_TMO;
    case RpcClient::Outcome::Lost: return VI_ERROR_CONN_LOST;
    case RpcClient::Outcome::Refused: break;
    }
    return VI_ERROR_IO;
}

// A device_read reply whose data stays where it arrived, in the RPC client's reply buffer.
struct ReadReply {
    int32_t error = 0;
    int32_t reason = 0;
    const uint8_t* data = nullptr;
    u_int size = 0;
};

bool_t DecodeReadReply(XDR* x, ReadReply* r)
{
    if (!::xdr_int32_t(x, &r->error) || !::xdr_int32_t(x, &r->reason) || !::xdr_u_int(x, &r->size)) return FALSE;
    if (r->size == 0) return TRUE;
    if (r->size > INT_MAX - 3) return FALSE;
    // The bytes and their padding must all be there; nothing is allocated for what the length claims.
    r->data = reinterpret_cast<const uint8_t*>(XDR_INLINE(x, static_cast<int>((r->size + 3) & ~3u)));
    return r->data != nullptr;
}

template <class F>
void* Xdr(F f)
{
    return reinterpret_cast<void*>(f);
}

}  // namespace

ViStatus VisaStatusFromVxi11(long error, std::string& why)
{
    struct Row {
        long code;
        ViStatus status;
        const char* text;
    };
    static const Row kRows[] = {
        {1, VI_ERROR_INV_PARAMETER, "syntax error"},
        {3, VI_ERROR_RSRC_NFOUND, "device not accessible"},
        {4, VI_ERROR_CONN_LOST, "invalid link identifier"},
        {5, VI_ERROR_INV_PARAMETER, "parameter error"},
        {6, VI_ERROR_IO, "channel not established"},
        {8, VI_ERROR_NSUP_OPER, "operation not supported"},
        {9, VI_ERROR_ALLOC, "out of resources"},
        {11, VI_ERROR_RSRC_LOCKED, "device locked by another link"},
        {12, VI_ERROR_SESN_NLOCKED, "no lock held by this link"},
        {15, VI_ERROR_TMO, "I/O timeout"},
        {17, VI_ERROR_IO, "I/O error"},
        {21, VI_ERROR_INV_RSRC_NAME, "invalid address"},
        {23, VI_ERROR_ABORT, "abort"},
        {29, VI_ERROR_IO, "channel already established"},
    };
    if (error == 0) return VI_SUCCESS;
    for (const Row& row : kRows)
        if (row.code == error) {
            why = "VXI-11 error " + std::to_string(error) + ": " + row.text + ".";
            return row.status;
        }
    why = "VXI-11 error " + std::to_string(error) + ".";
    return VI_ERROR_IO;
}

#ifdef TDC_TEST_HOOKS
void Vxi11Transport::SetPortmapperPortForTesting(uint16_t port) { g_portmapperPort = port ? port : PMAPPORT; }
#endif

Vxi11Transport::Vxi11Transport() = default;

std::unique_ptr<Vxi11Transport> Vxi11Transport::Open(const std::string& host, const std::string& device,
                                                     uint32_t timeoutMs, ViStatus& status, std::string& why)
{
    const auto start = TransportClock::now();
    // One look-up serves both connections; ONC RPC over TCP here is IPv4.
    std::vector<HostAddress> addresses;
    status = ResolveHost(host, AF_INET, timeoutMs, addresses, why);
    if (VisaFailed(status)) return nullptr;
    const HostAddress& address = addresses.front();
    auto failedConnect = [&](int err, uint16_t port, const std::string& what) {
        status = err == ETIMEDOUT ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
        why = what + "Could not connect to " + host + " port " + std::to_string(port) + ": " + std::strerror(err) + ".";
        return nullptr;
    };

    // Ask the host's portmapper where the core channel listens.
    int err = 0;
    uint16_t pmapPort = g_portmapperPort;
    int fd = ConnectTcp(address, pmapPort, RemainingMs(timeoutMs, start), err);
    if (fd < 0) return failedConnect(err, pmapPort, "No portmapper reachable for VXI-11. ");
    u_long corePort = 0;
    {
        RpcClient portmapper(fd, PMAPPROG, PMAPVERS);
        pmap args{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
        std::string rpcWhy;
        auto outcome = portmapper.Call(PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap), &args,
                                       reinterpret_cast<xdrproc_t>(xdr_u_long), &corePort,
                                       RemainingMs(timeoutMs, start), rpcWhy);
        if (outcome != RpcClient::Outcome::Done) {
            status = outcome == RpcClient::Outcome::TimedOut ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
            why = "The portmapper of " + host + " did not answer: " + rpcWhy;
            return nullptr;
        }
    }
    status = VI_ERROR_RSRC_NFOUND;
    if (corePort == 0 || corePort > 65535) {
        why = "No VXI-11 instrument server is registered on " + host + ".";
        return nullptr;
    }

    fd = ConnectTcp(address, static_cast<uint16_t>(corePort), RemainingMs(timeoutMs, start), err);
    if (fd < 0) return failedConnect(err, static_cast<uint16_t>(corePort), "");
    auto t = std::unique_ptr<Vxi11Transport>(new Vxi11Transport());
    t->m_host = host;
    t->m_rpc = std::make_unique<RpcClient>(fd, DEVICE_CORE, DEVICE_CORE_VERSION);
    // VISA's default for a LAN instrument.
    t->SetNoDelay(true);
    Create_LinkParms parms{};
    parms.clientId = static_cast<long>(::getpid());
    parms.lockDevice = FALSE;
    parms.lock_timeout = kLockTimeoutMs;
    parms.device = const_cast<char*>(device.c_str());
    Create_LinkResp resp{};
    const IoDeadline openDeadline =
        timeoutMs == VI_TMO_INFINITE ? IoDeadline::Never() : IoDeadline::After(start, timeoutMs);
    status = t->Call(create_link, Xdr(xdr_Create_LinkParms), &parms, Xdr(xdr_Create_LinkResp), &resp, openDeadline);
    if (VisaFailed(status)) {
        why = t->LastError();
        return nullptr;
    }
    status = VisaStatusFromVxi11(resp.error, why);
    if (VisaFailed(status)) {
        // No link exists, so none is destroyed.
        why = "The instrument refused a link to device '" + device + "'. " + why;
        return nullptr;
    }
    t->m_link = resp.lid;
    t->m_linked = true;
    // Keep chunks sane whatever the device announces.
    t->m_maxRecvSize = static_cast<uint32_t>(std::clamp<u_long>(resp.maxRecvSize, 64, kMaxReadRequest));
    status = VI_SUCCESS;
    why.clear();
    return t;
}

Vxi11Transport::~Vxi11Transport() { Close(); }

void Vxi11Transport::Close()
{
    if (m_rpc && m_linked && !m_rpc->IsLost()) {
        Device_Link link = m_link;
        Device_Error err{};
        Call(destroy_link, Xdr(xdr_Device_Link), &link, Xdr(xdr_Device_Error), &err, DeadlineAfterMs(kCloseWaitMs));
    }
    m_linked = false;
    m_rpc.reset();
    DiscardInput();
}

std::string Vxi11Transport::PeerAddress() const { return m_rpc ? PeerAddressText(m_rpc->Descriptor()) : std::string(); }

void Vxi11Transport::DiscardInput()
{
    m_held = nullptr;
    m_heldSize = 0;
    m_heldReason = 0;
    m_heldCopy.clear();
    m_nextRequest = 0;
}

void Vxi11Transport::KeepHeldBytes()
{
    if (m_heldSize == 0 || m_held == reinterpret_cast<const uint8_t*>(m_heldCopy.data())) return;
    m_heldCopy.assign(reinterpret_cast<const char*>(m_held), m_heldSize);
    m_held = reinterpret_cast<const uint8_t*>(m_heldCopy.data());
}

ViStatus Vxi11Transport::Call(unsigned long proc, void* encode, const void* args, void* decode, void* result,
                              const IoDeadline& replyBy)
{
    if (!m_rpc) return Fail(VI_ERROR_CONN_LOST, "The VXI-11 link is closed.");
    KeepHeldBytes();
    std::string why;
    auto outcome = m_rpc->Call(static_cast<uint32_t>(proc), reinterpret_cast<xdrproc_t>(encode), args,
                               reinterpret_cast<xdrproc_t>(decode), result, replyBy, why);
    if (outcome == RpcClient::Outcome::Done) return VI_SUCCESS;
    return Fail(StatusOf(outcome), "VXI-11 call to " + m_host + " failed: " + why);
}

ViStatus Vxi11Transport::Write(const uint8_t* data, size_t size, bool end, size_t& written, const IoDeadline& deadline)
{
    written = 0;
    // An empty message still carries its END. Every chunk shares the one deadline.
    do {
        size_t chunk = std::min<size_t>(size - written, m_maxRecvSize);
        bool last = written + chunk == size;
        const CallTime time = TimeOf(deadline);
        // A chunk after the deadline would go with a time-out of 0: the write has timed out.
        if (written > 0 && time.ioTimeoutMs == 0)
            return Fail(VI_ERROR_TMO, "Timeout expired before the write completed; " + std::to_string(written) +
                                          " of " + std::to_string(size) + " bytes were sent.");
        Device_WriteParms parms{};
        parms.lid = m_link;
        parms.io_timeout = time.ioTimeoutMs;
        parms.lock_timeout = kLockTimeoutMs;
        parms.flags = last && end ? kFlagEnd : 0;
        parms.data.data_len = static_cast<u_int>(chunk);
        parms.data.data_val = reinterpret_cast<char*>(const_cast<uint8_t*>(data + written));
        Device_WriteResp resp{};
        ViStatus status =
            Call(device_write, Xdr(xdr_Device_WriteParms), &parms, Xdr(xdr_Device_WriteResp), &resp, time.replyBy);
        if (VisaFailed(status)) return status;
        std::string why;
        status = VisaStatusFromVxi11(resp.error, why);
        size_t accepted = std::min<size_t>(resp.size, chunk);
        written += accepted;
        if (VisaFailed(status)) return Fail(status, why);
        if (accepted < chunk) return Fail(VI_ERROR_IO, "The instrument accepted only part of a write.");
    } while (written < size);
    return VI_SUCCESS;
}

ViStatus Vxi11Transport::Read(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline,
                              const ReadEnd& end)
{
    count = 0;
    if (!m_rpc) return Fail(VI_ERROR_CONN_LOST, "The VXI-11 link is closed.");
    if (max == 0) return VI_SUCCESS_MAX_CNT;
    int pauseMs = 1;
    bool asked = false;
    for (;;) {
        // What the device sent beyond an earlier read's count comes first.
        if (m_heldSize > 0) {
            size_t take = std::min(m_heldSize, max - count);
            bool atTermChar = false;
            if (end.termCharEnabled) {
                if (const void* hit = std::memchr(m_held, end.termChar, take)) {
                    take = static_cast<size_t>(static_cast<const uint8_t*>(hit) - m_held) + 1;
                    atTermChar = true;
                }
            }
            std::memcpy(buffer + count, m_held, take);
            count += take;
            m_held += take;
            m_heldSize -= take;
            const bool exhausted = m_heldSize == 0;
            const long reason = exhausted ? m_heldReason : 0;
            if (exhausted) {
                m_held = nullptr;
                m_heldReason = 0;
                m_heldCopy.clear();
            }
            if (atTermChar || ((reason & kReasonTermChar) && end.termCharEnabled)) return VI_SUCCESS_TERM_CHAR;
            if (reason & kReasonEnd) return VI_SUCCESS;
            if (count == max) return VI_SUCCESS_MAX_CNT;
            continue;
        }
        const CallTime time = TimeOf(deadline);
        // A device_read after the deadline would carry an io_timeout of 0, which a device answers
        // with what it has: one that keeps handing out bytes would hold the read for ever.
        if (asked && time.ioTimeoutMs == 0) return ReadTimedOut(count);
        asked = true;
        // A little past what the caller wants, so that a message just longer than the caller's
        // read (its terminator after a whole block) ends within this call.
        const size_t wanted = max - count + kFirstReadAhead;
        const size_t request =
            std::min(std::max({wanted, m_nextRequest, static_cast<size_t>(m_maxRecvSize)}), kMaxReadRequest);
        Device_ReadParms parms{};
        parms.lid = m_link;
        parms.requestSize = static_cast<u_long>(request);
        parms.io_timeout = time.ioTimeoutMs;
        parms.lock_timeout = kLockTimeoutMs;
        parms.flags = end.termCharEnabled ? kFlagTermCharSet : 0;
        parms.termChar = static_cast<char>(end.termChar);
        ReadReply reply;
        ViStatus status =
            Call(device_read, Xdr(xdr_Device_ReadParms), &parms, Xdr(DecodeReadReply), &reply, time.replyBy);
        if (VisaFailed(status)) return status;
        if (reply.error != 0) {
            std::string why;
            status = VisaStatusFromVxi11(reply.error, why);
            size_t take = std::min<size_t>(reply.size, max - count);
            if (take) std::memcpy(buffer + count, reply.data, take);
            count += take;
            return Fail(status, why);
        }
        if (reply.size == 0) {
            if (reply.reason & kReasonEnd) return VI_SUCCESS;
            if ((reply.reason & kReasonTermChar) && end.termCharEnabled) return VI_SUCCESS_TERM_CHAR;
            // A device that answers at once with nothing: ask again after a pause, until the deadline.
            int wait = deadline.WaitMs();
            if (wait == 0) return ReadTimedOut(count);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait < 0 ? pauseMs : std::min(wait, pauseMs)));
            pauseMs = std::min(pauseMs * 2, kMaxEmptyReadPauseMs);
            continue;
        }
        m_held = reply.data;
        m_heldSize = reply.size;
        m_heldReason = reply.reason;
        // A message longer than one read: ask for more next time, up to a bound.
        if (reply.reason & (kReasonEnd | kReasonTermChar))
            m_nextRequest = 0;
        else
            m_nextRequest = std::min(std::max(request * 2, kFirstReadAhead), kMaxReadAhead);
    }
}

// The calls whose reply is a bare Device_Error.
ViStatus Vxi11Transport::CallForError(unsigned long proc, void* encode, const void* args, const IoDeadline& replyBy)
{
    Device_Error resp{};
    ViStatus status = Call(proc, encode, args, Xdr(xdr_Device_Error), &resp, replyBy);
    if (VisaFailed(status)) return status;
    std::string why;
    status = VisaStatusFromVxi11(resp.error, why);
    return VisaFailed(status) ? Fail(status, why) : VI_SUCCESS;
}

ViStatus Vxi11Transport::Clear(uint32_t timeoutMs) { return ClearBy(DeadlineAfterMs(timeoutMs)); }

ViStatus Vxi11Transport::ClearBy(const IoDeadline& deadline)
{
    DiscardInput();
    const CallTime time = TimeOf(deadline);
    Device_GenericParms parms{m_link, 0, kLockTimeoutMs, time.ioTimeoutMs};
    return CallForError(device_clear, Xdr(xdr_Device_GenericParms), &parms, time.replyBy);
}

ViStatus Vxi11Transport::ReadStatusByte(uint16_t& stb, uint32_t timeoutMs)
{
    stb = 0;
    const CallTime time = TimeOf(DeadlineAfterMs(timeoutMs));
    Device_GenericParms parms{m_link, 0, kLockTimeoutMs, time.ioTimeoutMs};
    Device_ReadStbResp resp{};
    ViStatus status = Call(device_readstb, Xdr(xdr_Device_GenericParms), &parms, Xdr(xdr_Device_ReadStbResp),
                           &resp, time.replyBy);
    if (VisaFailed(status)) return status;
    std::string why;
    status = VisaStatusFromVxi11(resp.error, why);
    if (VisaFailed(status)) return Fail(status, why);
    stb = resp.stb;
    return VI_SUCCESS;
}

ViStatus Vxi11Transport::AssertTrigger(uint32_t timeoutMs)
{
    const CallTime time = TimeOf(DeadlineAfterMs(timeoutMs));
    Device_GenericParms parms{m_link, 0, kLockTimeoutMs, time.ioTimeoutMs};
    return CallForError(device_trigger, Xdr(xdr_Device_GenericParms), &parms, time.replyBy);
}

ViStatus Vxi11Transport::Lock(uint32_t lockTimeoutMs, uint32_t ioTimeoutMs)
{
    const uint64_t replyMs = uint64_t{lockTimeoutMs} + ioTimeoutMs;
    const IoDeadline replyBy = lockTimeoutMs == VI_TMO_INFINITE || ioTimeoutMs == VI_TMO_INFINITE
                                   ? IoDeadline::Never()
                                   : IoDeadline::After(IoClock::now(), static_cast<int64_t>(replyMs));
    Device_LockParms parms{m_link, kFlagWaitLock, lockTimeoutMs};
    return CallForError(device_lock, Xdr(xdr_Device_LockParms), &parms, replyBy);
}

ViStatus Vxi11Transport::Unlock()
{
    Device_Link link = m_link;
    return CallForError(device_unlock, Xdr(xdr_Device_Link), &link, TimeOf(DeadlineAfterMs(kUnlockWaitMs)).replyBy);
}

ViStatus Vxi11Transport::SetNoDelay(bool on)
{
    return SetSocketFlag(m_rpc ? m_rpc->Descriptor() : -1, IPPROTO_TCP, TCP_NODELAY, on, "TCP_NODELAY");
}

ViStatus Vxi11Transport::GetAttribute(uint32_t id, AttrValue& value)
{
    if (GetTcpAttribute(m_rpc ? m_rpc->Descriptor() : -1, id, value)) return VI_SUCCESS;
    return Transport::GetAttribute(id, value);
}

ViStatus Vxi11Transport::SetAttribute(uint32_t id, const AttrValue& value)
{
    ViStatus status;
    if (SetTcpAttribute(m_rpc ? m_rpc->Descriptor() : -1, id, value, status)) return status;
    return Transport::SetAttribute(id, value);
}

}  // namespace visa
