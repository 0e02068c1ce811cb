#pragma once
// An in-order IEEE 488.2 instrument in virtual time, for checking a session's realignment through
// the real code. It takes a message at its line feed, splits it into units at ';', and answers the
// queries of one message on one line joined by ';' (or as its dialect says), each reply after the
// one before it, never earlier. It knows the client's test query "Q? <n>" (answered "<n>" unless a
// reply text was set), "SET <n>" (no answer), "*OPC?", "*RST", "*CLS" and "*IDN?"; anything else
// it refuses without an answer.
//
// It is also half of the oracle: every reply it sends is recorded with the range of output bytes
// it took (by stream position, not by text), and whose it is: a client query's, a marker's (a
// message of "*OPC?" alone), another message's, an echo, or one sent unasked. The line under the
// session says how far the session has taken the output, so that a check knows whether a reply had
// reached the session whole.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/instrument/model/modelclock.h"
#include "tests/instrument/model/modelfault.h"

namespace tdcmodel {

struct ReplyRecord {
    enum class Who { Client, Marker, Other, Echo, Unasked };
    Who who = Who::Other;
    int client = -1;        // the client query's number
    std::string text;       // the reply's bytes without the last terminator
    int64_t begin = -1;     // output position of its first byte, once sent
    int64_t end = -1;       // just past its last byte (terminator included), once sent whole
    std::string message;    // Other: the message it answers
    Time asked{};           // when the message it answers arrived (Unasked: the query's)
    Time sent{};            // when its first byte went out, in turn behind the bytes before it
    bool glued = false;     // its first byte went out inside a line left open (a cut reply's
                            // rest that never came): no client can tell where it begins
};

class ModelInstrument {
public:
    explicit ModelInstrument(Dialect dialect) : m_dialect(dialect) {}

    Dialect GetDialect() const { return m_dialect; }
    // Every answer comes this long after its message, at the earliest.
    void SetAnswerTime(Duration time) { m_answerTime = time; }
    // The reply text of client query n (its number otherwise).
    void SetReplyText(int n, std::string text) { m_replyTexts[n] = std::move(text); }
    // The next client query's reply, and one each after it, goes wrong as queued.
    void QueueFault(ReplyFault fault) { m_faults.push_back(std::move(fault)); }
    void HoldNextOpc(OpcHold hold) { m_opcHolds.push_back(hold); }
    bool FaultsQueued() const { return !m_faults.empty(); }
    // The instrument behaves from now on: no "*OPC?" is held any more (one a session never asked
    // for holds nothing back).
    void ForgetOpcHolds() { m_opcHolds.clear(); }

    // Bytes the client wrote, arriving at `now`.
    void Receive(const char* data, size_t size, Time now);
    // Appends to `out` every byte due by `now` that was not sent yet.
    void EmitDue(Time now, std::string& out);
    // The moment after `now` at which more bytes become due; none while nothing will come unless
    // the client sends.
    std::optional<Time> NextDue(Time now) const;
    // Nothing is left to send, held back or streaming: the instrument has sent what it owes.
    bool Idle() const { return m_queue.empty(); }
    // An answer waits on the instrument's own time (a pending operation), not on a message.
    bool HoldsUntilAfter(Time now) const
    {
        return std::any_of(m_queue.begin(), m_queue.end(), [&](const Chunk& chunk) {
            return !chunk.heldForCommand && !chunk.streaming && chunk.at > now;
        });
    }

    // The oracle's side.
    const std::vector<ReplyRecord>& Records() const { return m_records; }
    // The record of client query n's reply; null when it has none (refused, or never asked).
    const ReplyRecord* ClientReply(int n) const;
    int64_t OutputSize() const { return m_output; }
    // When each marker arrived, and every message received, in order.
    const std::vector<Time>& MarkerArrivals() const { return m_markerArrivals; }
    const std::vector<std::string>& Messages() const { return m_messages; }

    static constexpr const char* kIdentity = "Tavrolen Instruments,MODEL,0,1.0";
    // Filler of a streaming reply: digits, so that a number scanner keeps going.
    static constexpr char kFiller = '7';
    // A streaming reply sends one filler byte a millisecond, at most this many.
    static constexpr size_t kMostFiller = 4000;

private:
    // Bytes waiting to go out, in order; a chunk starts once the one before it has gone.
    struct Chunk {
        std::string bytes;
        Time at{};
        bool heldForCommand = false;  // not before the next message arrives
        bool streaming = false;       // filler before its bytes until the next message arrives
        bool streamEnded = false;
        Time streamEnd{};
        size_t fillerSent = 0;
        int record = -1;
        bool beginsRecord = false;
        bool endsRecord = false;
        size_t sent = 0;
    };

    void Answer(const std::string& message, Time now);
    // The answers of the message's units; a client query's number in *pClient.
    std::vector<std::string> UnitAnswers(const std::string& message, int* pClient, bool* pbMarker, bool* pbOpc);
    void QueueClientReply(const std::string& line, int client, Time asked, Time due);
    int AddRecord(ReplyRecord::Who who, int client, std::string text, Time asked);
    void Push(Chunk chunk);
    const std::string& Terminator() const;
    // The filler a streaming chunk has made by `now`.
    size_t FillerDue(const Chunk& chunk, Time now) const;

    Dialect m_dialect;
    Duration m_answerTime{};
    std::map<int, std::string> m_replyTexts;
    std::deque<ReplyFault> m_faults;
    std::deque<OpcHold> m_opcHolds;
    std::string m_input;
    std::deque<Chunk> m_queue;
    // When the last chunk sent was done: the next one goes out no earlier.
    Time m_lastDone{};
    int64_t m_output = 0;
    bool m_bLineOpen = false;  // the last byte out was no line feed
    std::vector<ReplyRecord> m_records;
    std::map<int, int> m_clientRecord;
    std::vector<Time> m_markerArrivals;
    std::vector<std::string> m_messages;
};

}  // namespace tdcmodel
