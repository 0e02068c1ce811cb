// The RPC client's deadline against peers that never stop sending: one floods empty fragments of a
// reply that never ends, one floods replies that answer another call. The failing call ends by its
// deadline while the peer still floods (the peer's own record says its flood ended when it heard
// the next call, not by its own limit), and the next call gets its own reply.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/visa/rpcclient.h"
#include "platform/visa/vxi11.h"
#include "tests/instrument/loopbackserver.h"
#include "tests/instrument/unhurried.h"

namespace {

using visa::RpcClient;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kTimeoutMs = 300;
// What a loaded machine may add to a call that ends at its deadline (with every core busy, near
// 300 ms has been seen); a call that reads on while the peer floods lasts until the flood's own
// limit.
constexpr milliseconds kLoadMargin{500};
constexpr auto kFloodLimit = std::chrono::seconds(5);
enum class Flood { EmptyFragments, StaleReplies };

struct FloodRow {
    const char* name;
    Flood flood;
    // Both ends' socket buffers: large enough that the flood stays ahead of the client (which
    // then never finds the line empty), small enough that what the flood leaves in flight costs
    // the next call little.
    int socketBuffer;
};

void PrintTo(const FloodRow& row, std::ostream* os) { *os << row.name; }

const FloodRow kRows[] = {
    {"EmptyFragments", Flood::EmptyFragments, 64 * 1024},
    {"StaleReplies", Flood::StaleReplies, 1024 * 1024},
};

std::string Word(uint32_t word)
{
    word = htonl(word);
    return std::string(reinterpret_cast<const char*>(&word), 4);
}

// An accepted device_readstb reply to the call `xid` (the xid as it came, in network order)
// carrying the status byte `stb`, without its record mark.
std::string ReadStbReply(const std::string& xid, uint32_t stb)
{
    std::string reply = xid;
    for (uint32_t word : {1u /* REPLY */, 0u /* accepted */, 0u, 0u /* null verifier */, 0u /* SUCCESS */})
        reply += Word(word);
    return reply + Word(0) + Word(stb);
}

std::string LastFragment(const std::string& body)
{
    return Word(0x80000000u | static_cast<uint32_t>(body.size())) + body;
}

// Answers device_readstb calls with the call's number as the status byte. Its answer to the first
// call comes only after a flood that goes on until the next call arrives (or its limit).
class FloodingPeer {
public:
    explicit FloodingPeer(const FloodRow& row) : m_flood(row.flood), m_socketBuffer(row.socketBuffer) {}
    uint16_t Port() const { return m_server.Port(); }
    bool FloodEndedByNextCall() const { return m_endedByNextCall; }

private:
    static bool ReadCall(int fd, std::string& xid)
    {
        uint32_t mark = 0;
        if (!tdcsim::ReceiveAll(fd, &mark, 4)) return false;
        std::string call(ntohl(mark) & 0x7FFFFFFFu, '\0');
        if (call.size() < 4 || !tdcsim::ReceiveAll(fd, call.data(), call.size())) return false;
        xid = call.substr(0, 4);
        return true;
    }
    // Sends `chunk` again and again until the peer sends (true) or the limit passes; a chunk begun
    // is always sent whole, so that the stream stays whole records and fragments.
    static bool FloodUntilHeard(int fd, const std::string& chunk)
    {
        const auto giveUpAt = Clock::now() + kFloodLimit;
        size_t at = 0;
        for (;;) {
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 100) < 0) continue;
            const bool heard = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (heard || Clock::now() >= giveUpAt) {
                if (at > 0) tdcsim::SendAll(fd, chunk.data() + at, chunk.size() - at);
                return heard;
            }
            if (!(p.revents & POLLOUT)) continue;
            ssize_t n = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) at = (at + static_cast<size_t>(n)) % chunk.size();
        }
    }
    void Serve(int fd)
    {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_socketBuffer, sizeof m_socketBuffer);
        std::string xid;
        if (!ReadCall(fd, xid)) return;
        uint32_t id = 0;
        std::memcpy(&id, xid.data(), 4);
        const std::string unit = m_flood == Flood::EmptyFragments ? Word(0)  // an empty fragment, not the last
                                                                 : LastFragment(ReadStbReply(Word(~ntohl(id)), 0xEE));
        std::string chunk;
        for (int i = 0; i < 256; ++i) chunk += unit;
        m_endedByNextCall = FloodUntilHeard(fd, chunk);
        // The first call's own reply, late: it ends the record the empty fragments began.
        const std::string late = LastFragment(ReadStbReply(xid, 1));
        tdcsim::SendAll(fd, late.data(), late.size());
        for (uint32_t n = 2; ReadCall(fd, xid); ++n) {
            const std::string reply = LastFragment(ReadStbReply(xid, n));
            tdcsim::SendAll(fd, reply.data(), reply.size());
        }
    }

    Flood m_flood;
    int m_socketBuffer;
    std::atomic<bool> m_endedByNextCall{false};
    tdcsim::LoopbackServer m_server{[this](int fd) { Serve(fd); }};  // last: its threads stop first
};

int ConnectTo(uint16_t port, int socketBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socketBuffer, sizeof socketBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return -1;
}

class RpcDeadline : public ::testing::TestWithParam<FloodRow> {
protected:
    // One device_readstb call under `timeoutMs`: its outcome, the status byte it brought and how
    // long it took.
    RpcClient::Outcome ReadStb(RpcClient& client, int timeoutMs, int* pStb, Clock::duration* pTook, std::string& why)
    {
        Device_GenericParms parms{};
        Device_ReadStbResp resp{};
        const auto start = Clock::now();
        const auto outcome = client.Call(device_readstb, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), &parms,
                                         reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), &resp, timeoutMs, why);
        *pTook = Clock::now() - start;
        *pStb = resp.stb;
        return outcome;
    }
};

TEST_P(RpcDeadline, TheFailingCallEndsByItsDeadlineAndTheNextGetsItsOwnReply)
{
    FloodingPeer peer(GetParam());
    const int fd = ConnectTo(peer.Port(), GetParam().socketBuffer);
    ASSERT_GE(fd, 0);
    RpcClient client(fd, DEVICE_CORE, DEVICE_CORE_VERSION);
    int stb = 0;
    Clock::duration took{};
    std::string why;
    EXPECT_EQ(ReadStb(client, kTimeoutMs, &stb, &took, why), RpcClient::Outcome::TimedOut) << why;
    EXPECT_LT(took, milliseconds(kTimeoutMs) + kLoadMargin);
    const auto failingMs = std::chrono::duration_cast<milliseconds>(took).count();

    // What the flood left in flight goes before the next reply, which a busy machine may take
    // longer than a time-out to read through: the next call is not about its time-out, and the
    // bound below still tells a call that reads on to the flood's end.
    EXPECT_EQ(ReadStb(client, tdcsim::kUnhurriedMs, &stb, &took, why), RpcClient::Outcome::Done) << why;
    EXPECT_EQ(stb, 2);
    EXPECT_LT(took, milliseconds(2 * kTimeoutMs) + kLoadMargin);
    EXPECT_TRUE(peer.FloodEndedByNextCall());
    const auto nextMs = std::chrono::duration_cast<milliseconds>(took).count();
    RecordProperty("failing_call_ms", std::to_string(failingMs));
    RecordProperty("next_call_ms", std::to_string(nextMs));
    std::printf("%s: failing call %lld ms, next call %lld ms (time-out %d ms)\n", GetParam().name,
                static_cast<long long>(failingMs), static_cast<long long>(nextMs), kTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(, RpcDeadline, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FloodRow>& info) { return std::string(info.param.name); });

}  // namespace
