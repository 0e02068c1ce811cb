/*
 * Serves SCPI messages on a raw TCP socket. The bytes of a connection are logged, cut into
 * messages by a framer and handed to the instrument logic; a reply is then shaped, held until it
 * is due and sent through the scripted faults, which may end the connection.
 */
#include "tests/instrument/tcpinstrument.h"

#include <sys/socket.h>

#include <thread>

#include "tests/instrument/messageframer.h"

namespace tdcsim {

TcpInstrument::TcpInstrument(std::string identity, uint16_t port)
    : m_logic(std::move(identity)), m_server([this](int fd) { Serve(fd); }, port)
{
}

TcpInstrument::~TcpInstrument() = default;

std::string TcpInstrument::ResourceName() const
{
    return "TCPIP0::127.0.0.1::" + std::to_string(Port()) + "::SOCKET";
}

void TcpInstrument::QueueFault(Fault fault) { m_faults.Queue(std::move(fault)); }

void TcpInstrument::SetTerminator(char terminator) { m_terminator = terminator; }

std::string TcpInstrument::ReceivedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_receivedBytes;
}

void TcpInstrument::Serve(int fd)
{
    MessageFramer framer(m_terminator);
    char buffer[65536];
    bool closeNow = false;
    while (!closeNow) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        {
            // Logged before framing, so ReceivedBytes also shows a message whose terminator has
            // not come.
            std::lock_guard lock(m_mutex);
            m_receivedBytes.append(buffer, static_cast<size_t>(n));
        }
        framer.SetTerminator(m_terminator);
        framer.Append(buffer, static_cast<size_t>(n));
        while (auto message = framer.Next()) {
            // Read once per message, so that the logic, the shape and the rest of the reply agree
            // even if SetTerminator is called meanwhile.
            const char terminator = m_terminator.load();
            if (auto reply = m_logic.Handle(*message, terminator)) {
                    ReplyShape shape = m_replyFaults.Shape(*message, *reply, terminator);
                std::this_thread::sleep_until(shape.sendAt);
                const auto send = [fd](const char* data, size_t size) { SendAll(fd, data, size); };
                closeNow = !m_faults.Deliver(shape.bytes + shape.extra, send);
                if (!closeNow) closeNow = !SendRest(fd, true, shape, terminator);
                m_replyFaults.Sent();
                // Messages already framed behind this one stay unanswered, as the connection is to
                // close.
                if (closeNow) break;
            }
        }
    }
}

}  // namespace tdcsim
