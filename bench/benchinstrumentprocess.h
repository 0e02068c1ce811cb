#pragma once
// The simulated instrument in a process of its own (bench/instrument/tdc_benchinstrument): the
// program's processor time is then the client's alone, the instrument's heap (its replies, a fresh
// one of megabytes for every query) is not the client's, and the client links nothing of the
// instrument. It forks, so it is made before the program starts any thread. The instrument serves
// the scripted replies on a raw socket and over VXI-11 until the program lets it go or ends.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace benchinstrument {

// Query header and the reply's description for the instrument program ("block:4194304").
using Replies = std::vector<std::pair<std::string, std::string>>;

class InstrumentProcess {
public:
    explicit InstrumentProcess(const Replies& replies)
    {
        std::vector<std::string> args{TDC_BENCH_INSTRUMENT};
        for (const auto& [query, reply] : replies) args.push_back(query + "=" + reply);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int ports[2];
        int hold[2];
        if (::pipe(ports) != 0) return;
        if (::pipe(hold) != 0) {
            ::close(ports[0]);
            ::close(ports[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::dup2(hold[0], STDIN_FILENO);
            ::dup2(ports[1], STDOUT_FILENO);
            for (int fd : {ports[0], ports[1], hold[0], hold[1]}) ::close(fd);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ports[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        FILE* told = ::fdopen(ports[0], "r");
        unsigned tcp = 0, vxi11 = 0;
        ok = m_child > 0 && told != nullptr && std::fscanf(told, "PORTS %u %u", &tcp, &vxi11) == 2;
        if (told != nullptr) std::fclose(told);
        else ::close(ports[0]);
        tcpPort = static_cast<uint16_t>(tcp);
        vxi11Port = static_cast<uint16_t>(vxi11);
    }
    ~InstrumentProcess()
    {
        if (m_hold >= 0) ::close(m_hold);
        if (m_child > 0) ::waitpid(m_child, nullptr, 0);
    }
    InstrumentProcess(const InstrumentProcess&) = delete;
    InstrumentProcess& operator=(const InstrumentProcess&) = delete;

    std::string SocketResource() const { return "TCPIP0::127.0.0.1::" + std::to_string(tcpPort) + "::SOCKET"; }
    // The VXI-11 device, once the portmapper look-up points at vxi11Port.
    std::string Vxi11Resource() const { return "TCPIP0::127.0.0.1::inst0::INSTR"; }

    bool ok = false;
    uint16_t tcpPort = 0;
    uint16_t vxi11Port = 0;

private:
    pid_t m_child = -1;
    int m_hold = -1;
};

}  // namespace benchinstrument
