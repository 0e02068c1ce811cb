/*
 * Plays an instrument in virtual time: received bytes become messages at line feeds, and each
 * message takes at most one queued fault and may queue chunks of output with due times. EmitDue
 * moves the due chunks to the caller's buffer, and NextDue tells when to call again. Replies wait
 * in m_queue in the order asked, unasked lines in m_unasked by time. Each chunk names a record,
 * which learns its place in the output as the bytes go out. The caller passes the time in as
 * `now`; no clock is read here.
 */
#include "tests/instrument/model/modelinstrument.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tdcmodel {

namespace {

// The casts matter: std::isspace is undefined for the negative values a plain char can hold. Text
// of blanks alone gives an empty string.
std::string Trimmed(const std::string& text)
{
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The number after a header such as "Q? ", or -1.
int NumberAfter(const std::string& unit, const char* header)
{
    const std::string h(header);
    // A bare header is rejected here, since all_of below would accept an empty string of digits.
    if (unit.size() <= h.size() || unit.compare(0, h.size(), h) != 0) return -1;
    const std::string digits = unit.substr(h.size());
    // Nine digits at most keep the value within a 32-bit int. "Q? 12" gives 12, while "Q? -1" and
    // "Q? 1 2" give -1.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || digits.size() > 9)
        return -1;
    return std::atoi(digits.c_str());
}

// Used as an index into m_faults, so the values of FaultOn must stay within that array.
size_t Target(FaultOn on) { return static_cast<size_t>(on); }

}  // namespace

// Both forms end in a line feed, which EmitDue relies on to tell whether a line is still open.
const std::string& ModelInstrument::Terminator() const
{
    static const std::string kLf = "\n", kCrLf = "\r\n";
    return m_kind == InstrumentKind::CrLf ? kCrLf : kLf;
}

void ModelInstrument::QueueFault(Fault fault) { m_faults[Target(fault.on)].push_back(std::move(fault)); }

bool ModelInstrument::FaultsPending() const
{
    return std::any_of(std::begin(m_faults), std::end(m_faults), [](const auto& faults) { return !faults.empty(); });
}

void ModelInstrument::ForgetFaults()
{
    for (auto& faults : m_faults) faults.clear();
}

// True when output is waiting for a moment later than `now`. A streaming chunk does not count by
// its own time, since it is the next message that ends it.
bool ModelInstrument::HoldsUntilAfter(Time now) const
{
    if (Idle()) return false;
    const auto later = [&](const Chunk& chunk) { return !chunk.streaming && chunk.at > now; };
    return m_heldUntil > now || std::any_of(m_queue.begin(), m_queue.end(), later) ||
           std::any_of(m_unasked.begin(), m_unasked.end(), later);
}

// Input may be split anywhere. "Q? 1" LF "SE" followed by "T 2" LF gives two messages, the second
// begun at the time of the first call.
void ModelInstrument::Receive(const char* data, size_t size, Time now)
{
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            if (m_input.empty()) m_inputBegun = now;
            m_input += data[i];
            continue;
        }
        const Time begun = m_input.empty() ? now : m_inputBegun;
        std::string message;
        message.swap(m_input);
        if (!message.empty() && message.back() == '\r') message.pop_back();
        Take(std::move(message), now, begun);
    }
}

