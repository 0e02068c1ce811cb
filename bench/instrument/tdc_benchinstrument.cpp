// The simulated instrument of the benchmarks that measure a user's process: a program of its own,
// so that the measured program links only what a user's does, spends no processor time serving, and
// never makes the replies in its own heap. Each argument scripts one reply, "QUERY=KIND:SIZE", KIND
// being "block" (a definite-length block of SIZE payload bytes) or "numbers" (SIZE bytes of
// comma-separated numbers, no block header). It prints "PORTS <raw socket> <VXI-11>" and serves both
// until its standard input closes.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/benchreplies.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

bool MakeReply(std::string_view kind, std::string_view sizeText, std::string& reply)
{
    size_t size = 0;
    const auto [end, error] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (error != std::errc() || end != sizeText.data() + sizeText.size()) return false;
    if (kind == "block") reply = benchreplies::Block(size);
    else if (kind == "numbers") reply = benchreplies::Numbers(size);
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    tdcsim::TcpInstrument tcp;
    tdcsim::Vxi11Instrument vxi11;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const size_t equals = arg.find('=');
        const size_t colon = arg.find(':', equals == std::string_view::npos ? 0 : equals);
        std::string reply;
        if (equals == std::string_view::npos || colon == std::string_view::npos ||
            !MakeReply(arg.substr(equals + 1, colon - equals - 1), arg.substr(colon + 1), reply)) {
            std::fprintf(stderr, "tdc_benchinstrument: not QUERY=block:SIZE or QUERY=numbers:SIZE: %s\n", argv[i]);
            return 2;
        }
        const std::string query(arg.substr(0, equals));
        tcp.Logic().ScriptReply(query, reply);
        vxi11.Logic().ScriptReply(query, std::move(reply));
    }
    std::printf("PORTS %u %u\n", static_cast<unsigned>(tcp.Port()), static_cast<unsigned>(vxi11.Port()));
    std::fflush(stdout);
    for (char byte = 0; ::read(STDIN_FILENO, &byte, 1) > 0;) {
    }
    return 0;
}
