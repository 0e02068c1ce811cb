// VXI-11 instruments answer over the network: whatever their RPC replies hold (errors, reasons,
// more or fewer bytes than asked, results that do not decode, a connection closed instead of a
// reply), the transport's open, read, write, clear, status byte, trigger and lock must end with a
// status, never read or write past the caller's buffer, and never hang beyond their time-out.
//
// Input: byte 0 the number of client operations (1 to 8), then one byte per operation, then the
// script of the instrument's replies, one directive per call (see Reply below). A scripted
// instrument on a loopback port answers the portmapper with itself and the core channel from the
// script; when the script runs out it answers every call with success.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/visa/vxi11.h"
#include "platform/visa/vxi11transport.h"

namespace {

// The instrument's replies, shared with its connection threads.
class Script {
public:
    void Set(const uint8_t* data, size_t size)
    {
        std::lock_guard lock(m_mutex);
        m_bytes.assign(data, data + size);
        m_pos = 0;
    }
    // The next byte; false when the script has run out.
    bool Next(uint8_t& byte)
    {
        std::lock_guard lock(m_mutex);
        if (m_pos >= m_bytes.size()) return false;
        byte = m_bytes[m_pos++];
        return true;
    }
    std::string Take(size_t count)
    {
        std::lock_guard lock(m_mutex);
        count = std::min(count, m_bytes.size() - m_pos);
        std::string bytes(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                          m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + count));
        m_pos += count;
        return bytes;
    }

private:
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

Script g_script;
uint16_t g_port = 0;

// The instrument's connections of the current run; each run ends them all, so that nothing the
// instrument holds outlives the run (and none of it reads as a leak).
std::mutex g_connectionsMutex;
std::vector<std::thread> g_connections;
std::vector<int> g_connectionFds;

void EndConnections()
{
    std::vector<std::thread> threads;
    std::vector<int> fds;
    {
        std::lock_guard lock(g_connectionsMutex);
        threads.swap(g_connections);
        fds.swap(g_connectionFds);
    }
    for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& t : threads) t.join();
    for (int fd : fds) ::close(fd);
}

int ReadSocket(void* handle, void* buffer, int length)
{
    const int fd = *static_cast<int*>(handle);
    pollfd p{fd, POLLIN, 0};
    // A client that goes quiet for this long has been left by its iteration.
    if (::poll(&p, 1, 2000) <= 0) return -1;
    const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(length), 0);
    return n > 0 ? static_cast<int>(n) : -1;
}

int WriteSocket(void* handle, void* buffer, int length)
{
    const ssize_t n = ::send(*static_cast<int*>(handle), buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    return n == length ? length : -1;
}

// Raw result bytes after a well-formed reply header: a result that may not decode.
std::string g_rawResult;
bool_t XdrRawResult(XDR* x, void*)
{
    return XDR_PUTBYTES(x, g_rawResult.data(), static_cast<u_int>(g_rawResult.size()));
}
bool_t XdrNothing(XDR*, void*) { return TRUE; }

// Errors a reply carries: none most often, then the VXI-11 codes the transport maps.
const long kErrors[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 4, 5, 11, 15, 17, 23};

// Sends the reply to one call; false when the connection is to close instead.
bool Reply(XDR& out, uint32_t xid, u_long prog, u_long proc, XDR& in)
{
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = SUCCESS;
    auto send = [&](xdrproc_t proc, void* result) {
        reply.acpted_rply.ar_results.where = static_cast<caddr_t>(result);
        reply.acpted_rply.ar_results.proc = proc;
        return xdr_replymsg(&out, &reply) && xdrrec_endofrecord(&out, TRUE);
    };
    if (prog == PMAPPROG) {
        u_long port = g_port;
        return send(reinterpret_cast<xdrproc_t>(xdr_u_long), &port);
    }
    uint8_t directive = 0;
    const bool scripted = g_script.Next(directive);
    const long error = scripted ? kErrors[directive >> 4] : 0;
    if (scripted) {
        switch (directive & 0x0F) {
        case 15:
            g_rawResult = g_script.Take(directive >> 2);
            return send(reinterpret_cast<xdrproc_t>(XdrRawResult), nullptr);
        case 14:
            reply.acpted_rply.ar_stat = (directive & 0x10) ? GARBAGE_ARGS : PROC_UNAVAIL;
            return send(reinterpret_cast<xdrproc_t>(XdrNothing), nullptr);
        case 13: return false;
        default: break;
        }
    }
    uint8_t extra = 0;
    const bool more = scripted && g_script.Next(extra);
    switch (proc) {
    case create_link: {
        Create_LinkResp resp{error, more ? extra : 1, 0, more ? u_long{extra} * 16u : 1024u};
        return send(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &resp);
    }
    case device_write: {
        Device_WriteParms args{};
        const bool decoded = xdr_Device_WriteParms(&in, &args);
        Device_WriteResp resp{error, more ? extra * 7u : (decoded ? args.data.data_len : 0u)};
        if (decoded) xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), reinterpret_cast<char*>(&args));
        return send(reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &resp);
    }
    case device_read: {
        std::string data = more ? g_script.Take(extra >> 3) : std::string();
        Device_ReadResp resp{};
        resp.error = error;
        resp.reason = more ? (extra & 7) : 4;
        resp.data.data_len = static_cast<u_int>(data.size());
        resp.data.data_val = data.data();
        return send(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &resp);
    }
    case device_readstb: {
        Device_ReadStbResp resp{error, extra};
        return send(reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), &resp);
    }
    default: {
        Device_Error resp{error};
        return send(reinterpret_cast<xdrproc_t>(xdr_Device_Error), &resp);
    }
    }
}

