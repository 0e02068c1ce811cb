/*
 * Carries bytes between a session and the model instrument in virtual time. A write goes straight
 * into the instrument; its output comes back from EmitDue through m_unsent and the far socket to
 * the near one, where ReceiveArrived reads it. Waiting never sleeps: ReceiveSome moves the clock
 * to the next due moment or the deadline and pumps again.
 */
#include "tests/instrument/model/modeltransport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tdcmodel {

using visa::VI_ERROR_CONN_LOST;
using visa::VI_ERROR_TMO;
using visa::VI_SUCCESS;

namespace {

// TDC_MODEL_TRACE=1: every transfer of a model line on stderr, in virtual milliseconds.
bool Tracing()
{
    // Looked up once per process; being set is what counts, whatever the value.
    static const bool on = std::getenv("TDC_MODEL_TRACE") != nullptr;
    return on;
}

void Trace(ModelLine& line, const char* what, const void* data, size_t size)
{
    if (!Tracing()) return;
    std::string text(static_cast<const char*>(data), size);
    // Steps over the two characters just written in place of one, so that the search goes on
    // behind the escape.
    for (size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string::npos; at += 2)
        text.replace(at, 1, text[at] == '\n' ? "\\n" : "\\r");
    // The printed time wraps every 100 seconds to keep its column: 123.4 s shows as 23400.000.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(line.Clock().Now().time_since_epoch());
    std::fprintf(stderr, "%12.3f %-6s %s\n", static_cast<double>(us.count() % 100000000) / 1000.0, what, text.c_str());
}

}  // namespace

ModelTransport::ModelTransport(ModelLine& line) : m_line(line)
{
    m_line.Attach(this);
    int fds[2] = {-1, -1};
    // On failure both descriptors stay -1, so the transport counts as closed and its reads and
    // writes fail with VI_ERROR_CONN_LOST.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    m_near = fds[0];
    m_far = fds[1];
    ::fcntl(m_far, F_SETFL, ::fcntl(m_far, F_GETFL) | O_NONBLOCK);
}

ModelTransport::~ModelTransport()
{
    Close();
    m_line.Detach(this);
}

void ModelTransport::Close()
{
    if (m_near >= 0) ::close(m_near);
    if (m_far >= 0) ::close(m_far);
    // Makes a second Close harmless: the destructor calls it again after an explicit one.
    m_near = m_far = -1;
    DropStaged();
}

void ModelTransport::Pump()
{
    // EmitDue appends, so bytes left over from an earlier pump still go out first.
    m_line.Instrument().EmitDue(m_line.Clock().Now(), m_unsent);
    while (!m_unsent.empty() && m_far >= 0) {
        const ssize_t n = ::send(m_far, m_unsent.data(), m_unsent.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) return;  // the far end is full: the rest waits until the session reads
        m_unsent.erase(0, static_cast<size_t>(n));
    }
}

size_t ModelTransport::ReceiveArrived(uint8_t* into, size_t room)
{
    const ssize_t n = ::recv(m_near, into, room, MSG_DONTWAIT);
    if (n <= 0) return 0;
    Trace(m_line, "read", into, static_cast<size_t>(n));
    m_line.Took(static_cast<size_t>(n));
    // The read made room in the socket, so bytes held in m_unsent can follow at once.
    Pump();
    return static_cast<size_t>(n);
}

ViStatus ModelTransport::ReceiveSome(uint8_t* into, size_t room, const IoDeadline& deadline, int waitMs, size_t& got)
{
    got = 0;
    if (m_near < 0) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    ModelClock& clock = m_line.Clock();
    clock.Advance(ModelLine::kTransferCost);
    Pump();
    if ((got = ReceiveArrived(into, room)) > 0) return VI_SUCCESS;
    // Of waitMs only zero matters: it asks for what is there now. With any other value the wait is
    // bounded by the deadline alone.
    if (waitMs == 0) return VI_ERROR_TMO;
    for (;;) {
        const std::optional<Time> next = m_line.Instrument().NextDue(clock.Now());
        if (!next && deadline.IsNever()) {
            // A real line would wait for ever; the model says so and gives up.
            m_line.WaitedForEver();
            return Fail(VI_ERROR_TMO, "The model instrument will send nothing more and the wait has no deadline.");
        }
        // The earlier of the two moments. With a byte due at 30 ms and the deadline at 20 ms, the
        // clock stops at 20 ms, the call times out and the byte remains for a later read.
        const Time until = next ? (deadline.IsNever() ? *next : std::min(*next, deadline.When())) : deadline.When();
        clock.AdvanceTo(until);
        Pump();
        if ((got = ReceiveArrived(into, room)) > 0) return VI_SUCCESS;
        // Tested after the receive, so that a byte due exactly at the deadline still counts as in
        // time.
        if (!deadline.IsNever() && clock.Now() >= deadline.When()) return VI_ERROR_TMO;
    }
}

ViStatus ModelTransport::Write(const uint8_t* data, size_t size, bool /*end*/, size_t& written,
                               const IoDeadline& deadline)
{
    written = 0;
    if (m_near < 0) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    ModelClock& clock = m_line.Clock();
    clock.Advance(ModelLine::kTransferCost);
    const int64_t cut = m_line.TakeWriteCut();
    // Without a cut TakeWriteCut gives -1 and the whole message passes. A cut of 3 on 10 bytes
    // hands the instrument 3, reports 3 written and times out. The cut is used up even when it is
    // no shorter than the message.
    const size_t accepted = cut >= 0 ? std::min(size, static_cast<size_t>(cut)) : size;
    m_line.Instrument().Receive(reinterpret_cast<const char*>(data), accepted, clock.Now());
    written = accepted;
    Trace(m_line, "write", data, accepted);
    if (accepted < size) {
        // The instrument stopped taking bytes: the write waits until its deadline.
        if (!deadline.IsNever()) clock.AdvanceTo(deadline.When());
        Pump();
        return Fail(VI_ERROR_TMO, "Timeout expired before the write completed.");
    }
    Pump();
    return VI_SUCCESS;
}

void ModelTransport::DropArrived()
{
    Trace(m_line, "drop", "", 0);
    DropStaged();
    uint8_t chunk[4096];
    // ReceiveArrived pumps after each read, so this also drains what waited in m_unsent. The clock
    // stands still meanwhile, so replies due later still arrive. Dropped bytes count as taken by
    // the session.
    while (ReceiveArrived(chunk, sizeof chunk) > 0) {
    }
}

ViStatus ModelTransport::Clear(uint32_t /*timeoutMs*/)
{
    if (m_near < 0) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    DropArrived();
    return VI_SUCCESS;
}

void ModelTransport::DiscardInput() { DropArrived(); }

}  // namespace tdcmodel