// Splits at semicolons and gathers the answers in order: "Q? 7;*OPC?" gives "7" and "1" on a
// standard instrument, with client 7. Of several "Q?" units the last one sets the client number.
ModelInstrument::Units ModelInstrument::Parse(const std::string& message) const
{
    Units units;
    size_t start = 0;
    for (;;) {
        const size_t semicolon = message.find(';', start);
        // Without a further semicolon the length is npos less `start`, which substr limits to the
        // rest of the message.
        const std::string unit = Upper(Trimmed(message.substr(start, semicolon - start)));
        int n = -1;
        if (unit == "*OPC?") {
            if (m_kind != InstrumentKind::Never)
                units.answers.push_back(m_kind == InstrumentKind::Signed ? "+1" : "1");
        } else if (unit == "*IDN?") {
            units.asksIdentity = true;
            units.answers.push_back(kIdentity);
        } else if ((n = NumberAfter(unit, "Q? ")) >= 0) {
            units.client = n;
            units.command = true;
            units.answers.push_back(std::to_string(n));
        } else if (unit == "*RST" || NumberAfter(unit, "SET ") >= 0) {
            units.command = true;
        }
        // "*CLS" has no answer; a unit the instrument does not know neither.
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
    }
    // Applies to every message with several answers, not just to those of "*OPC?" alone.
    if (m_kind == InstrumentKind::FirstOnly && units.answers.size() > 1) units.answers.resize(1);
    return units;
}

// Only the front of a queue is looked at, so a reply fault waiting there holds back those behind
// it. With a Late fault first for commands, "SET 1" leaves it in place and "Q? 5" takes it. A
// message that asks the identity does not try the command queue, even if it also holds a command.
std::optional<Fault> ModelInstrument::Strike(const Units& units)
{
    const auto take = [&](FaultOn on) -> std::optional<Fault> {
        std::deque<Fault>& faults = m_faults[Target(on)];
        if (faults.empty() || (faults.front().OnReply() && units.answers.empty())) return std::nullopt;
        Fault fault = std::move(faults.front());
        faults.pop_front();
        ++m_faultsStruck;
        return fault;
    };
    std::optional<Fault> fault;
    if (units.asksIdentity) fault = take(FaultOn::Idn);
    else if (units.command) fault = take(FaultOn::Command);
    return fault ? fault : take(FaultOn::Any);
}

void ModelInstrument::Take(std::string message, Time now, Time begun)
{
    // A blank line is not recorded and takes no fault; it only marks the next message as coming
    // after an empty one.
    if (Trimmed(message).empty()) {
        m_bLastEmpty = true;
        return;
    }
    const Units units = Parse(message);
    const std::optional<Fault> fault = Strike(units);
    ReceivedMessage received;
    received.number = MessagesEnd();
    received.text = message;
    received.arrived = now;
    received.begun = begun;
    received.lost = fault && fault->kind == Fault::Kind::Lost;
    received.asksIdentity = units.asksIdentity;
    received.afterEmpty = m_bLastEmpty;
    m_bLastEmpty = false;
    m_messages.push_back(received);
    // A lost message is on record but has no effect: it ends no stream and gets neither echo nor
    // reply.
    if (received.lost) return;
    // A message ends a reply that streams.
    for (Chunk& chunk : m_queue)
        if (chunk.streaming && !chunk.streamEnded) {
            chunk.streamEnded = true;
            // A stream ended before its start gets its start as its end, and so no filler.
            chunk.streamEnd = std::max(now, chunk.at);
        }
    if (fault && fault->kind == Fault::Kind::HeldOutput) {
        // Only chunks that have sent nothing move. Raising them to one common floor keeps
        // m_unasked sorted, and Push applies the same floor to what is queued later.
        m_heldUntil = std::max(m_heldUntil, now + fault->late);
        for (std::deque<Chunk>* chunks : {&m_queue, &m_unasked})
            for (Chunk& chunk : *chunks)
                if (chunk.sent == 0 && chunk.fillerSent == 0) chunk.at = std::max(chunk.at, m_heldUntil);
    }
    // Queued before the reply, so the echo goes out first, as a line with its own record.
    if (m_kind == InstrumentKind::Echo) {
        ReplyRecord record;
        record.who = ReplyRecord::Who::Echo;
        record.text = message;
        record.message = message;
        record.messageNumber = received.number;
        record.asked = now;
        Chunk echo;
        echo.bytes = message + Terminator();
        echo.at = now + m_answerTime;
        echo.record = AddRecord(std::move(record));
        echo.beginsRecord = echo.endsRecord = true;
        Push(std::move(echo));
    }
    // HeldOutput has already acted above, so the reply is then built as if there were no fault.
    if (!units.answers.empty())
        QueueReply(message, received.number, units, fault && fault->OnReply() ? *fault : Fault{}, now);
}

