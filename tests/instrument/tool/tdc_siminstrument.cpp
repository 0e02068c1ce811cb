// The simulated power supply as a program, for clients outside the test process: it serves a raw
// socket, VXI-11 (registered with the system portmapper) and a serial line (a pseudo-terminal),
// prints the socket's and VXI-11's resource names, the port of its own portmapper and the serial
// resource name, and runs until its standard input closes or, with --until-signal, until SIGTERM or
// SIGINT. With --received it then prints each message that its instruments received, one
// "RECEIVED <message>" line each.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/instrument/ptyinstrument.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/instrument/tool/portholder.h"
#include "tests/instrument/vxi11instrument.h"

namespace {

// A model of the driver's table, so that an ID query passes on either transport.
constexpr const char* kDefaultModel = "TVN40-15";

constexpr const char* kUsage =
    "Usage: tdc_siminstrument [options]\n"
    "Serves a simulated TavrolenDC power supply on the loopback interface: as a raw socket\n"
    "instrument and as a VXI-11 instrument registered with the system's rpcbind; and on a\n"
    "pseudo-terminal as a serial instrument, whose messages end with a carriage return. Prints one\n"
    "line per resource name (\"SOCKET <name>\", \"VXI11 <name>\"), then the port of its own\n"
    "portmapper (\"PORTMAPPER <n>\"), then the serial resource name (\"SERIAL <name>\"), and serves\n"
    "until its standard input closes.\n"
    "\n"
    "Options:\n"
    "  --port <n>        raw socket port (default: a free port)\n"
    "  --vxi11-port <n>  VXI-11 core channel port (default: a free port)\n"
    "  --model <name>    model in the *IDN? reply of both instruments (default: TVN40-15)\n"
    "  --until-signal    ignore standard input; serve until SIGTERM or SIGINT\n"
    "  --received        on exit, print each message its instruments received\n"
    "  -h, --help        print this text\n";

struct Options {
    uint16_t port = 0;
    uint16_t vxi11Port = 0;
    std::string model = kDefaultModel;
    bool untilSignal = false;
    bool printReceived = false;
};

bool ParsePort(std::string_view text, uint16_t& port)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Exit status 2 and the usage for anything it does not know.
[[noreturn]] void Refuse(const std::string& why)
{
    std::fprintf(stderr, "tdc_siminstrument: %s\n%s", why.c_str(), kUsage);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) Refuse(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--port" || arg == "--vxi11-port") {
            const std::string_view text = value();
            if (!ParsePort(text, arg == "--port" ? options.port : options.vxi11Port))
                Refuse("not a port number: " + std::string(text));
        } else if (arg == "--model") {
            options.model = value();
            // The model is one field of the identification reply.
            if (options.model.empty() || options.model.find_first_of(",\r\n") != std::string::npos)
                Refuse("not a model name: " + options.model);
        } else if (arg == "--until-signal") {
            options.untilSignal = true;
        } else if (arg == "--received") {
            options.printReceived = true;
        } else {
            Refuse("unknown option " + std::string(arg));
        }
    }
    return options;
}

// Why the VXI-11 side is not registered: nobody answers on the portmapper's port, or another
// process holds the registration (named when this user can see it).
std::string WhyUnregistered()
{
    const uint16_t port = tdcsim::Vxi11Instrument::RegisteredPort();
    if (port == 0) return "unregistered: no rpcbind answers on 127.0.0.1 port 111, or it refused the registration";
    const auto holder = tdcsim::FindPortHolder(port);
    if (!holder) return "unregistered: the registration is held by another process, on port " + std::to_string(port);
    return "unregistered: the registration is held by process " + std::to_string(holder->pid) + " (" + holder->command +
           "), on port " + std::to_string(port);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    // Blocked before any thread starts, so that every thread leaves them to the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        tdcsim::TcpInstrument socketInstrument("Tavrolen Instruments," + options.model + ",SIM0001,1.00", options.port);
        tdcsim::Vxi11Instrument vxiInstrument("Tavrolen Instruments," + options.model + ",SIM0002,1.00",
                                              options.vxi11Port);
        const bool registered = vxiInstrument.RegisterWithRpcbind();
        std::printf("SOCKET %s\n", socketInstrument.ResourceName().c_str());
        std::printf("VXI11 %s\n", registered ? vxiInstrument.ResourceName().c_str() : WhyUnregistered().c_str());
        // Its own portmapper answers for the core channel whoever holds the system registration.
        std::printf("PORTMAPPER %u\n", static_cast<unsigned>(vxiInstrument.Port()));
        // A machine without pseudo-terminals still serves the network instruments.
        std::optional<tdcsim::PtyInstrument> serialInstrument;
        try {
            serialInstrument.emplace("Tavrolen Instruments," + options.model + ",SIM0003,1.00");
            std::printf("SERIAL %s\n", serialInstrument->ResourceName().c_str());
        } catch (const std::exception& e) {
            std::printf("SERIAL unavailable: %s\n", e.what());
        }
        std::fflush(stdout);
        if (!options.untilSignal) {
            // The end of standard input stops the program as a signal does.
            std::thread([] {
                char buffer[256];
                while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
                }
                ::kill(::getpid(), SIGTERM);
            }).detach();
        }
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (options.printReceived) {
            std::vector<tdcsim::InstrumentLogic*> instruments{&socketInstrument.Logic(), &vxiInstrument.Logic()};
            if (serialInstrument) instruments.push_back(&serialInstrument->Logic());
            for (tdcsim::InstrumentLogic* instrument : instruments)
                for (const std::string& message : instrument->Received())
                    std::printf("RECEIVED %s\n", message.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tdc_siminstrument: %s\n", e.what());
        return 1;
    }
    return 0;
}