void Serve(int fd)
{
    XDR in, out;
    xdrrec_create(&in, 0, 0, reinterpret_cast<char*>(&fd), ReadSocket, WriteSocket);
    xdrrec_create(&out, 0, 0, reinterpret_cast<char*>(&fd), ReadSocket, WriteSocket);
    in.x_op = XDR_DECODE;
    out.x_op = XDR_ENCODE;
    for (;;) {
        char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
        rpc_msg call{};
        call.rm_call.cb_cred.oa_base = cred;
        call.rm_call.cb_verf.oa_base = verf;
        if (!xdrrec_skiprecord(&in) || !xdr_callmsg(&in, &call) || call.rm_direction != CALL) break;
        if (!Reply(out, call.rm_xid, call.rm_call.cb_prog, call.rm_call.cb_proc, in)) break;
    }
    xdr_destroy(&in);
    xdr_destroy(&out);
    // The client sees the connection end at once; the descriptor is closed with the run.
    ::shutdown(fd, SHUT_RDWR);
}

void StartInstrument()
{
    const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 16) != 0 || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    g_port = ntohs(address.sin_port);
    std::thread([listenFd] {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(g_connectionsMutex);
            g_connectionFds.push_back(fd);
            g_connections.emplace_back(Serve, fd);
        }
    }).detach();
    visa::Vxi11Transport::SetPortmapperPortForTesting(g_port);
}

constexpr uint32_t kOpenTimeoutMs = 500;
constexpr uint32_t kTimeoutMs = 50;

void Operate(visa::Vxi11Transport& t, uint8_t op)
{
    const size_t n = (op >> 3) & 0x0F;
    switch (op & 7) {
    case 0: {
        const std::string text(n * 13, 'w');
        size_t written = 0;
        t.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), (op & 0x80) != 0, written,
                visa::DeadlineAfterMs(kTimeoutMs));
        if (written > text.size()) std::abort();
        break;
    }
    case 1:
    case 6: {
        // The buffer has guards on both sides.
        const size_t max = (op & 7) == 1 ? 1 + n * 41 : 5000;
        std::vector<uint8_t> buffer(max + 16, 0xA5);
        size_t count = 0;
        visa::ReadEnd end;
        end.termCharEnabled = (op & 0x80) != 0;
        t.Read(buffer.data() + 8, max, count, visa::DeadlineAfterMs(kTimeoutMs), end);
        if (count > max) std::abort();
        for (size_t i = 0; i < 8; ++i)
            if (buffer[i] != 0xA5 || buffer[max + 8 + i] != 0xA5) std::abort();
        break;
    }
    case 2: t.Clear(kTimeoutMs); break;
    case 3: {
        uint16_t stb = 0;
        t.ReadStatusByte(stb, kTimeoutMs);
        break;
    }
    case 4: t.AssertTrigger(kTimeoutMs); break;
    default:
        if (!visa::VisaFailed(t.Lock(kTimeoutMs, kTimeoutMs))) t.Unlock();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (StartInstrument(), true);
    (void)started;
    if (size < 1) return 0;
    const size_t ops = std::min<size_t>(data[0] % 8 + 1, size - 1);
    g_script.Set(data + 1 + ops, size - 1 - ops);
    visa::ViStatus status = 0;
    std::string why;
    auto t = visa::Vxi11Transport::Open("127.0.0.1", "inst0", kOpenTimeoutMs, status, why);
    if (!t) {
        EndConnections();
        if (why.empty()) std::abort();
        return 0;
    }
    for (size_t i = 0; i < ops; ++i) Operate(*t, data[1 + i]);
    t->Close();
    t.reset();
    EndConnections();
    return 0;
}
