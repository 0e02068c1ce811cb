#include "tests/instrument/model/modelinstrument.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tdcmodel {

namespace {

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
    if (unit.size() <= h.size() || unit.compare(0, h.size(), h) != 0) return -1;
    const std::string digits = unit.substr(h.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || digits.size() > 9)
        return -1;
    return std::atoi(digits.c_str());
}

}  // namespace

const char* DialectName(Dialect dialect)
{
    switch (dialect) {
    case Dialect::Joined: return "Joined";
    case Dialect::Signed: return "Signed";
    case Dialect::LinePerQuery: return "LinePerQuery";
    case Dialect::FirstOnly: return "FirstOnly";
    case Dialect::Never: return "Never";
    case Dialect::Echo: return "Echo";
    case Dialect::CrLf: return "CrLf";
    }
    return "";
}

const std::string& ModelInstrument::Terminator() const
{
    static const std::string kLf = "\n", kCrLf = "\r\n";
    return m_dialect == Dialect::CrLf ? kCrLf : kLf;
}

void ModelInstrument::Receive(const char* data, size_t size, Time now)
{
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            m_input += data[i];
            continue;
        }
        std::string message;
        message.swap(m_input);
        if (!message.empty() && message.back() == '\r') message.pop_back();
        // A new message releases what waits for a command and ends a reply that streams.
        for (Chunk& chunk : m_queue) {
            if (chunk.heldForCommand) {
                chunk.heldForCommand = false;
                chunk.at = std::max(chunk.at, now);
            }
            if (chunk.streaming && !chunk.streamEnded) {
                chunk.streamEnded = true;
                chunk.streamEnd = std::max(now, chunk.at);
            }
        }
        Answer(message, now);
    }
}

std::vector<std::string> ModelInstrument::UnitAnswers(const std::string& message, int* pClient, bool* pbMarker,
                                                      bool* pbOpc)
{
    std::vector<std::string> answers;
    size_t units = 0, opcs = 0, start = 0;
    for (;;) {
        const size_t semicolon = message.find(';', start);
        const std::string unit = Upper(Trimmed(message.substr(start, semicolon - start)));
        ++units;
        int n = -1;
        if (unit == "*OPC?") {
            ++opcs;
            if (m_dialect != Dialect::Never) answers.push_back(m_dialect == Dialect::Signed ? "+1" : "1");
        } else if (unit == "*IDN?") {
            answers.push_back(kIdentity);
        } else if ((n = NumberAfter(unit, "Q? ")) >= 0) {
            *pClient = n;
            const auto text = m_replyTexts.find(n);
            answers.push_back(text != m_replyTexts.end() ? text->second : std::to_string(n));
        }
        // "*RST", "*CLS" and "SET <n>" have no answer; a unit the instrument does not know neither.
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
    }
    *pbOpc = opcs > 0;
    *pbMarker = opcs >= 2 && opcs == units;
    if (m_dialect == Dialect::FirstOnly && answers.size() > 1) answers.resize(1);
    return answers;
}

int ModelInstrument::AddRecord(ReplyRecord::Who who, int client, std::string text, Time asked)
{
    m_records.push_back({who, client, std::move(text), -1, -1, {}, asked, {}});
    const int index = static_cast<int>(m_records.size()) - 1;
    if (who == ReplyRecord::Who::Client) m_clientRecord[client] = index;
    return index;
}

void ModelInstrument::Push(Chunk chunk) { m_queue.push_back(std::move(chunk)); }

void ModelInstrument::Answer(const std::string& message, Time now)
{
    m_messages.push_back(message);
    int client = -1;
    bool bMarker = false, bOpc = false;
    const std::vector<std::string> answers = UnitAnswers(message, &client, &bMarker, &bOpc);
    if (bMarker) m_markerArrivals.push_back(now);
    Time due = now + m_answerTime;
    if (m_dialect == Dialect::Echo) {
        Chunk echo;
        echo.bytes = message + Terminator();
        echo.at = due;
        echo.record = AddRecord(ReplyRecord::Who::Echo, -1, message, now);
        echo.beginsRecord = echo.endsRecord = true;
        Push(std::move(echo));
    }
    // A pending operation holds "*OPC?" whether or not the instrument answers it.
    OpcHold hold;
    const bool bHeld = bOpc && !m_opcHolds.empty();
    if (bHeld) {
        hold = m_opcHolds.front();
        m_opcHolds.pop_front();
    }
    if (answers.empty()) return;
    std::string text;
    for (const std::string& answer : answers) {
        if (!text.empty()) text += m_dialect == Dialect::LinePerQuery ? Terminator() : std::string(";");
        text += answer;
    }
    Chunk reply;
    if (bHeld) {
        due += hold.hold;
        reply.heldForCommand = hold.untilNextCommand;
    }
    if (client >= 0) {
        QueueClientReply(text, client, now, due);
        return;
    }
    reply.bytes = text + Terminator();
    reply.at = due;
    reply.record = AddRecord(bMarker ? ReplyRecord::Who::Marker : ReplyRecord::Who::Other, -1, text, now);
    m_records[static_cast<size_t>(reply.record)].message = message;
    reply.beginsRecord = reply.endsRecord = true;
    Push(std::move(reply));
}

