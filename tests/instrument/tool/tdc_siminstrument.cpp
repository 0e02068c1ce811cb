// The simulated power supply as a program, for clients outside the test process: it serves a raw
// socket and VXI-11, prints both resource names, the port of its own portmapper and whether the
// system portmapper took its registration ("RPCBIND registered" or "RPCBIND unregistered": a
// live instrument elsewhere keeps its own), and runs until its standard input closes. With --received it then prints each message that the socket
// instrument received, one "RECEIVED <message>" line each.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/vxi11instrument.h"

int main(int argc, char** argv)
{
    const bool printReceived = argc > 1 && std::string_view(argv[1]) == "--received";
    tdcsim::TcpInstrument socketInstrument("Tavrolen Instruments,TVN40-15,SIM0001,1.00");
    tdcsim::Vxi11Instrument vxiInstrument("Tavrolen Instruments,BKF30-5,SIM0002,1.00");
    bool registered = vxiInstrument.RegisterWithRpcbind();
    std::printf("SOCKET %s\n", socketInstrument.ResourceName().c_str());
    std::printf("VXI11 %s\n", vxiInstrument.ResourceName().c_str());
    std::printf("PORTMAPPER %u\n", static_cast<unsigned>(vxiInstrument.Port()));
    std::printf("RPCBIND %s\n", registered ? "registered" : "unregistered");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    if (printReceived)
        for (const std::string& message : socketInstrument.Logic().Received()) std::printf("RECEIVED %s\n", message.c_str());
    return 0;
}