int64_t ModelInstrument::AddRecord(ReplyRecord record)
{
    const int64_t index = RecordsEnd();
    // A number asked again points to its newest reply; echoes and unasked lines do not enter this
    // map.
    if (record.who == ReplyRecord::Who::Reply && record.client >= 0) m_clientRecord[record.client] = index;
    m_records.push_back(std::move(record));
    return index;
}

// The queue keeps the order of pushing, not of time: a chunk due early still waits behind a late
// one.
void ModelInstrument::Push(Chunk chunk)
{
    chunk.at = std::max(chunk.at, m_heldUntil);
    m_queue.push_back(std::move(chunk));
}

void ModelInstrument::PushUnasked(Chunk chunk)
{
    chunk.at = std::max(chunk.at, m_heldUntil);
    // upper_bound puts a line behind those already due at the same moment.
    const auto later = std::upper_bound(m_unasked.begin(), m_unasked.end(), chunk.at,
                                        [](Time at, const Chunk& other) { return at < other.at; });
    m_unasked.insert(later, std::move(chunk));
}

// Makes one record for the reply and then the chunks that the fault calls for. The chunk that
// starts the line carries beginsRecord and the one that completes it endsRecord, from which
// EmitDue fills in the positions.
void ModelInstrument::QueueReply(const std::string& message, int64_t number, const Units& units, const Fault& fault,
                                 Time now)
{
    using Kind = Fault::Kind;
    const std::string& term = Terminator();
    std::string text;
    for (const std::string& answer : units.answers) {
        if (!text.empty()) text += m_kind == InstrumentKind::LinePerQuery ? term : std::string(";");
        text += answer;
    }
    if (fault.kind == Kind::Garbled) text = "OVLD,1";
    if (fault.kind == Kind::LookAlike) {
        text.clear();
        for (const std::string& piece : fault.pieces) text += piece;
    }
    ReplyRecord record;
    record.client = units.client;
    record.asksIdentity = units.asksIdentity;
    record.text = text;
    record.message = message;
    record.messageNumber = number;
    record.asked = now;
    const Time due = now + m_answerTime;
    Chunk reply;
    reply.at = due;
    reply.record = AddRecord(record);
    reply.beginsRecord = true;
    switch (fault.kind) {
    // The record stays without a chunk, so it never gets a position in the output.
    case Kind::LostReply: return;
    case Kind::Late: reply.at = due + fault.late; break;
    case Kind::Cut: {
        const std::string bytes = text + term;
        // At least the last byte is left for the rest: "12" LF with a cut at 5 sends "12" at once
        // and the line feed later.
        const size_t cutAt = std::min(fault.cutAt, bytes.size() - 1);
        const int64_t index = reply.record;
        reply.bytes = bytes.substr(0, cutAt);
        // Cut before its first byte, the reply begins with its rest: it went out that late.
        const bool restBegins = cutAt == 0 && !fault.restNever;
        if (restBegins) reply.beginsRecord = false;
        Push(std::move(reply));
        // No chunk ends this record, and if any bytes went out, the line stays open and the next
        // record is marked as glued to it.
        if (fault.restNever) return;
        Chunk rest;
        rest.bytes = bytes.substr(cutAt);
        rest.at = due + fault.late;
        rest.record = index;
        rest.beginsRecord = restBegins;
        rest.endsRecord = true;
        Push(std::move(rest));
        return;
    }
    // The terminator is left off here; EmitDue adds it once a message has ended the stream.
    case Kind::Streaming:
        reply.bytes = text;
        reply.streaming = true;
        reply.endsRecord = true;
        Push(std::move(reply));
        return;
    case Kind::LookAlike:
        for (size_t i = 0; i < fault.pieces.size(); ++i) {
            Chunk piece;
            piece.bytes = fault.pieces[i] + (i + 1 == fault.pieces.size() ? term : std::string());
            // With `late` 100 ms and `gap` 50 ms, three pieces go 100, 150 and 200 ms after the
            // reply was due.
            piece.at = due + fault.late + fault.gap * static_cast<int>(i);
            piece.record = reply.record;
            piece.beginsRecord = i == 0;
            piece.endsRecord = i + 1 == fault.pieces.size();
            Push(std::move(piece));
        }
        return;
    default: break;
    }
    reply.bytes = text + term;
    reply.endsRecord = true;
    const Time at = reply.at;
    Push(std::move(reply));
    if (fault.kind == Kind::Extra || fault.kind == Kind::Unasked || fault.kind == Kind::Stray) {
        ReplyRecord unasked = record;
        unasked.who = ReplyRecord::Who::Unasked;
        if (fault.kind == Kind::Stray) {
            unasked.text = fault.text;
            unasked.client = -1;
            unasked.asksIdentity = false;
        }
        Chunk again;
        again.bytes = unasked.text + term;
        // Extra shares the reply's time; NextChunk lets the chunk in order go first on a tie, so
        // the copy follows the reply.
        again.at = fault.kind == Kind::Extra ? at : at + fault.late;
        again.record = AddRecord(std::move(unasked));
        again.beginsRecord = again.endsRecord = true;
        PushUnasked(std::move(again));
    }
}

