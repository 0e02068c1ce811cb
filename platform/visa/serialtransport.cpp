/*
 * Opens a serial device for one session, puts it in raw mode and moves bytes with non-blocking
 * calls, waiting in poll up to the caller's deadline. Open takes the device exclusively and
 * applies the default settings before it hands out a transport, so a caller starts with a
 * configured line. Apply is where both the termios settings and m_settings change; Write and
 * EndRuleFor then read the END modes from m_settings. Close sets m_fd to -1, after which Apply,
 * Write, Clear and FlushOutput report connection-lost.
 */
#include "platform/visa/serialtransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>

namespace visa {

namespace {

// termios takes a speed code, not the number itself, so a rate must match a row exactly: 9600
// gives B9600, while 14400 returns false and leaves `speed` unset.
bool SpeedFor(int32_t baud, speed_t& speed)
{
    static const std::pair<int32_t, speed_t> kRates[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
    for (auto [rate, value] : kRates)
        if (rate == baud) {
            speed = value;
            return true;
        }
    return false;
}

}  // namespace

std::string SerialTransport::DevicePathFor(int16_t board, const std::string& devicePath)
{
    if (!devicePath.empty()) return devicePath;
    // The empty path is the signal for a bad port number; Open turns it into VI_ERROR_RSRC_NFOUND.
    // Board 1 gives /dev/ttyS0.
    if (board < 1) return {};
    return "/dev/ttyS" + std::to_string(board - 1);
}

std::unique_ptr<SerialTransport> SerialTransport::Open(const std::string& path, ViStatus& status, std::string& why)
{
    if (path.empty()) {
        status = VI_ERROR_RSRC_NFOUND;
        why = "The serial port number must be 1 or more.";
        return nullptr;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads and writes return
    // EAGAIN, which the poll loops rely on. O_NOCTTY keeps the line from becoming the process's
    // controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // EBUSY is what open gives when another holder has put the terminal in exclusive mode.
        status = err == EBUSY ? VI_ERROR_RSRC_BUSY : VI_ERROR_RSRC_NFOUND;
        why = "Could not open serial device " + path + ": " + std::strerror(err) + ".";
        return nullptr;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        status = VI_ERROR_RSRC_NFOUND;
        why = path + " is not a serial device.";
        return nullptr;
    }
    // One session per port: other processes honouring the advisory lock, and the kernel's
    // exclusive mode for everyone else.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        status = VI_ERROR_RSRC_BUSY;
        why = "Serial device " + path + " is in use by another session.";
        return nullptr;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        // Saved first, because the unlock and the close below may overwrite errno.
        int err = errno;
        ::flock(fd, LOCK_UN);
        ::close(fd);
        status = VI_ERROR_RSRC_BUSY;
        why = "Serial device " + path + " could not be taken for exclusive use: " + std::strerror(err) + ".";
        return nullptr;
    }
    // The transport owns the descriptor from here on: if Apply fails, returning null destroys it
    // and its destructor closes the device. The error text is therefore copied out before the
    // return.
    auto transport = std::unique_ptr<SerialTransport>(new SerialTransport(fd));
    status = transport->Apply(SerialSettings{});
    if (VisaFailed(status)) {
        why = transport->LastError();
        return nullptr;
    }
    why.clear();
    return transport;
}

SerialTransport::~SerialTransport() { Close(); }

void SerialTransport::Close()
{
    // Exclusive mode belongs to the terminal, not to this descriptor, so it is lifted while the
    // descriptor is still open. The check lets the destructor run after an explicit Close.
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    m_fd = -1;
    DropStaged();
}

// Builds the complete termios value in `t` and checks every setting before the single tcsetattr
// near the end. An early return thus leaves both the line and m_settings alone; a new check
// belongs before that call.
ViStatus SerialTransport::Apply(const SerialSettings& s)
{
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The serial session is closed.");
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) return Fail(VI_ERROR_IO, "Could not read the serial line settings.");
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a device without carrier still works; CREAD
    // switches the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN and VTIME both 0 a read returns at once with whatever is there. Waiting is left to
    // poll in ReceiveSome, which takes a read of 0 bytes after POLLIN as a hang-up.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    speed_t speed;
    if (!SpeedFor(s.baudRate, speed))
        return Fail(VI_ERROR_NSUP_ATTR_STATE, "Baud rate " + std::to_string(s.baudRate) + " is not supported.");
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);

    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (s.dataBits < 5 || s.dataBits > 8) return Fail(VI_ERROR_NSUP_ATTR_STATE, "Data bits must be 5 to 8.");
    // The size is a field of several bits, so it is cleared before the new value goes in. Seven
    // data bits pick kSizes[2], which is CS7.
    t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[s.dataBits - 5];

    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
    case SerialParity::None: break;
    case SerialParity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Even: t.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant: with PARODD it is held at 1 (mark), without it at 0
    // (space).
    case SerialParity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SerialParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    default: return Fail(VI_ERROR_NSUP_ATTR_STATE, "The parity value is not valid.");
    }

    // One and a half stop bits (15) has no termios flag here and ends in the refusal below.
    if (s.stopBits == kStopBitsOne)
        t.c_cflag &= ~CSTOPB;
    else if (s.stopBits == kStopBitsTwo)
        t.c_cflag |= CSTOPB;
    else
        return Fail(VI_ERROR_NSUP_ATTR_STATE, "Stop bits must be 10 (one) or 20 (two).");

    // The flags combine: 3 asks for XON/XOFF and RTS/CTS together and passes, while 4 or 5
    // contains the DTR/DSR bit and is refused.
    if (s.flowControl & ~(kFlowXonXoff | kFlowRtsCts))
        return Fail(VI_ERROR_NSUP_ATTR_STATE, "DTR/DSR flow control is not available on this system.");
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~CRTSCTS;
    if (s.flowControl & kFlowXonXoff) t.c_iflag |= IXON | IXOFF;
    if (s.flowControl & kFlowRtsCts) t.c_cflag |= CRTSCTS;
    t.c_cc[VSTART] = s.xonChar;
    t.c_cc[VSTOP] = s.xoffChar;

    if (s.endIn == SerialEnd::LastBit || s.endOut == SerialEnd::LastBit)
        return Fail(VI_ERROR_NSUP_ATTR_STATE, "END on the last data bit is not supported.");
    // The enums can hold any 16-bit number, since SetLine casts the caller's value into them.
    // After both checks 0, 2 and 3 remain. These modes have no termios counterpart; Write and
    // EndRuleFor act on them.
    if (static_cast<int16_t>(s.endIn) < 0 || static_cast<int16_t>(s.endIn) > 3 ||
        static_cast<int16_t>(s.endOut) < 0 || static_cast<int16_t>(s.endOut) > 3)
        return Fail(VI_ERROR_NSUP_ATTR_STATE, "The END mode is not valid.");

    if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
        return Fail(VI_ERROR_NSUP_ATTR_STATE, std::string("The serial line refused the settings: ") +
                                                  std::strerror(errno) + ".");
    // Stored after the line has accepted the set, so Settings() does not report a refused value.
    m_settings = s;
    return VI_SUCCESS;
}

