#pragma once
// Faults of the simulated instrument's replies themselves, whatever the transport: a reply that
// comes late, lacks its terminator, never ends, streams for a while, does not parse, is cut short,
// comes twice, or is replaced by other bytes in timed pieces; "*OPC?" may be held by a pending
// operation. Each transport asks for the shape of every reply and sends it as it can (a raw
// socket or serial line streams an endless reply until it hears the next message; VXI-11 holds a
// late reply back and answers reads of an endless one until a device clear). Every answer may take
// a set time, as a measurement does. Replies can also carry a tag that names the message they
// answer, so that a client can tell whether it got its own answer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tdcsim {

enum class ReplyFault {
    Late,          // the reply comes after `ms`
    NoTerminator,  // the reply without its terminator (over VXI-11 it still ends with END)
    Endless,       // the reply's bytes, then filler without end
    Garbled,       // "OVLD,1": a reply that parses as no number and carries no tag
    Cut,           // the first half of the reply, then nothing: no terminator, no END
    Streaming,     // the reply's bytes, then filler for `ms`, then the terminator
    Extra,         // the reply, and right behind it the same reply once more, unasked
    LongStream,    // as Streaming, but the stream goes on for `ms` whatever the client sends meanwhile
    UnaskedLate,   // the reply, and `ms` after it the same reply once more, unasked
    Replaced,      // other bytes instead of the reply, in timed pieces (ReplyFaults::QueueReplacement)
};

// A piece of bytes that replaces a reply, sent `atMs` after the reply was due.
struct ReplyPiece {
    std::string bytes;
    int atMs = 0;
};

// Bytes sent not before a moment.
struct TimedBytes {
    std::string bytes;
    std::chrono::steady_clock::time_point at;
};

// One reply as the instrument sends it.
struct ReplyShape {
    std::string bytes;
    std::chrono::steady_clock::time_point sendAt;  // not before this moment
    bool end = true;                               // the bytes end the message (END over VXI-11)
    bool endless = false;                          // filler follows the bytes
    size_t fillerLimit = 0;                        // filler bytes before the terminator ends it; 0: never
    bool timed = false;                            // the filler ends with the terminator at streamUntil
    bool interruptible = true;                     // a message from the client ends the filler
    std::chrono::steady_clock::time_point streamUntil;
    std::vector<TimedBytes> rest;                  // the reply's later pieces, in order
    std::string extra;                             // a whole second reply, sent right behind this one
    std::string unasked;                           // a whole second reply, sent at unaskedAt
    std::chrono::steady_clock::time_point unaskedAt;
    bool counted = true;                           // Pending() counts it (an extra reply's own shape not)

    // The later pieces joined to the bytes, all sent when the last is due: for a transport that
    // hands out a message only whole (VXI-11).
    void JoinRest();
};

class ReplyFaults {
public:
    // Each reply begins with the last word of the message it answers and "|" ("TAG? 17" is
    // answered "17|..."), so that a client sees whose answer it got. A message of common commands
    // alone ("*OPC?;*OPC?") is answered as an instrument answers it, untagged.
    void TagReplies(bool on) { m_tag = on; }
    // Every answer is sent this long after its message came, at the earliest.
    void SetAnswerTime(std::chrono::milliseconds time) { m_answerTime = time.count(); }
    // The next reply, and one each after it, goes wrong as queued. `ms`: how late a late reply
    // comes, how long a streaming one streams.
    void Queue(ReplyFault fault, int ms = 0, size_t fillerLimit = 0);
    // The next reply, in turn with the faults queued, is replaced by `pieces`, untagged, each sent at
    // its moment; the terminator follows the last piece (a reply cut, and its rest sent later; a
    // late reply of another's shape; one line sent in parts).
    void QueueReplacement(std::vector<ReplyPiece> pieces);
    // The answer of the next message that holds "*OPC?" is held `hold` longer, as a pending
    // operation holds it; an instrument answers in order, so every reply after it waits too.
    void HoldOpcAnswer(std::chrono::milliseconds hold);
    // The shape of the reply to `message`, its terminator `terminator`.
    ReplyShape Shape(const std::string& message, const std::string& reply, char terminator);
    // A transport has sent a shaped reply whole (or gave it up); Pending() counts those not yet.
    void Sent();
    int Pending() const { return m_pending.load(); }
    // Waits until every shaped reply is sent or given up, at most `limit`; false when some is not.
    bool AwaitAllSent(std::chrono::milliseconds limit);
    // The reply to the message whose last word is `tag` (the latest such) had gone out whole
    // before `by`.
    bool SentBefore(const std::string& tag, std::chrono::steady_clock::time_point by);
    // Waits until the reply to the message whose last word is `tag` has gone out whole, at most
    // `limit`; false when it has not.
    bool AwaitSent(const std::string& tag, std::chrono::milliseconds limit);

    // Filler of an endless reply: digits, so that a number scanner keeps going.
    static constexpr char kFiller = '1';

private:
    struct Queued {
        ReplyFault fault;
        int ms;
        size_t fillerLimit;
        std::vector<ReplyPiece> pieces;
    };
    std::mutex m_mutex;
    std::condition_variable m_allSent;
    std::deque<Queued> m_queue;
    bool m_tag = false;
    std::atomic<int64_t> m_answerTime{0};
    int64_t m_opcHoldMs = 0;
    std::atomic<int> m_pending{0};
    std::deque<std::string> m_unsentTags;  // of the shaped replies not yet sent, oldest first
    std::map<std::string, std::chrono::steady_clock::time_point> m_sentAt;  // by tag, the latest
};

// Streams the filler of an endless reply to a socket or a pseudo-terminal's master until the peer
// sends again (a new message interrupts the reply, as an instrument's input does, unless the
// shape says otherwise), the limit or the end time is reached (then the terminator ends it) or the
// connection fails. A timed stream goes out a little at a time. False when the connection failed.
bool StreamFiller(int fd, bool socket, const ReplyShape& shape, char terminator);
// Sends what a shaped reply sends after its bytes on a socket or a pseudo-terminal's master (its
// later pieces, its filler, a reply sent unasked later); false when the connection failed.
bool SendRest(int fd, bool socket, const ReplyShape& shape, char terminator);

}  // namespace tdcsim
