#pragma once
// An in-order IEEE 488.2 instrument in virtual time, for checking a session's realignment through
// the real code. It takes a message at its line feed (an empty one is nothing: no answer, no
// echo), splits it into units at ';', and answers the queries of one message on one line joined by
// ';' (or as its kind says), each reply after the one before it, never earlier. It knows the
// client's test query "Q? <n>" (answered "<n>"), "SET <n>" (no answer), "*OPC?", "*RST", "*CLS"
// and "*IDN?" (answered kIdentity); anything else it ignores without an answer.
//
// It is also half of the oracle: every line it sends is recorded with the range of output bytes
// it took (by stream position, not by text) and whose it is: the reply to a message (which, and
// whether it asked "*IDN?"), an echo, or a line sent unasked. The line under the session says how
// far the session has taken the output, so that a check knows whether a reply had reached the
// session whole. What is past is forgotten on the client's word, so that a run of any length keeps
// the model's state bounded.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "tests/instrument/model/modelclock.h"
#include "tests/instrument/model/modelfault.h"
#include "tests/instrument/model/modelkind.h"

namespace tdcmodel {

struct ReplyRecord {
    enum class Who {
        Reply,    // the answer to `message`
        Echo,     // `message` echoed
        Unasked,  // a line that answers nothing (a copy of a reply, or a stray line)
    };
    Who who = Who::Reply;
    int client = -1;             // the client query "Q? <n>" it answers (or copies): n
    bool asksIdentity = false;   // the message it answers asked "*IDN?"
    std::string text;            // the line's bytes without its last terminator
    std::string message;         // the message it answers or echoes
    int64_t messageNumber = -1;  // that message's number (see ReceivedMessage)
    int64_t begin = -1;          // output position of its first byte, once sent
    int64_t end = -1;            // just past its last byte (terminator included), once sent whole
    Time asked{};                // when the message it answers arrived
    Time sent{};                 // when its first byte went out, in turn behind the bytes before it
    bool glued = false;          // its first byte went out inside a line left open (a cut reply's
                                 // rest that never came)
};

struct ReceivedMessage {
    int64_t number = 0;          // messages are numbered from 0 in the order they arrive
    std::string text;            // without its terminator
    Time arrived{};
    bool lost = false;           // a fault dropped it: the instrument never saw it
    bool asksIdentity = false;   // one of its units is "*IDN?"
    bool afterEmpty = false;     // an empty message came right before it (a probe's form)
    Time begun{};                // when its first byte arrived (a message a write cut off ends later)
};

class ModelInstrument {
public:
    explicit ModelInstrument(InstrumentKind kind) : m_kind(kind) {}

    InstrumentKind Kind() const { return m_kind; }
    // Every answer comes this long after its message, at the earliest.
    void SetAnswerTime(Duration time) { m_answerTime = time; }
    void QueueFault(Fault fault);
    bool FaultsPending() const;
    // Faults that never found their message are dropped: the instrument behaves from now on.
    void ForgetFaults();
    // Faults that struck a message so far.
    int64_t FaultsStruck() const { return m_faultsStruck; }

    // Bytes the client wrote, arriving at `now`.
    void Receive(const char* data, size_t size, Time now);
    // Appends to `out` every byte due by `now` that was not sent yet.
    void EmitDue(Time now, std::string& out);
    // The moment after `now` at which more bytes become due; none while nothing will come unless
    // the client sends.
    std::optional<Time> NextDue(Time now) const;
    // Nothing is left to send, held back or streaming: the instrument has sent all it owes.
    bool Idle() const { return m_queue.empty() && m_unasked.empty(); }
    // Its output waits on its own time (held, or an answer due later), not on a message.
    bool HoldsUntilAfter(Time now) const;
    // A fault still holds its output at `now`: whatever it owes goes out only later.
    bool HoldsOutput(Time now) const { return now < m_heldUntil; }