ViStatus SerialTransport::Write(const uint8_t* data, size_t size, bool end, size_t& written, const IoDeadline& deadline)
{
    written = 0;
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The serial session is closed.");
    // The kernel may take part of the data, so the loop goes on from `written`. If it takes 100 of
    // 300 bytes and the deadline then passes, the caller gets a time-out with `written` at 100.
    while (written < size) {
        ssize_t n = ::write(m_fd, data + written, size - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        // A write that takes nothing without an error is handled like a full queue: wait for room,
        // then try again.
        int err = n < 0 ? errno : EAGAIN;
        if (err == EINTR) continue;
        if (err == EIO || err == ENXIO || err == EPIPE) return Fail(VI_ERROR_CONN_LOST, "The serial device hung up.");
        if (err != EAGAIN) return Fail(VI_ERROR_IO, std::string("Serial write failed: ") + std::strerror(err) + ".");
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, deadline.WaitMs()) == 0)
            return Fail(VI_ERROR_TMO, "Timeout expired before the serial write completed.");
    }
    if (end && m_settings.endOut == SerialEnd::Break) ::tcsendbreak(m_fd, 0);
    return VI_SUCCESS;
}

StreamTransport::EndOfRead SerialTransport::EndRuleFor(const ReadEnd& end) const
{
    // With EndIn on the termination character, that character is the line's END.
    ViStatus endStatus = m_settings.endIn == SerialEnd::TermChar ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR;
    // An enabled termination character takes precedence over endIn; endIn then just decides which
    // success status the read reports.
    if (end.termCharEnabled) return {EndRule::TermChar, endStatus};
    if (m_settings.endIn == SerialEnd::TermChar) return {EndRule::Framer, VI_SUCCESS};
    return {EndRule::None, VI_SUCCESS};
}

