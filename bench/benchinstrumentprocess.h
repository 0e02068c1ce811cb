#pragma once
// The simulated instrument in a process of its own: the program's processor time is then the
// client's alone, and the instrument's heap (a fresh reply of megabytes for every query) is not the
// client's. It forks, so it is made before the program starts any thread. The child serves the
// scripted replies on a raw socket and over VXI-11 until the program lets it go or ends.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

namespace benchinstrument {

// Query header and its reply, without the terminator.
using Replies = std::vector<std::pair<std::string, std::string>>;

class InstrumentProcess {
public:
    explicit InstrumentProcess(const Replies& replies)
    {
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
            ::close(ports[0]);
            ::close(hold[1]);
            Serve(replies, ports[1], hold[0]);
        }
        ::close(ports[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        uint16_t got[2] = {};
        ok = m_child > 0 && ::read(ports[0], got, sizeof got) == static_cast<ssize_t>(sizeof got);
        ::close(ports[0]);
        tcpPort = got[0];
        vxi11Port = got[1];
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
    // The child: serves until the parent's end of `hold` closes, then leaves without unwinding.
    [[noreturn]] static void Serve(const Replies& replies, int portsOut, int hold)
    {
        tdcsim::TcpInstrument tcp;
        tdcsim::Vxi11Instrument vxi11;
        for (const auto& [query, reply] : replies) {
            tcp.Logic().ScriptReply(query, reply);
            vxi11.Logic().ScriptReply(query, reply);
        }
        const uint16_t ports[2] = {tcp.Port(), vxi11.Port()};
        const bool told = ::write(portsOut, ports, sizeof ports) == static_cast<ssize_t>(sizeof ports);
        ::close(portsOut);
        for (char byte = 0; told;) {
            const ssize_t n = ::read(hold, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        ::_exit(0);
    }

    pid_t m_child = -1;
    int m_hold = -1;
};

}  // namespace benchinstrument
