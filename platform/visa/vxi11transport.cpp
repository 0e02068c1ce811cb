#include "platform/visa/vxi11transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/visa/vxi11.h"

namespace visa {

namespace {

constexpr long kFlagWaitLock = 0x01;
constexpr long kFlagEnd = 0x08;
constexpr long kFlagTermCharSet = 0x80;
constexpr long kReasonRequestCount = 1;
constexpr long kReasonTermChar = 2;
constexpr long kReasonEnd = 4;
// The RPC itself may take a little longer than the device's own time-out.
constexpr uint32_t kRpcMarginMs = 1000;
constexpr uint32_t kLockTimeoutMs = 0;
constexpr size_t kMaxReadChunk = 1u << 20;

std::atomic<uint16_t> g_portmapperPort{PMAPPORT};

timeval RpcTimeout(uint32_t ioTimeoutMs)
{
    uint64_t ms = ioTimeoutMs == VI_TMO_INFINITE ? 24ull * 3600 * 1000 : uint64_t{ioTimeoutMs} + kRpcMarginMs;
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// The device's time-out as sent in a request: VISA's "infinite" is the largest the protocol holds.
u_long DeviceTimeout(uint32_t timeoutMs) { return timeoutMs; }

// Connects a TCP socket to host:port within timeoutMs.
int ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs, sockaddr_in& peer, std::string& why)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;  // ONC RPC over TCP here is IPv4
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        why = "Unknown host '" + host + "': " + ::gai_strerror(rc) + ".";
        return -1;
    }
    std::memcpy(&peer, list->ai_addr, sizeof peer);
    ::freeaddrinfo(list);
    peer.sin_port = htons(port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::string("No socket: ") + std::strerror(errno) + ".";
        return -1;
    }
    int err = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            socklen_t len = sizeof err;
            int wait = timeoutMs == VI_TMO_INFINITE ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX));
            if (::poll(&p, 1, wait) <= 0)
                err = ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
        }
    }
    if (err != 0) {
        ::close(fd);
        why = "Could not connect to " + host + " port " + std::to_string(port) + ": " + std::strerror(err) + ".";
        return -1;
    }
    // The RPC library expects a blocking socket.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