// Waits for input and returns what one read yields, which may be less than `room`. The first wait
// is waitMs; later rounds use what the deadline leaves, so interruptions cannot stretch the call.
ViStatus SerialTransport::ReceiveSome(uint8_t* into, size_t room, const IoDeadline& deadline, int waitMs,
                                      size_t& got)
{
    got = 0;
    const char* const hungUp = "The serial device hung up.";
    for (bool again = false;; again = true) {
        // A wait interrupted, or a line readable with nothing to read: what is left.
        if (again) waitMs = deadline.WaitMs();
        pollfd p{m_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, waitMs);
        if (ready == 0) return VI_ERROR_TMO;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Fail(VI_ERROR_IO, std::string("Waiting for the serial line failed: ") + std::strerror(errno) + ".");
        }
        // Poll woke for an error or hang-up with no input left. When POLLIN is set as well, the
        // read below comes first, so bytes that arrived before the hang-up are still delivered.
        if (!(p.revents & POLLIN)) return Fail(VI_ERROR_CONN_LOST, hungUp);
        ssize_t n = ::read(m_fd, into, room);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return VI_SUCCESS;
        }
        // A line that polls readable yet reads nothing has hung up (a raw line returns at once).
        if (n == 0 || errno == EIO) return Fail(VI_ERROR_CONN_LOST, hungUp);
        if (errno == EINTR || errno == EAGAIN) continue;
        return Fail(VI_ERROR_IO, std::string("Serial read failed: ") + std::strerror(errno) + ".");
    }
}

// Input only: a command still in the output queue was accepted by a write that returned success,
// and the instrument must still get all of it.
ViStatus SerialTransport::Clear(uint32_t /*timeoutMs*/)
{
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The serial session is closed.");
    DiscardInput();
    return VI_SUCCESS;
}

void SerialTransport::DiscardInput()
{
    // Input sits in two places, the kernel's queue and the staged bytes, and both must go or old
    // data would turn up in the next read.
    if (m_fd >= 0) ::tcflush(m_fd, TCIFLUSH);
    DropStaged();
}

ViStatus SerialTransport::FlushOutput(bool discard)
{
    if (m_fd < 0) return Fail(VI_ERROR_CONN_LOST, "The serial session is closed.");
    // Discarding throws away what is still queued; otherwise tcdrain blocks until the queue has
    // been sent, with no deadline of its own.
    if ((discard ? ::tcflush(m_fd, TCOFLUSH) : ::tcdrain(m_fd)) != 0)
        return Fail(VI_ERROR_IO, std::string("Could not flush the serial output: ") + std::strerror(errno) + ".");
    return VI_SUCCESS;
}

}  // namespace visa
