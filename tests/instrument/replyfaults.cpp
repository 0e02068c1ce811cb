/*
 * Turns an instrument's reply into timed bytes for a socket or pseudo-terminal, bent by queued
 * faults. Shape uses up at most one fault per reply, oldest first, and describes the outcome in a
 * ReplyShape; the caller sends its main bytes, and SendRest what follows them. Each Shape needs
 * one Sent after it, in the same order, because Shape queues a tag and raises the pending count
 * that Sent takes back. The fault queue, tags and send times are guarded by m_mutex, and Sent
 * wakes the threads waiting on them.
 */
#include "tests/instrument/replyfaults.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <thread>

namespace tdcsim {

namespace {

// A message of common commands and queries alone, such as "*OPC?;*OPC?".
bool CommonCommandsOnly(const std::string& message)
{
    size_t start = 0;
    for (;;) {
        const size_t end = message.find(';', start);
        const size_t first = message.find_first_not_of(" \t", start);
        // Each unit must begin with '*' behind its blanks. An empty unit fails too, so "*OPC?;" is
        // not common commands alone, nor is "*RST;Q? 4".
        if (first == std::string::npos || first >= end || message[first] != '*') return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}


bool HoldsOpcQuery(std::string message)
{
    // Upper case makes the match blind to case; the query may stand in any unit, as in "Q?
    // 4;*opc?".
    std::transform(message.begin(), message.end(), message.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return message.find("*OPC?") != std::string::npos;
}

ssize_t Put(int fd, bool socket, const char* data, size_t n)
{
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A
    // pseudo-terminal is no socket, so it needs write, which blocks unless its descriptor is
    // non-blocking.
    return socket ? ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, n);
}

// Every byte, waiting for room while the peer is slow; false when the connection failed.
bool PutAll(int fd, bool socket, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t done = Put(fd, socket, data, n);
        if (done > 0) {
            data += done;
            n -= static_cast<size_t>(done);
            continue;
        }
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // The time limit of this poll only paces the retries: a peer that is slow but still there
        // is waited for without end.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        // The peer is gone (a pseudo-terminal reports its closed slave only so): no room will come.
        if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLOUT)) return false;
    }
    return true;
}

}  // namespace

void ReplyShape::JoinRest()
{
    if (rest.empty()) return;
    for (const TimedBytes& piece : rest) bytes += piece.bytes;
    // The joined line goes out when its last piece was due, so nothing is early: "1" now, "2" at 5
    // ms and "3" at 9 ms become "123" at 9 ms.
    sendAt = rest.back().at;
    rest.clear();
}

void ReplyFaults::Queue(ReplyFault fault, int ms, size_t fillerLimit)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back({fault, ms, fillerLimit, {}});
}

void ReplyFaults::QueueReplacement(std::vector<ReplyPiece> pieces)
{
    // Shape reads the front piece without a check, so the list must never be empty.
    if (pieces.empty()) pieces.emplace_back();
    std::lock_guard lock(m_mutex);
    m_queue.push_back({ReplyFault::Replaced, 0, 0, std::move(pieces)});
}

void ReplyFaults::HoldOpcAnswer(std::chrono::milliseconds hold)
{
    std::lock_guard lock(m_mutex);
    m_opcHoldMs = hold.count();
}

void ReplyFaults::Sent()
{
    std::lock_guard lock(m_mutex);
    if (!m_unsentTags.empty()) {
        // Replies are sent in the order they were shaped, so the oldest unsent tag is this one's.
        // A tag used again keeps only its latest time.
        m_sentAt[m_unsentTags.front()] = std::chrono::steady_clock::now();
        m_unsentTags.pop_front();
    }
    --m_pending;
    // AwaitSent and AwaitAllSent share this condition with different predicates, so all waiters
    // must wake.
    m_allSent.notify_all();
}

bool ReplyFaults::SentBefore(const std::string& tag, std::chrono::steady_clock::time_point by)
{
    std::lock_guard lock(m_mutex);
    const auto sent = m_sentAt.find(tag);
    // A tag not yet sent gives false, and so does one sent exactly at `by`.
    return sent != m_sentAt.end() && sent->second < by;
}

bool ReplyFaults::AwaitSent(const std::string& tag, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_allSent.wait_for(lock, limit, [&] { return m_sentAt.count(tag) > 0; });
}

bool ReplyFaults::AwaitAllSent(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_allSent.wait_for(lock, limit, [this] { return m_pending.load() <= 0; });
}