ViStatus RpcFailure(clnt_stat stat, const std::string& what, std::string& why)
{
    why = what + ": " + ::clnt_sperrno(stat) + ".";
    if (stat == RPC_TIMEDOUT) return VI_ERROR_TMO;
    if (stat == RPC_CANTRECV || stat == RPC_CANTSEND) return VI_ERROR_CONN_LOST;
    return VI_ERROR_IO;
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

void Vxi11Transport::SetPortmapperPortForTesting(uint16_t port) { g_portmapperPort = port ? port : PMAPPORT; }

std::unique_ptr<Vxi11Transport> Vxi11Transport::Open(const std::string& host, const std::string& device,
                                                     uint32_t timeoutMs, ViStatus& status, std::string& why)
{
    status = VI_ERROR_RSRC_NFOUND;
    // Ask the host's portmapper where the core channel listens.
    sockaddr_in peer{};
    int pmapFd = ConnectTcp(host, g_portmapperPort, timeoutMs, peer, why);
    if (pmapFd < 0) {
        why = "No portmapper reachable for VXI-11. " + why;
        return nullptr;
    }
    CLIENT* pmapClient = ::clnttcp_create(&peer, PMAPPROG, PMAPVERS, &pmapFd, 0, 0);
    if (!pmapClient) {
        ::close(pmapFd);
        why = "The portmapper of " + host + " could not be reached.";
        return nullptr;
    }
    struct pmap pmapArgs{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    u_long corePort = 0;
    clnt_stat stat = clnt_call(pmapClient, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                                 reinterpret_cast<char*>(&pmapArgs), reinterpret_cast<xdrproc_t>(xdr_u_long),
                                 reinterpret_cast<char*>(&corePort), RpcTimeout(std::min<uint32_t>(timeoutMs, 5000)));
    clnt_destroy(pmapClient);
    ::close(pmapFd);
    if (stat != RPC_SUCCESS) {
        status = RpcFailure(stat, "The portmapper of " + host + " did not answer", why);
        if (status != VI_ERROR_TMO) status = VI_ERROR_RSRC_NFOUND;
        return nullptr;
    }
    if (corePort == 0 || corePort > 65535) {
        why = "No VXI-11 instrument server is registered on " + host + ".";
        return nullptr;
    }

    auto t = std::unique_ptr<Vxi11Transport>(new Vxi11Transport());
    t->m_host = host;
    t->m_fd = ConnectTcp(host, static_cast<uint16_t>(corePort), timeoutMs, peer, why);
    if (t->m_fd < 0) return nullptr;
    t->m_client = ::clnttcp_create(&peer, DEVICE_CORE, DEVICE_CORE_VERSION, &t->m_fd, 0, 0);
    if (!t->m_client) {
        why = "The VXI-11 core channel of " + host + " could not be set up.";
        return nullptr;
    }
    Create_LinkParms parms{};
    parms.clientId = static_cast<long>(::getpid());
    parms.lockDevice = FALSE;
    parms.lock_timeout = kLockTimeoutMs;
    parms.device = const_cast<char*>(device.c_str());
    Create_LinkResp resp{};
    status = t->Call(create_link, reinterpret_cast<void*>(xdr_Create_LinkParms), &parms,
                     reinterpret_cast<void*>(xdr_Create_LinkResp), &resp, timeoutMs);
    if (VisaFailed(status)) {
        why = t->LastError();
        return nullptr;
    }
    status = VisaStatusFromVxi11(resp.error, why);
    if (VisaFailed(status)) {
        why = "The instrument refused a link to device '" + device + "'. " + why;
        return nullptr;
    }
    t->m_link = resp.lid;
    // Keep chunks sane whatever the device announces.
    t->m_maxRecvSize = static_cast<uint32_t>(std::clamp<u_long>(resp.maxRecvSize, 64, kMaxReadChunk));
    status = VI_SUCCESS;
    why.clear();
    return t;
}

Vxi11Transport::~Vxi11Transport() { Close(); }

void Vxi11Transport::Close()
{
    if (m_client) {
        Device_Error err{};
        Device_Link link = m_link;
        Call(destroy_link, reinterpret_cast<void*>(xdr_Device_Link), &link, reinterpret_cast<void*>(xdr_Device_Error),
             &err, 2000);
        clnt_destroy(static_cast<CLIENT*>(m_client));
        m_client = nullptr;
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

ViStatus Vxi11Transport::Call(unsigned long proc, void* encode, const void* args, void* decode, void* result,
                              uint32_t ioTimeoutMs)
{
    if (!m_client) return Fail(VI_ERROR_CONN_LOST, "The VXI-11 link is closed.");
    clnt_stat stat = clnt_call(static_cast<CLIENT*>(m_client), proc, reinterpret_cast<xdrproc_t>(encode),
                                 reinterpret_cast<char*>(const_cast<void*>(args)), reinterpret_cast<xdrproc_t>(decode),
                                 reinterpret_cast<char*>(result), RpcTimeout(ioTimeoutMs));
    if (stat == RPC_SUCCESS) return VI_SUCCESS;
    std::string why;
    ViStatus status = RpcFailure(stat, "VXI-11 call to " + m_host + " failed", why);
    return Fail(status, why);
}

ViStatus Vxi11Transport::Write(const uint8_t* data, size_t size, bool end, size_t& written, uint32_t timeoutMs)
{
    written = 0;
    // An empty message still carries its END.
    do {
        size_t chunk = std::min<size_t>(size - written, m_maxRecvSize);
        bool last = written + chunk == size;
        Device_WriteParms parms{};
        parms.lid = m_link;
        parms.io_timeout = DeviceTimeout(timeoutMs);
        parms.lock_timeout = kLockTimeoutMs;
        parms.flags = last && end ? kFlagEnd : 0;
        parms.data.data_len = static_cast<u_int>(chunk);
        parms.data.data_val = reinterpret_cast<char*>(const_cast<uint8_t*>(data + written));
        Device_WriteResp resp{};
        ViStatus status = Call(device_write, reinterpret_cast<void*>(xdr_Device_WriteParms), &parms,
                               reinterpret_cast<void*>(xdr_Device_WriteResp), &resp, timeoutMs);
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

ViStatus Vxi11Transport::Read(uint8_t* buffer, size_t max, size_t& count, uint32_t timeoutMs, const ReadEnd& end)
{
    count = 0;
    auto start = TransportClock::now();
    while (count < max) {
        Device_ReadParms parms{};
        parms.lid = m_link;
        // Within the bound that replies are decoded with.
        parms.requestSize = static_cast<u_long>(std::min<size_t>(max - count, kMaxReadChunk));
        int remaining = RemainingMs(timeoutMs, start);
        uint32_t left = remaining < 0 ? VI_TMO_INFINITE : static_cast<uint32_t>(remaining);
        parms.io_timeout = DeviceTimeout(left);
        parms.lock_timeout = kLockTimeoutMs;
        parms.flags = end.termCharEnabled ? kFlagTermCharSet : 0;
        parms.termChar = static_cast<char>(end.termChar);
        Device_ReadResp resp{};
        ViStatus status = Call(device_read, reinterpret_cast<void*>(xdr_Device_ReadParms), &parms,
                               reinterpret_cast<void*>(xdr_Device_ReadResp), &resp, left);
        if (VisaFailed(status)) return status;
        size_t got = std::min<size_t>(resp.data.data_len, max - count);
        if (got) std::memcpy(buffer + count, resp.data.data_val, got);
        count += got;
        long reason = resp.reason;
        long error = resp.error;
        ::xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
        std::string why;
        status = VisaStatusFromVxi11(error, why);
        if (VisaFailed(status)) return Fail(status, why);
        if (reason & kReasonEnd) return VI_SUCCESS;
        if (reason & kReasonTermChar) return VI_SUCCESS_TERM_CHAR;
        if (got == 0 && !(reason & kReasonRequestCount) && RemainingMs(timeoutMs, start) == 0)
            return Fail(VI_ERROR_TMO, "Timeout expired before the read completed.");
    }
    return VI_SUCCESS_MAX_CNT;
}

// The calls whose reply is a bare Device_Error.
ViStatus Vxi11Transport::CallForError(unsigned long proc, void* encode, const void* args, uint32_t timeoutMs)
{
    Device_Error resp{};
    ViStatus status = Call(proc, encode, args, reinterpret_cast<void*>(xdr_Device_Error), &resp, timeoutMs);
    if (VisaFailed(status)) return status;
    std::string why;
    status = VisaStatusFromVxi11(resp.error, why);
    return VisaFailed(status) ? Fail(status, why) : VI_SUCCESS;
}

ViStatus Vxi11Transport::Clear(uint32_t timeoutMs)
{
    Device_GenericParms parms{m_link, 0, kLockTimeoutMs, DeviceTimeout(timeoutMs)};
    return CallForError(device_clear, reinterpret_cast<void*>(xdr_Device_GenericParms), &parms, timeoutMs);
}

ViStatus Vxi11Transport::ReadStatusByte(uint16_t& stb, uint32_t timeoutMs)
{
    stb = 0;
    Device_GenericParms parms{m_link, 0, kLockTimeoutMs, DeviceTimeout(timeoutMs)};
    Device_ReadStbResp resp{};
    ViStatus status = Call(device_readstb, reinterpret_cast<void*>(xdr_Device_GenericParms), &parms,
                           reinterpret_cast<void*>(xdr_Device_ReadStbResp), &resp, timeoutMs);
    if (VisaFailed(status)) return status;
    std::string why;
    status = VisaStatusFromVxi11(resp.error, why);
    if (VisaFailed(status)) return Fail(status, why);
    stb = resp.stb;
    return VI_SUCCESS;
}

ViStatus Vxi11Transport::AssertTrigger(uint32_t timeoutMs)
{
    Device_GenericParms parms{m_link, 0, kLockTimeoutMs, DeviceTimeout(timeoutMs)};
    return CallForError(device_trigger, reinterpret_cast<void*>(xdr_Device_GenericParms), &parms, timeoutMs);
}

ViStatus Vxi11Transport::Lock(uint32_t timeoutMs)
{
    Device_LockParms parms{m_link, kFlagWaitLock, DeviceTimeout(timeoutMs)};
    return CallForError(device_lock, reinterpret_cast<void*>(xdr_Device_LockParms), &parms, timeoutMs);
}

ViStatus Vxi11Transport::SetNoDelay(bool on)
{
    return SetSocketFlag(m_fd, IPPROTO_TCP, TCP_NODELAY, on, m_noDelay, "TCP_NODELAY");
}

ViStatus Vxi11Transport::SetKeepAlive(bool on)
{
    return SetSocketFlag(m_fd, SOL_SOCKET, SO_KEEPALIVE, on, m_keepAlive, "SO_KEEPALIVE");
}

ViStatus Vxi11Transport::Unlock()
{
    Device_Link link = m_link;
    return CallForError(device_unlock, reinterpret_cast<void*>(xdr_Device_Link), &link, 2000);
}

}  // namespace visa
