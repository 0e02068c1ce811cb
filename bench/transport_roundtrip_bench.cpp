// One query round trip ("*OPC?" and its reply) against the simulated instrument through each
// transport, beside a bare request/reply on a plain loopback socket in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/visa/serialtransport.h"
#include "platform/visa/sockettransport.h"
#include "platform/visa/vxi11transport.h"
#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

// The timed loop shared by the transport benchmarks; the caller opens the transport and supplies a
// query with its terminator. The end argument tells the read how the reply finishes, and it must
// suit what the instrument sends, or the read may run to its deadline.
void RoundTrip(benchmark::State& state, visa::Transport& t, const std::string& query, visa::ReadEnd end)
{
    uint8_t reply[256];
    for (auto _ : state) {
        size_t written = 0, count = 0;
        t.Write(reinterpret_cast<const uint8_t*>(query.data()), query.size(), true, written,
                visa::DeadlineAfterMs(2000));
        // Write and read each get a new deadline of 2000 ms, computed just before the call, so
        // time spent in earlier iterations is not charged to later ones.
        if (visa::VisaFailed(t.Read(reply, sizeof reply, count, visa::DeadlineAfterMs(2000), end))) {
            state.SkipWithError(t.LastError().c_str());
            return;
        }
        benchmark::DoNotOptimize(count);
    }
}

void BM_BareSocket(benchmark::State& state)
{
    // Declared before the socket is opened, so the instrument is still there while the loop runs
    // and is destroyed last.
    tdcsim::TcpInstrument instrument;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(instrument.Port());
    // Turns off the delay TCP may apply to small segments, so the six-byte command goes out at
    // once and the baseline does not measure that wait.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    char reply[256];
    for (auto _ : state) {
        ::send(fd, "*OPC?\n", 6, 0);
        size_t got = 0;
        // TCP may deliver the reply in pieces, so reading goes on until the last byte is a
        // newline. If "1" arrives before "\n", got goes from 1 to 2 and the loop ends. The test
        // for got == 0 comes first because there is no last byte to look at yet.
        while (got == 0 || reply[got - 1] != '\n') {
            ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(got);
    }
    ::close(fd);
}
// Wall-clock time is used because the thread spends much of a round trip waiting, which CPU time
// would leave out.
BENCHMARK(BM_BareSocket)->UseRealTime();

void BM_SocketTransport(benchmark::State& state)
{
    tdcsim::TcpInstrument instrument;
    visa::ViStatus status;
    std::string why;
    auto t = visa::SocketTransport::Connect("127.0.0.1", instrument.Port(), 2000, status, why);
    if (!t) return state.SkipWithError(why.c_str());
    RoundTrip(state, *t, "*OPC?\n", visa::ReadEnd{});
}
BENCHMARK(BM_SocketTransport)->UseRealTime();

void BM_Vxi11Transport(benchmark::State& state)
{
    tdcsim::Vxi11Instrument instrument;
    // A process-wide setting that has to be in place before Open, which otherwise would not look
    // for the portmapper at this instrument's port.
    visa::Vxi11Transport::SetPortmapperPortForTesting(instrument.Port());
    visa::ViStatus status;
    std::string why;
    auto t = visa::Vxi11Transport::Open("127.0.0.1", "inst0", 2000, status, why);
    if (!t) return state.SkipWithError(why.c_str());
    RoundTrip(state, *t, "*OPC?\n", visa::ReadEnd{});
    // The transport is closed while the port setting still names its instrument; only then is the
    // setting put back to 0.
    t.reset();
    visa::Vxi11Transport::SetPortmapperPortForTesting(0);
}
BENCHMARK(BM_Vxi11Transport)->UseRealTime();

void BM_SerialTransportOverPty(benchmark::State& state)
{
    tdcsim::PtyInstrument instrument;
    visa::ViStatus status;
    std::string why;
    auto t = visa::SerialTransport::Open(instrument.SlavePath(), status, why);
    if (!t) return state.SkipWithError(why.c_str());
    // On this line both the query and the reply end in a carriage return, not the newline used by
    // the network transports.
    RoundTrip(state, *t, "*OPC?\r", visa::ReadEnd{'\r', false});
}
BENCHMARK(BM_SerialTransportOverPty)->UseRealTime();

}  // namespace