void ModelInstrument::QueueClientReply(const std::string& line, int client, Time asked, Time due)
{
    ReplyFault fault;
    if (!m_faults.empty()) {
        fault = std::move(m_faults.front());
        m_faults.pop_front();
    }
    using Kind = ReplyFault::Kind;
    const std::string& term = Terminator();
    std::string text = line;
    if (fault.kind == Kind::Refused) return;
    if (fault.kind == Kind::Garbled) text = "OVLD,1";
    if (fault.kind == Kind::LookAlike) {
        text.clear();
        for (const std::string& piece : fault.pieces) text += piece;
    }
    Chunk reply;
    reply.at = due;
    reply.record = AddRecord(ReplyRecord::Who::Client, client, text, asked);
    reply.beginsRecord = true;
    switch (fault.kind) {
    case Kind::Late: reply.at = due + fault.late; break;
    case Kind::Cut: {
        const std::string bytes = text + term;
        const size_t cutAt = std::min(fault.cutAt, bytes.size() - 1);
        const int record = reply.record;
        reply.bytes = bytes.substr(0, cutAt);
        // Cut before its first byte, the reply begins with its rest: it went out that late.
        const bool restBegins = cutAt == 0 && !fault.restNever;
        if (restBegins) reply.beginsRecord = false;
        Push(std::move(reply));
        if (fault.restNever) return;
        Chunk rest;
        rest.bytes = bytes.substr(cutAt);
        rest.at = due + fault.late;
        rest.record = record;
        rest.beginsRecord = restBegins;
        rest.endsRecord = true;
        Push(std::move(rest));
        return;
    }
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
    if (fault.kind == Kind::Extra || fault.kind == Kind::Unasked) {
        Chunk again;
        again.bytes = text + term;
        again.at = fault.kind == Kind::Extra ? at : at + fault.late;
        again.record = AddRecord(ReplyRecord::Who::Unasked, client, text, asked);
        again.beginsRecord = again.endsRecord = true;
        Push(std::move(again));
    }
}

size_t ModelInstrument::FillerDue(const Chunk& chunk, Time now) const
{
    const Time until = chunk.streamEnded ? std::min(now, chunk.streamEnd) : now;
    if (until <= chunk.at) return 0;
    const auto ms = std::chrono::duration_cast<milliseconds>(until - chunk.at).count();
    return std::min<size_t>(static_cast<size_t>(ms), kMostFiller);
}

void ModelInstrument::EmitDue(Time now, std::string& out)
{
    while (!m_queue.empty()) {
        Chunk& chunk = m_queue.front();
        if (chunk.heldForCommand || now < chunk.at) return;
        if (chunk.beginsRecord && m_records[chunk.record].begin < 0) {
            m_records[chunk.record].begin = m_output;
            m_records[chunk.record].sent = std::max(chunk.at, m_lastDone);
            m_records[chunk.record].glued = m_bLineOpen;
        }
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
            if (!chunk.streamEnded) return;
            m_records[chunk.record].text += std::string(chunk.fillerSent, kFiller);
            out += Terminator();
            m_output += static_cast<int64_t>(Terminator().size());
        }
        if (out.size() > outBefore) m_bLineOpen = out.back() != '\n';
        m_lastDone = std::max(m_lastDone, chunk.streaming ? chunk.streamEnd : chunk.at);
        if (chunk.endsRecord) m_records[chunk.record].end = m_output;
        m_queue.pop_front();
    }
}

std::optional<Time> ModelInstrument::NextDue(Time now) const
{
    if (m_queue.empty()) return std::nullopt;
    const Chunk& chunk = m_queue.front();
    if (chunk.heldForCommand) return std::nullopt;
    if (chunk.at > now) return chunk.at;
    if (chunk.streaming && !chunk.streamEnded) {
        const size_t made = FillerDue(chunk, now);
        if (made >= kMostFiller) return std::nullopt;
        return chunk.at + milliseconds(made + 1);
    }
    return now;
}

const ReplyRecord* ModelInstrument::ClientReply(int n) const
{
    const auto found = m_clientRecord.find(n);
    return found == m_clientRecord.end() ? nullptr : &m_records[found->second];
}

}  // namespace tdcmodel
