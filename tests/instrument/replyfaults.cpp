#include "tests/instrument/replyfaults.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

namespace tdcsim {

void ReplyFaults::Queue(ReplyFault fault, int lateMs, size_t fillerLimit)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back({fault, lateMs, fillerLimit});
}

ReplyShape ReplyFaults::Shape(const std::string& message, const std::string& reply, char terminator)
{
    std::optional<Queued> queued;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) {
            queued = m_queue.front();
            m_queue.pop_front();
        }
    }
    ++m_pending;
    std::string text = reply;
    if (m_tag) {
        const size_t blank = message.find_last_of(" \t");
        text = (blank == std::string::npos ? message : message.substr(blank + 1)) + "|" + reply;
    }
    ReplyShape shape;
    shape.sendAt = std::chrono::steady_clock::now();
    shape.bytes = text + terminator;
    if (!queued) return shape;
    switch (queued->fault) {
    case ReplyFault::Late:
        shape.sendAt += std::chrono::milliseconds(queued->lateMs);
        break;
    case ReplyFault::NoTerminator:
        shape.bytes = text;
        break;
    case ReplyFault::Endless:
        shape.bytes = text;
        shape.end = false;
        shape.endless = true;
        shape.fillerLimit = queued->fillerLimit;
        break;
    case ReplyFault::Garbled:
        shape.bytes = std::string("OVLD,1") + terminator;
        break;
    case ReplyFault::Cut:
        shape.bytes = text.substr(0, text.size() / 2);
        shape.end = false;
        break;
    }
    return shape;
}

bool StreamFiller(int fd, size_t limit, char terminator)
{
    const std::string chunk(4096, ReplyFaults::kFiller);
    size_t sent = 0;
    for (;;) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) return !(p.revents & (POLLERR | POLLHUP));
        if (!(p.revents & POLLOUT)) continue;
        size_t n = chunk.size();
        if (limit > 0) n = std::min(n, limit - sent);
        if (n > 0) {
            ssize_t done = ::send(fd, chunk.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (done > 0) sent += static_cast<size_t>(done);
        }
        if (limit > 0 && sent >= limit) return ::send(fd, &terminator, 1, MSG_NOSIGNAL) == 1;
    }
}

}  // namespace tdcsim
