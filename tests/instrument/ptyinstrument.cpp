#include "tests/instrument/ptyinstrument.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/instrument/messageframer.h"

namespace tdcsim {

PtyInstrument::PtyInstrument(std::string identity, char terminator)
    : m_logic(std::move(identity)), m_terminator(terminator)
{
    // Non-blocking, so that a reply nobody reads can be given up when the driver closes its end or
    // the instrument is stopped: a blocking write to a pseudo-terminal whose slave is closed never
    // returns.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("simulated instrument: no pseudo-terminal");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) throw std::runtime_error("simulated instrument: ptsname");
    m_slavePath = name;
    // The line discipline sits on the slave side; keep it raw until the driver sets it up.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
    }
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("simulated instrument: pipe");
    m_thread = std::thread([this] { Serve(); });
}

PtyInstrument::~PtyInstrument()
{
    char stop = 's';
    (void)!::write(m_stopPipe[1], &stop, 1);
    m_thread.join();
    if (m_master >= 0) ::close(m_master);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

termios PtyInstrument::LineSettings() const
{
    termios t{};
    ::tcgetattr(m_master, &t);
    return t;
}

bool PtyInstrument::SendAll(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_master, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
        // Stopped, or the driver closed its end: the rest of the reply goes nowhere, as on a cable
        // nobody listens to.
        if (fds[1].revents) return false;
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLOUT)) return false;
    }
    return true;
}

void PtyInstrument::Serve()
{
    MessageFramer framer(m_terminator);
    char buffer[4096];
    auto send = [this](const char* data, size_t size) { SendAll(data, size); };
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents & POLLHUP) {
            // No slave is open: wait for the driver to open it again.
            ::poll(fds + 1, 1, 10);
            if (fds[1].revents) return;
            continue;
        }
        ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) continue;
        framer.Append(buffer, static_cast<size_t>(n));
        while (auto message = framer.Next()) {
            auto reply = m_logic.Handle(*message, m_terminator);
            if (!reply) continue;
            ReplyShape shape = m_replyFaults.Shape(*message, *reply, m_terminator);
            std::this_thread::sleep_until(shape.sendAt);
            bool keep = m_faults.Deliver(shape.bytes + shape.extra, send);
            if (keep) keep = SendRest(m_master, false, shape, m_terminator);
            m_replyFaults.Sent();
            if (!keep) {
                // The device hangs up: its end of the line is gone for good.
                ::close(m_master);
                m_master = -1;
                return;
            }
        }
    }
}

}  // namespace tdcsim
