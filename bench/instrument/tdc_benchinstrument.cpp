// The simulated instrument of the benchmarks that measure a user's process: a program of its own,
// so that the measured program links only what a user's does, spends no processor time serving, and
// never makes the replies in its own heap. Each argument scripts one reply, "QUERY=KIND:SIZE", KIND
// being "block" (a definite-length block of SIZE payload bytes) or "numbers" (SIZE bytes of
// comma-separated numbers, no block header); a number after the query ("DATA? 37") lengthens that
// reply by as many bytes, so that a client can ask for a sequence of lengths. Each reply is made
// afresh for its query, as an instrument makes it. It prints "PORTS <raw socket> <VXI-11>" and
// serves both until its standard input closes.
#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "bench/benchreplies.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

bool ParseSize(std::string_view text, size_t& size)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size();
}

// The reply of one query: SIZE bytes of its kind and as many more as the query's argument says.
std::string MakeReply(std::string_view kind, size_t size, const std::string& argument)
{
    size_t more = 0;
    if (!argument.empty() && ParseSize(argument, more)) size += more;
    return kind == "block" ? benchreplies::Block(size) : benchreplies::Numbers(size);
}

}  // namespace

int main(int argc, char** argv)
{
    // A reply of megabytes is copied a few times on its way out. Left to itself the C library makes
    // those copies in an arena per connection and gives their pages back once the reply is sent, so
    // that the next reply faults every page in again on one connection and not on another: it then
    // came later than the pause a client waits after its write, on one side of a ratio only, and
    // that side's read met the reply still being made. One heap that keeps its pages answers every
    // connection in the same time.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    tdcsim::TcpInstrument tcp;
    tdcsim::Vxi11Instrument vxi11;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const size_t equals = arg.find('=');
        const size_t colon = arg.find(':', equals == std::string_view::npos ? 0 : equals);
        size_t size = 0;
        const std::string_view kind =
            colon == std::string_view::npos ? std::string_view() : arg.substr(equals + 1, colon - equals - 1);
        if (equals == std::string_view::npos || (kind != "block" && kind != "numbers") ||
            !ParseSize(arg.substr(colon + 1), size)) {
            std::fprintf(stderr, "tdc_benchinstrument: not QUERY=block:SIZE or QUERY=numbers:SIZE: %s\n", argv[i]);
            return 2;
        }
        const std::string query(arg.substr(0, equals));
        // A reply asked for again is a copy of the last one, as a scripted reply would be.
        auto make = [kind = std::string(kind), size, last = std::pair<std::string, std::string>()](
                        const std::string& argument) mutable {
            if (last.second.empty() || last.first != argument) last = {argument, MakeReply(kind, size, argument)};
            return last.second;
        };
        tcp.Logic().ScriptReplyMaker(query, make);
        vxi11.Logic().ScriptReplyMaker(query, make);
    }
    std::printf("PORTS %u %u\n", static_cast<unsigned>(tcp.Port()), static_cast<unsigned>(vxi11.Port()));
    std::fflush(stdout);
    for (char byte = 0; ::read(STDIN_FILENO, &byte, 1) > 0;) {
    }
    return 0;
}