ReplyShape ReplyFaults::Shape(const std::string& message, const std::string& reply, char terminator)
{
    // The tag is the message's last word: "Q? 17" gives "17", while "*OPC?" has no blank and is
    // its own tag.
    const size_t blank = message.find_last_of(" \t");
    const std::string tag = blank == std::string::npos ? message : message.substr(blank + 1);
    std::optional<Queued> queued;
    int64_t heldMs = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) {
            queued = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The swap takes the hold and leaves zero, so it delays only the first message holding
        // "*OPC?" after it was set.
        if (m_opcHoldMs > 0 && HoldsOpcQuery(message)) std::swap(heldMs, m_opcHoldMs);
        m_unsentTags.push_back(tag);
        ++m_pending;
    }
    // With tags on, the answer "4.2" to "Q? 17" becomes "17|4.2"; replies to common commands stay
    // plain.
    const std::string text = m_tag && !CommonCommandsOnly(message) ? tag + "|" + reply : reply;
    ReplyShape shape;
    shape.sendAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_answerTime.load() + heldMs);
    // Sized once: a reply of megabytes grown by its terminator would take twice its room.
    shape.bytes.reserve(text.size() + 1);
    shape.bytes.append(text).push_back(terminator);
    if (!queued) return shape;
    switch (queued->fault) {
    case ReplyFault::Late:
        // Adds to the answer time and any hold: 100 ms of answer time and 500 ms here give 600 ms.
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
        // Half the text, rounded down, and no terminator: "12345" leaves "12".
        shape.bytes = text.substr(0, text.size() / 2);
        shape.end = false;
        break;
    case ReplyFault::Streaming:
    case ReplyFault::LongStream:
        shape.bytes = text;
        shape.end = false;
        shape.endless = true;
        shape.timed = true;
        // Both kinds stream for `ms` milliseconds from the send time, but only Streaming stops
        // early when the client sends its next message.
        shape.interruptible = queued->fault == ReplyFault::Streaming;
        shape.streamUntil = shape.sendAt + std::chrono::milliseconds(queued->ms);
        break;
    case ReplyFault::Extra:
        shape.extra = shape.bytes;
        break;
    case ReplyFault::UnaskedLate:
        shape.unasked = shape.bytes;
        shape.unaskedAt = shape.sendAt + std::chrono::milliseconds(queued->ms);
        break;
    case ReplyFault::Replaced: {
        // Piece times all count from this one moment, not from each other: due in 100 ms, pieces
        // at 0 and 50 go out at 100 and 150 ms. Only the last piece gets the terminator.
        const auto due = shape.sendAt;
        const std::vector<ReplyPiece>& pieces = queued->pieces;
        shape.bytes = pieces.front().bytes;
        shape.sendAt = due + std::chrono::milliseconds(pieces.front().atMs);
        for (size_t i = 1; i < pieces.size(); ++i)
            shape.rest.push_back({pieces[i].bytes, due + std::chrono::milliseconds(pieces[i].atMs)});
        (shape.rest.empty() ? shape.bytes : shape.rest.back().bytes) += terminator;
        break;
    }
    }
    return shape;
}

// Returns true when the stream ended with its terminator or a client message broke it off, which
// leaves the line open; false when the connection failed or the peer hung up.
bool StreamFiller(int fd, bool socket, const ReplyShape& shape, char terminator)
{
    // A timed stream trickles, so that it is still streaming when a client's time-out ends.
    constexpr size_t kTimedPiece = 256;
    constexpr int kTimedPaceMs = 1;
    const std::string chunk(4096, ReplyFaults::kFiller);
    auto put = [&](const char* data, size_t n) { return Put(fd, socket, data, n); };
    size_t sent = 0;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // An untimed stream with a filler limit of 0 has no end of its own.
        const bool over = (shape.timed && now >= shape.streamUntil) ||
                          (shape.fillerLimit > 0 && sent >= shape.fillerLimit);
        if (over) return PutAll(fd, socket, &terminator, 1);
        if (shape.timed && !shape.interruptible) {
            // Sleeps without looking at the input, so that a waiting message cannot shorten the
            // pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(kTimedPaceMs));
        } else if (shape.timed) {
            // The pause of a timed stream is a wait for the client's next message.
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, kTimedPaceMs) < 0 && errno != EINTR) return false;
            if (in.revents & (POLLIN | POLLERR | POLLHUP)) return !(in.revents & (POLLERR | POLLHUP));
        }
        const short events = shape.interruptible ? POLLIN | POLLOUT : POLLOUT;
        pollfd p{fd, events, 0};
        // A timed stream has already paused above, so it only looks; an untimed one waits here for
        // room.
        if (::poll(&p, 1, shape.timed ? 0 : 1000) < 0 && errno != EINTR) return false;
        if (p.revents & (POLLERR | POLLHUP)) return false;
        if (p.revents & POLLIN) return true;
        if (!(p.revents & POLLOUT)) continue;
        size_t n = shape.timed ? kTimedPiece : chunk.size();
        // Trims the last piece: a limit of 5000 sends 4096 and then 904 if the peer takes both
        // whole. The difference cannot wrap, since reaching the limit has already returned.
        if (shape.fillerLimit > 0) n = std::min(n, shape.fillerLimit - sent);
        ssize_t done = put(chunk.data(), n);
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (done > 0) sent += static_cast<size_t>(done);
    }
}

bool SendRest(int fd, bool socket, const ReplyShape& shape, char terminator)
{
    for (const TimedBytes& piece : shape.rest) {
        // Times are absolute, so a slow send does not push back the pieces behind it; one already
        // overdue goes at once.
        std::this_thread::sleep_until(piece.at);
        if (!PutAll(fd, socket, piece.bytes.data(), piece.bytes.size())) return false;
    }
    if (shape.endless && !StreamFiller(fd, socket, shape, terminator)) return false;
    if (shape.unasked.empty()) return true;
    std::this_thread::sleep_until(shape.unaskedAt);
    return PutAll(fd, socket, shape.unasked.data(), shape.unasked.size());
}

}  // namespace tdcsim
