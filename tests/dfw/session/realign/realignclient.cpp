#include "tests/dfw/session/realign/realignclient.h"

#include <algorithm>
#include <cstdlib>

#include "platform/com/errorinfo.h"

namespace tdcmodel {

namespace {

std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a number query reads from a reply: its first line's leading number, or none.
bool NumberOf(const std::string& text, long* pValue)
{
    const std::string line = FirstLine(text);
    char* end = nullptr;
    *pValue = std::strtol(line.c_str(), &end, 10);
    return end != line.c_str();
}

bool ReadsNumber(CallKind kind)
{
    return kind == CallKind::QueryNumber || kind == CallKind::Queryf || kind == CallKind::Reset;
}

// What is wrong with the call's result as the line `record` (empty: it is that line).
std::string Mismatch(const CallResult& result, const ReplyRecord& record)
{
    if (ReadsNumber(result.kind)) {
        long expected = 0;
        if (!NumberOf(record.text, &expected) || std::to_string(expected) != result.got)
            return "the number is not its own reply's";
    } else if (result.got != WithoutLineEnd(record.text) && result.got != FirstLine(record.text)) {
        return "the text is not its own reply's";
    }
    return {};
}

}  // namespace

const char* CallKindName(CallKind kind)
{
    switch (kind) {
    case CallKind::QueryString: return "QueryString";
    case CallKind::QueryNumber: return "QueryNumber";
    case CallKind::Queryf: return "Queryf";
    case CallKind::OwnTimeout: return "OwnTimeout";
    case CallKind::IdnQuery: return "IdnQuery";
    case CallKind::Write: return "Write";
    case CallKind::Clear: return "Clear";
    case CallKind::Reset: return "Reset";
    case CallKind::DirectQuery: return "DirectQuery";
    }
    return "";
}

bool AsksReply(CallKind kind) { return kind != CallKind::Write && kind != CallKind::Clear; }

RealignClient::RealignClient(ModelLine& line, bool serial, LONG timeoutMs, int firstQuery)
    : m_line(line), m_serial(serial), m_timeoutMs(timeoutMs), m_next(firstQuery)
{
}

RealignClient::~RealignClient()
{
    m_session.Close();
    SetErrorInfo(0, nullptr);
}

HRESULT RealignClient::Open(LONG readBufferSize)
{
    const LONG keep = kIoKeepTimeout;
    HRESULT hr = m_session.Initialize(ModelLine::ResourceName(m_serial), &m_poller, &m_reporter, &m_enums);
    if (SUCCEEDED(hr)) hr = m_session.SetTimeout(m_timeoutMs);
    if (SUCCEEDED(hr)) hr = m_session.SetMaxResponseSize(64 * 1024);
    if (SUCCEEDED(hr) && readBufferSize > 0) hr = m_session.SetBufferSize(IO_BUFFER_READ, readBufferSize);
    // As the driver's Initialize: the status cleared, then the identity asked.
    if (SUCCEEDED(hr)) hr = m_session.WriteString("*CLS", true, keep);
    std::string identity;
    if (SUCCEEDED(hr)) hr = m_session.QueryString("*IDN?", identity, keep);
    if (SUCCEEDED(hr) && WithoutLineEnd(identity) != ModelInstrument::kIdentity) hr = E_FAIL;
    if (FAILED(hr)) m_openError = m_reporter.raised.empty() ? "" : m_reporter.raised.back().description;
    m_reporter.raised.clear();
    m_reporter.reports.clear();
    SetErrorInfo(0, nullptr);
    m_rightUpTo = m_line.TakenUpTo();
    m_lastClean = SUCCEEDED(hr);
    return hr;
}

template <class Body> HRESULT RealignClient::Timed(CallResult& result, LONG ownTimeoutMs, Body body)
{
    ModelClock& clock = m_line.Clock();
    const ModelInstrument& instrument = m_line.Instrument();
    const bool bInStep =
        result.sessionCalls == 0 && m_lastClean && instrument.Idle() && instrument.OutputSize() == m_rightUpTo;
    const LONG boundMs = bInStep ? ownTimeoutMs : std::max(ownTimeoutMs, m_timeoutMs) + m_timeoutMs;
    const Duration bound = milliseconds(boundMs) + kSlack;
    const int64_t messagesBefore = instrument.MessagesEnd();
    const Time start = clock.Now();
    const HRESULT hr = body();
    const Duration took = clock.Now() - start;
    ++result.sessionCalls;
    if (took > bound) result.boundBroken = true;
    if (took - bound > result.longest - result.longestBound || result.sessionCalls == 1) {
        result.longest = took;
        result.longestBound = bound;
    }
    int asked = 0, probeForm = 0;
    for (int64_t i = messagesBefore; i < instrument.MessagesEnd(); ++i) {
        const ReceivedMessage& message = instrument.Message(i);
        // A message a write cut off in an earlier call, ended by this call's first terminator, is
        // that call's, not a probe of this one.
        if (message.begun < start) continue;
        asked += message.asksIdentity ? 1 : 0;
        probeForm += message.asksIdentity && message.afterEmpty ? 1 : 0;
    }
    const int own = result.kind == CallKind::IdnQuery ? 1 : 0;
    const int probes = std::max(asked - own, probeForm);
    result.probes += probes;
    result.mostProbes = std::max(result.mostProbes, probes);
    if (asked - own > 1 || probeForm > 1) result.tooManyProbes = true;
    return hr;
}

CallResult RealignClient::Call(const CallSpec& spec)
{
    ModelInstrument& instrument = m_line.Instrument();
    instrument.ForgetRecordsBefore(std::min(m_rightUpTo, m_line.TakenUpTo()));
    instrument.ForgetMessagesBefore(instrument.MessagesEnd());
    m_callMessages = instrument.MessagesEnd();
    CallResult result;
    result.kind = spec.kind;
    const Time start = m_line.Clock().Now();
    const int n = m_next++;
    const std::string query = "Q? " + std::to_string(n);
    const LONG keep = kIoKeepTimeout;
    m_command.clear();
    switch (spec.kind) {
    case CallKind::QueryString:
    case CallKind::OwnTimeout: {
        result.query = n;
        m_command = query;
        const LONG own = spec.kind == CallKind::OwnTimeout ? (spec.longOwn ? 2 * m_timeoutMs : m_timeoutMs / 2) : keep;
        result.hr = Timed(result, own == keep ? m_timeoutMs : own,
                          [&] { return m_session.QueryString(query, result.got, own); });
        result.got = WithoutLineEnd(result.got);
        break;
    }
    case CallKind::QueryNumber: {
        result.query = n;
        m_command = query;
        LONG value = -1;
        result.hr = Timed(result, m_timeoutMs, [&] { return m_session.QueryNumber(query, &value, true, keep); });
        result.got = std::to_string(value);
        break;
    }
    case CallKind::Queryf: {
        result.query = n;
        m_command = query;
        LONG value = -1;
        result.hr = Timed(result, m_timeoutMs, [&] { return m_session.Queryf("Q? %d", "%ld", n, &value); });
        result.got = std::to_string(value);
        break;
    }
    case CallKind::IdnQuery:
        m_command = "*IDN?";
        result.hr = Timed(result, m_timeoutMs, [&] { return m_session.QueryString(m_command, result.got, keep); });
        result.got = WithoutLineEnd(result.got);
        break;
    case CallKind::Write:
        m_command = "SET " + std::to_string(n);
        result.hr = Timed(result, m_timeoutMs, [&] { return m_session.WriteString(m_command, true, keep); });
        break;
    case CallKind::Clear: result.hr = Timed(result, m_timeoutMs, [&] { return m_session.Clear(); }); break;
    case CallKind::Reset: {
        m_command = kResetCommand;
        LONG complete = -1;
        result.hr = Timed(result, ResetTimeoutMs(),
                          [&] { return m_session.QueryNumber(m_command, &complete, true, ResetTimeoutMs()); });
        result.got = std::to_string(complete);
        break;
    }
    case CallKind::DirectQuery:
        result.query = n;
        m_command = query;
        result.hr = DirectQuery(result, spec, query);
        break;
    }
    result.took = m_line.Clock().Now() - start;
    result.messages = static_cast<int>(instrument.MessagesEnd() - m_callMessages);
    if (AsksReply(spec.kind) && SUCCEEDED(result.hr)) Judge(result);
    // What the session reported is kept for the last call only: a long run holds no history.
    if (FAILED(result.hr) && !m_reporter.raised.empty()) result.error = m_reporter.raised.back().description;
    m_reporter.raised.clear();
    m_reporter.reports.clear();
    if (FAILED(result.hr) || spec.kind == CallKind::Clear) m_shifted = false;
    m_lastClean = SUCCEEDED(result.hr) && spec.kind != CallKind::Clear && spec.kind != CallKind::DirectQuery &&
                  (!result.judged || result.right);
    SetErrorInfo(0, nullptr);
    return result;
}

HRESULT RealignClient::DirectQuery(CallResult& result, const CallSpec& spec, const std::string& command)
{
    const LONG keep = kIoKeepTimeout;
    const std::string line = command + "\n";
    LONG sent = 0;
    HRESULT hr = Timed(result, m_timeoutMs, [&] {
        return m_session.LowLevelWrite(line.data(), static_cast<LONG>(line.size()), &sent, keep);
    });
    // A streaming reply may never end a line: the reads stop after a bounded number. A client of
    // an echoing instrument reads past its command's echo itself: direct I/O is raw.
    std::string room(static_cast<size_t>(std::max(spec.room, 1)), '\0');
    constexpr int kMostReads = 400;
    std::string gathered;
    bool bEchoPassed = false;
    for (int i = 0; SUCCEEDED(hr) && i < kMostReads; ++i) {
        LONG actual = 0;
        hr = Timed(result, m_timeoutMs, [&] {
            return m_session.LowLevelRead(room.data(), static_cast<LONG>(room.size()), &actual, keep);
        });
        if (FAILED(hr)) break;
        gathered.append(room.data(), static_cast<size_t>(std::max<LONG>(actual, 0)));
        for (size_t lf; (lf = gathered.find('\n')) != std::string::npos;) {
            std::string first = WithoutLineEnd(gathered.substr(0, lf + 1));
            gathered.erase(0, lf + 1);
            if (!bEchoPassed && first == command) {
                bEchoPassed = true;
                continue;
            }
            result.got = std::move(first);
            return S_OK;
        }
    }
    return FAILED(hr) ? hr : E_FAIL;
}

bool RealignClient::ReachedWhole(const ReplyRecord& record) const
{
    if (record.end >= 0 && record.end <= m_line.TakenUpTo()) return true;
    // A reply of several lines has reached the session for a call that reads its first, once that
    // line has come whole: the lines after it are the session's to drop.
    const size_t lf = record.text.find('\n');
    return lf != std::string::npos && record.begin >= 0 &&
           record.begin + static_cast<int64_t>(lf) + 1 <= m_line.TakenUpTo();
}

void RealignClient::Judge(CallResult& result)
{
    const ModelInstrument& instrument = m_line.Instrument();
    result.judged = true;
    const ReplyRecord* own = nullptr;
    if (result.kind == CallKind::IdnQuery) {
        own = IdentityTaken(result);
        if (own == nullptr) result.why = "neither the identity nor its own reply had reached the session";
    } else if (EndsWith(result.got, ModelInstrument::kIdentity)) {
        result.why = "a line ending with the identity taken for another command's reply";
    } else {
        own = result.kind == CallKind::Reset ? ResetReply() : instrument.ClientReply(result.query);
        if (own == nullptr)
            result.why = "no reply of its own was ever made";
        else if (!ReachedWhole(*own) && !NumberTaken(result, *own))
            result.why = "its own reply had not reached the session whole";
        else
            result.why = Mismatch(result, *own);
    }
    result.right = result.why.empty();
    if (result.right) {
        // An identity query that took another message's identity, behind an identity sent unasked,
        // leaves the session one behind as far as any client can see.
        const bool bOwn = own->who == ReplyRecord::Who::Reply && own->messageNumber >= m_callMessages;
        m_shifted = result.kind == CallKind::IdnQuery && !bOwn && UnaskedIdentitySince(m_rightUpTo);
        // The lines of a reply after its first are left for the session to drop.
        // (A number read before its list had come whole: from the list's start.)
        const int64_t upTo = own->text.find('\n') == std::string::npos && own->end >= 0 ? own->end : own->begin;
        m_rightUpTo = std::max(m_rightUpTo, upTo);
    } else if (ShiftedByUnasked(result) || ShiftedByIdentityLookAlike(result)) {
        result.excused = true;
        m_shifted = true;
    } else {
        result.wrong = true;
    }
}

const ReplyRecord* RealignClient::IdentityTaken(const CallResult& result) const
{
    const ModelInstrument& instrument = m_line.Instrument();
    for (int64_t i = instrument.RecordsBegin(); i < instrument.RecordsEnd(); ++i) {
        const ReplyRecord& record = instrument.Record(i);
        if (record.begin < m_rightUpTo || !ReachedWhole(record)) continue;
        const bool identity = result.got == ModelInstrument::kIdentity && EndsWith(record.text, result.got);
        const bool ownReply = record.who == ReplyRecord::Who::Reply && record.asksIdentity &&
                              record.messageNumber >= m_callMessages && Mismatch(result, record).empty();
        if (identity || ownReply) return &record;
    }
    return nullptr;
}

const ReplyRecord* RealignClient::ResetReply() const
{
    const ModelInstrument& instrument = m_line.Instrument();
    for (int64_t i = instrument.RecordsBegin(); i < instrument.RecordsEnd(); ++i) {
        const ReplyRecord& record = instrument.Record(i);
        if (record.who == ReplyRecord::Who::Reply && record.messageNumber >= m_callMessages &&
            record.message == kResetCommand)
            return &record;
    }
    return nullptr;
}

const ReceivedMessage* RealignClient::CommandMessage() const
{
    const ModelInstrument& instrument = m_line.Instrument();
    if (m_command.empty()) return nullptr;
    for (int64_t i = instrument.MessagesEnd(); i-- > std::max(m_callMessages, instrument.MessagesBegin());)
        if (instrument.Message(i).text == m_command) return &instrument.Message(i);
    return nullptr;
}

bool RealignClient::CommandReached() const
{
    const ReceivedMessage* message = CommandMessage();
    return message != nullptr && !message->lost;
}

bool RealignClient::CommandLost() const
{
    const ReceivedMessage* message = CommandMessage();
    return message != nullptr && message->lost;
}

bool RealignClient::ShiftedByUnasked(const CallResult& result) const
{
    const ReceivedMessage* command = CommandMessage();
    if (command == nullptr) return false;
    if (ProbeAnsweredByUnasked(*command, result)) return true;
    // The last look for stale bytes before the command went out came a transfer before it at the
    // latest; what was sent by then it could have found.
    const Time looked = command->arrived - ModelLine::kTransferCost;
    const ModelInstrument& instrument = m_line.Instrument();
    for (int64_t i = instrument.RecordsBegin(); i < instrument.RecordsEnd(); ++i) {
        const ReplyRecord& record = instrument.Record(i);
        if (record.begin < m_rightUpTo || !ReachedWhole(record) || record.sent <= looked) continue;
        if ((record.who == ReplyRecord::Who::Unasked || m_shifted) && Mismatch(result, record).empty()) return true;
        // Glued to the start of a line whose end never came (a direct read takes what comes).
        if (record.who == ReplyRecord::Who::Unasked && record.glued && result.got.size() > record.text.size() &&
            EndsWith(result.got, record.text))
            return true;
    }
    return false;
}

// A line like the identity that answers no identity query, since the last right answer, may have
// been taken for a probe's: no client can tell, and a reply sent since may then stand one call
// early.
bool RealignClient::ShiftedByIdentityLookAlike(const CallResult& result) const
{
    if (!UnaskedIdentitySince(m_rightUpTo)) return false;
    const ModelInstrument& instrument = m_line.Instrument();
    for (int64_t i = instrument.RecordsBegin(); i < instrument.RecordsEnd(); ++i) {
        const ReplyRecord& record = instrument.Record(i);
        if (record.begin >= m_rightUpTo && ReachedWhole(record) && Mismatch(result, record).empty()) return true;
    }
    return false;
}

bool RealignClient::UnaskedIdentitySince(int64_t position) const
{
    const ModelInstrument& instrument = m_line.Instrument();
    for (int64_t i = instrument.RecordsBegin(); i < instrument.RecordsEnd(); ++i) {
        const ReplyRecord& record = instrument.Record(i);
        // (A reply like the identity to a query that did not ask it breaks the identity's promise as
        // much as one sent unasked.)
        const bool bAnswersNoIdentityQuery =
            record.who == ReplyRecord::Who::Unasked || (record.who == ReplyRecord::Who::Reply && !record.asksIdentity);
        if (bAnswersNoIdentityQuery && record.begin >= position && EndsWith(record.text, ModelInstrument::kIdentity))
            return true;
    }
    return false;
}

// A probe of this call, then an identity sent unasked after it and before the command: no client
// can tell that line from the probe's answer, and the probe's own answer then stands where the
// command's reply should.
bool RealignClient::ProbeAnsweredByUnasked(const ReceivedMessage& command, const CallResult& result) const
{
    const ModelInstrument& instrument = m_line.Instrument();
    const ReceivedMessage* probe = nullptr;
    for (int64_t i = std::max(m_callMessages, instrument.MessagesBegin()); i < command.number; ++i)
        if (instrument.Message(i).asksIdentity && instrument.Message(i).afterEmpty) probe = &instrument.Message(i);
    if (probe == nullptr) return false;
    bool bUnaskedIdentity = false;
    for (int64_t i = instrument.RecordsBegin(); i < instrument.RecordsEnd() && !bUnaskedIdentity; ++i) {
        const ReplyRecord& record = instrument.Record(i);
        bUnaskedIdentity = record.who == ReplyRecord::Who::Unasked && EndsWith(record.text, ModelInstrument::kIdentity) &&
                           record.sent >= probe->arrived && record.sent <= command.arrived;
    }
    if (!bUnaskedIdentity) return false;
    for (int64_t i = instrument.RecordsBegin(); i < instrument.RecordsEnd(); ++i) {
        const ReplyRecord& record = instrument.Record(i);
        if (record.sent >= probe->arrived && ReachedWhole(record) && Mismatch(result, record).empty()) return true;
    }
    return false;
}

bool RealignClient::NumberTaken(const CallResult& result, const ReplyRecord& own) const
{
    // A formatted read of a number ends at the separator behind it: the rest of a list may come
    // later.
    const size_t separator = own.text.find_first_of(";,");
    return ReadsNumber(result.kind) && own.begin >= 0 && separator != std::string::npos &&
           own.begin + static_cast<int64_t>(separator) < m_line.TakenUpTo();
}

}  // namespace tdcmodel