// The total filler up to `now`, one character per whole millisecond: a stream from 100 ms has 3 at
// 103.7 ms. EmitDue subtracts what has gone already.
size_t ModelInstrument::FillerDue(const Chunk& chunk, Time now) const
{
    const Time until = chunk.streamEnded ? std::min(now, chunk.streamEnd) : now;
    if (until <= chunk.at) return 0;
    const auto ms = std::chrono::duration_cast<milliseconds>(until - chunk.at).count();
    return std::min<size_t>(static_cast<size_t>(ms), kMostFiller);
}

// Picks between the two queues and reports through `pbUnasked` which one the caller must pop. An
// unasked line goes first only when strictly earlier than the front of m_queue, or when that queue
// is empty.
ModelInstrument::Chunk* ModelInstrument::NextChunk(Time now, bool* pbUnasked)
{
    Chunk* front = m_queue.empty() ? nullptr : &m_queue.front();
    // A line under way is not broken into: its first bytes went, or its record had begun.
    const bool underWay = front != nullptr && (front->sent > 0 || front->fillerSent > 0 ||
                                               (!front->beginsRecord && RecordAt(front->record).begin >= 0));
    Chunk* unasked = m_unasked.empty() ? nullptr : &m_unasked.front();
    *pbUnasked = unasked != nullptr && !underWay && unasked->at <= now && (front == nullptr || unasked->at < front->at);
    if (*pbUnasked) return unasked;
    return front != nullptr && front->at <= now ? front : nullptr;
}