    // The oracle's side. Records and messages are numbered from 0 for good; those before the
    // first kept one are forgotten.
    int64_t RecordsBegin() const { return m_recordBase; }
    int64_t RecordsEnd() const { return m_recordBase + static_cast<int64_t>(m_records.size()); }
    const ReplyRecord& Record(int64_t index) const { return m_records[static_cast<size_t>(index - m_recordBase)]; }
    // The record of client query n's reply; null when it has none (lost, never asked, forgotten).
    const ReplyRecord* ClientReply(int n) const;
    int64_t MessagesBegin() const { return m_messageBase; }
    int64_t MessagesEnd() const { return m_messageBase + static_cast<int64_t>(m_messages.size()); }
    const ReceivedMessage& Message(int64_t number) const
    {
        return m_messages[static_cast<size_t>(number - m_messageBase)];
    }
    int64_t OutputSize() const { return m_output; }
    // Forgets the records of lines that went out wholly before `position` (and of replies that
    // never went out), and the messages before `number`.
    void ForgetRecordsBefore(int64_t position);
    void ForgetMessagesBefore(int64_t number);

    static constexpr const char* kIdentity = "Tavrolen Instruments,MODEL,0,1.0";
    // Filler of a streaming reply: digits, so that a number scanner keeps going.
    static constexpr char kFiller = '7';
    // A streaming reply sends one filler byte a millisecond, at most this many.
    static constexpr size_t kMostFiller = 4000;

private:
    // Bytes waiting to go out, in order; a chunk starts once the one before it has gone. A line
    // sent unasked waits apart: it goes at its time between two lines, whatever waits in order.
    struct Chunk {
        std::string bytes;
        Time at{};
        bool streaming = false;  // filler behind its bytes until the next message arrives
        bool streamEnded = false;
        Time streamEnd{};
        size_t fillerSent = 0;
        int64_t record = -1;
        bool beginsRecord = false;
        bool endsRecord = false;
        size_t sent = 0;
    };
    // What a message asks, unit by unit.
    struct Units {
        std::vector<std::string> answers;
        int client = -1;
        bool asksIdentity = false;
        bool command = false;  // a client command: "Q? <n>", "SET <n>", "*RST"
    };

    void Take(std::string message, Time now, Time begun);
    Units Parse(const std::string& message) const;
    // The fault that strikes a message of these units, if any is waiting for it.
    std::optional<Fault> Strike(const Units& units);
    void QueueReply(const std::string& message, int64_t number, const Units& units, const Fault& fault, Time now);
    int64_t AddRecord(ReplyRecord record);
    ReplyRecord& RecordAt(int64_t index) { return m_records[static_cast<size_t>(index - m_recordBase)]; }
    void Push(Chunk chunk);
    void PushUnasked(Chunk chunk);
    // The chunk to send next, if one may start or go on by `now`: the one in order, or a line sent
    // unasked that is due first while no line is under way.
    Chunk* NextChunk(Time now, bool* pbUnasked);
    const std::string& Terminator() const;
    // The filler a streaming chunk has made by `now`.
    size_t FillerDue(const Chunk& chunk, Time now) const;

    InstrumentKind m_kind;
    Duration m_answerTime{};
    std::deque<Fault> m_faults[3];  // by FaultOn
    int64_t m_faultsStruck = 0;
    std::string m_input;
    bool m_bLastEmpty = false;
    Time m_inputBegun{};
    std::deque<Chunk> m_queue;
    std::deque<Chunk> m_unasked;  // by time
    // When the last chunk sent was done: the next one goes out no earlier.
    Time m_lastDone{};
    // Nothing goes out before this (output held).
    Time m_heldUntil{};
    int64_t m_output = 0;
    bool m_bLineOpen = false;  // the last byte out was no line feed
    std::deque<ReplyRecord> m_records;
    int64_t m_recordBase = 0;
    std::unordered_map<int, int64_t> m_clientRecord;
    std::deque<ReceivedMessage> m_messages;
    int64_t m_messageBase = 0;
};

}  // namespace tdcmodel
