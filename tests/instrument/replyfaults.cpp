#include "tests/instrument/replyfaults.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace tdcsim {

void ReplyFaults::Queue(ReplyFault fault, int ms, size_t fillerLimit)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back({fault, ms, fillerLimit});
}

void ReplyFaults::Sent()
{
    std::lock_guard lock(m_mutex);
    if (!m_unsentTags.empty()) {
        m_lastSentTag = std::move(m_unsentTags.front());
        m_unsentTags.pop_front();
        m_lastSentAt = std::chrono::steady_clock::now();
    }
    if (--m_pending == 0) m_allSent.notify_all();
}

bool ReplyFaults::SentBefore(const std::string& tag, std::chrono::steady_clock::time_point by)
{
    std::lock_guard lock(m_mutex);
    return m_lastSentTag == tag && m_lastSentAt < by;
}

bool ReplyFaults::AwaitAllSent(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_allSent.wait_for(lock, limit, [this] { return m_pending.load() <= 0; });
}

ReplyShape ReplyFaults::Shape(const std::string& message, const std::string& reply, char terminator)
{
    const size_t blank = message.find_last_of(" \t");
    const std::string tag = blank == std::string::npos ? message : message.substr(blank + 1);
    std::optional<Queued> queued;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) {
            queued = m_queue.front();
            m_queue.pop_front();
        }
        m_unsentTags.push_back(tag);
        ++m_pending;
    }
    const std::string text = m_tag ? tag + "|" + reply : reply;
    ReplyShape shape;
    shape.sendAt = std::chrono::steady_clock::now();
    shape.bytes = text + terminator;
    if (!queued) return shape;
    switch (queued->fault) {
    case ReplyFault::Late:
        shape.sendAt += std::chrono::milliseconds(queued->ms);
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
    case ReplyFault::Streaming:
        shape.bytes = text;
        shape.end = false;
        shape.endless = true;
        shape.timed = true;
        shape.streamUntil = shape.sendAt + std::chrono::milliseconds(queued->ms);
        break;
    case ReplyFault::Extra:
        shape.extra = shape.bytes;
        break;
    }
    return shape;
}

bool StreamFiller(int fd, bool socket, const ReplyShape& shape, char terminator)
{
    // A timed stream trickles, so that it is still streaming when a client's time-out ends.
    constexpr size_t kTimedPiece = 256;
    constexpr int kTimedPaceMs = 1;
    const std::string chunk(4096, ReplyFaults::kFiller);
    auto put = [&](const char* data, size_t n) -> ssize_t {
        return socket ? ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, n);
    };
    size_t sent = 0;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const bool over = (shape.timed && now >= shape.streamUntil) ||
                          (shape.fillerLimit > 0 && sent >= shape.fillerLimit);
        if (over) {
            for (;;) {
                ssize_t done = put(&terminator, 1);
                if (done == 1) return true;
                if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
        if (shape.timed) {
            // The pause of a timed stream is a wait for the client's next message.
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, kTimedPaceMs) < 0 && errno != EINTR) return false;
            if (in.revents & (POLLIN | POLLERR | POLLHUP)) return !(in.revents & (POLLERR | POLLHUP));
        }
        pollfd p{fd, static_cast<short>(POLLIN | POLLOUT), 0};
        if (::poll(&p, 1, shape.timed ? 0 : 1000) < 0 && errno != EINTR) return false;
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) return !(p.revents & (POLLERR | POLLHUP));
        if (!(p.revents & POLLOUT)) continue;
        size_t n = shape.timed ? kTimedPiece : chunk.size();
        if (shape.fillerLimit > 0) n = std::min(n, shape.fillerLimit - sent);
        ssize_t done = put(chunk.data(), n);
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (done > 0) sent += static_cast<size_t>(done);
    }
}

}  // namespace tdcsim