void ModelInstrument::EmitDue(Time now, std::string& out)
{
    if (now < m_heldUntil) return;
    bool bUnasked = false;
    while (Chunk* next = NextChunk(now, &bUnasked)) {
        Chunk& chunk = *next;
        // A stream stays at the front over several calls, so the test on `begin` keeps its first
        // position.
        if (chunk.beginsRecord && RecordAt(chunk.record).begin < 0) {
            ReplyRecord& record = RecordAt(chunk.record);
            record.begin = m_output;
            // A chunk that waited behind another counts as sent when that one was done, however
            // late this call comes.
            record.sent = std::max(chunk.at, m_lastDone);
            record.glued = m_bLineOpen;
        }
        // The buffer may already hold output, so only its growth shows whether this chunk added
        // anything.
        const size_t outBefore = out.size();
        if (chunk.sent < chunk.bytes.size()) {
            out.append(chunk.bytes, chunk.sent);
            m_output += static_cast<int64_t>(chunk.bytes.size() - chunk.sent);
            chunk.sent = chunk.bytes.size();
        }
        if (chunk.streaming) {
            const size_t filler = FillerDue(chunk, now);
            out.append(filler - chunk.fillerSent, kFiller);
            m_output += static_cast<int64_t>(filler - chunk.fillerSent);
            chunk.fillerSent = filler;
            // An unfinished stream stays in the queue and blocks everything behind it.
            if (!chunk.streamEnded) {
                if (out.size() > outBefore) m_bLineOpen = true;
                return;
            }
            // The filler joins the record's text only now that its length is final, and without
            // the terminator.
            RecordAt(chunk.record).text += std::string(chunk.fillerSent, kFiller);
            out += Terminator();
            m_output += static_cast<int64_t>(Terminator().size());
        }
        // An empty chunk, from a cut at 0, leaves the line state as it was.
        if (out.size() > outBefore) m_bLineOpen = out.back() != '\n';
        m_lastDone = std::max(m_lastDone, chunk.streaming ? chunk.streamEnd : chunk.at);
        if (chunk.endsRecord) RecordAt(chunk.record).end = m_output;
        (bUnasked ? m_unasked : m_queue).pop_front();
    }
}

// Meant for the state after EmitDue has run for the same `now`: an unasked line already due is
// left out, since it has gone by then or waits behind the front of m_queue.
std::optional<Time> ModelInstrument::NextDue(Time now) const
{
    if (Idle()) return std::nullopt;
    if (now < m_heldUntil) return m_heldUntil;
    std::optional<Time> next;
    if (!m_unasked.empty() && m_unasked.front().at > now) next = m_unasked.front().at;
    if (m_queue.empty()) return next;
    const Chunk& chunk = m_queue.front();
    std::optional<Time> inOrder = now;
    if (chunk.at > now) {
        inOrder = chunk.at;
    } else if (chunk.streaming && !chunk.streamEnded) {
        const size_t made = FillerDue(chunk, now);
        // The next filler character comes one millisecond after the last: with 3 made since 100
        // ms, at 104 ms. At kMostFiller no further time is due, and only a message moves the
        // stream on.
        inOrder = made >= kMostFiller ? std::nullopt : std::optional<Time>(chunk.at + milliseconds(made + 1));
    }
    if (!inOrder) return next;
    return next ? std::min(*next, *inOrder) : inOrder;
}

// Null when no reply to this number is on record, be it never made or since forgotten. The pointer
// must not be used after ForgetRecordsBefore has dropped the record.
const ReplyRecord* ModelInstrument::ClientReply(int n) const
{
    const auto found = m_clientRecord.find(n);
    return found == m_clientRecord.end() ? nullptr : &Record(found->second);
}

void ModelInstrument::ForgetRecordsBefore(int64_t position)
{
    // Chunks in order name records in order: the first one waiting names the oldest of them.
    int64_t inUse = m_queue.empty() ? RecordsEnd() : m_queue.front().record;
    for (const Chunk& chunk : m_unasked) inUse = std::min(inUse, chunk.record);
    while (!m_records.empty() && m_recordBase < inUse) {
        const ReplyRecord& record = m_records.front();
        // A reply that never went out has a negative `begin`, so it does not stop the clearing.
        if (record.begin >= position) break;
        const auto client = m_clientRecord.find(record.client);
        // A later query with the same number may have moved the entry to a newer record, which
        // must stay findable.
        if (client != m_clientRecord.end() && client->second == m_recordBase) m_clientRecord.erase(client);
        m_records.pop_front();
        ++m_recordBase;
    }
}

// The base rises with each message dropped, so the numbers of those that remain still hold. It
// stops when the list is empty, even if `number` is higher.
void ModelInstrument::ForgetMessagesBefore(int64_t number)
{
    while (!m_messages.empty() && m_messageBase < number) {
        m_messages.pop_front();
        ++m_messageBase;
    }
}

}  // namespace tdcmodel
