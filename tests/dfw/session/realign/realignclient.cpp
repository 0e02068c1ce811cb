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

// What a number query reads from a reply: its first line's leading number, or none.
bool NumberOf(const std::string& text, long* pValue)
{
    const std::string line = FirstLine(text);
    char* end = nullptr;
    *pValue = std::strtol(line.c_str(), &end, 10);
    return end != line.c_str();
}

bool IsNumberCall(CallKind kind) { return kind == CallKind::QueryNumber || kind == CallKind::Queryf; }

// What is wrong with the call's result as the reply `record` (empty: it is that reply).
std::string Mismatch(const CallResult& result, const ReplyRecord& record)
{
    if (result.kind == CallKind::Reset || IsNumberCall(result.kind)) {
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
    case CallKind::Write: return "Write";
    case CallKind::Clear: return "Clear";
    case CallKind::Reset: return "Reset";
    case CallKind::DirectQuery: return "DirectQuery";
    }
    return "";
}

RealignClient::RealignClient(ModelLine& line, bool serial, LONG timeoutMs)
    : m_line(line), m_serial(serial), m_timeoutMs(timeoutMs)
{
}

RealignClient::~RealignClient()
{
    m_session.Close();
    SetErrorInfo(0, nullptr);
}

HRESULT RealignClient::Open(LONG readBufferSize)
{
    HRESULT hr = m_session.Initialize(ModelLine::ResourceName(m_serial), &m_poller, &m_reporter, &m_enums);
    if (SUCCEEDED(hr)) hr = m_session.SetTimeout(m_timeoutMs);
    if (SUCCEEDED(hr)) hr = m_session.SetMaxResponseSize(64 * 1024);
    if (SUCCEEDED(hr) && readBufferSize > 0) hr = m_session.SetBufferSize(IO_BUFFER_READ, readBufferSize);
    // The identity, as the driver's Initialize reads it: a stream line comes back in step by it.
    std::string identity;
    if (SUCCEEDED(hr)) hr = m_session.QueryString("*IDN?", identity, -2);
    return hr;
}

template <class Body> HRESULT RealignClient::Timed(CallResult& result, LONG ownTimeoutMs, Body body)
{
    ModelClock& clock = m_line.Clock();
    // A call that begins on a quiet line in step (the last call succeeded, and not only by a direct
    // read since a failure, with no other reply in front of its own; nothing is left unread and
    // nothing more is coming) must end within its time-out; any other may first bring the line
    // back, within the session's time-out more.
    const ModelInstrument& instrument = m_line.Instrument();
    const bool bQuiet = instrument.Idle() && instrument.OutputSize() == m_rightUpTo;
    const Duration bound =
        milliseconds(ownTimeoutMs + (m_lastFailed || m_lastFoundOutOfStep || !bQuiet ? m_timeoutMs : 0)) + kSlack;
    const Time start = clock.Now();
    const HRESULT hr = body();
    const Duration took = clock.Now() - start;
    ++result.sessionCalls;
    if (took > bound) result.boundBroken = true;
    if (took - bound > result.longest - result.longestBound || result.sessionCalls == 1) {
        result.longest = took;
        result.longestBound = bound;
    }
    // A direct read takes whatever comes: its success shows the session nothing of the step.
    m_lastFailed =
        FAILED(hr) || result.kind == CallKind::Clear || (result.kind == CallKind::DirectQuery && m_lastFailed);
    SetErrorInfo(0, nullptr);
    return hr;
}

CallResult RealignClient::Call(const CallSpec& spec)
{
    CallResult result;
    result.kind = spec.kind;
    const size_t recordsBefore = m_line.Instrument().Records().size();
    const int n = m_next++;
    const std::string command = "Q? " + std::to_string(n);
    const LONG keep = kIoKeepTimeout;
    switch (spec.kind) {
    case CallKind::QueryString:
    case CallKind::OwnTimeout: {
        result.query = n;
        const LONG own = spec.kind == CallKind::OwnTimeout ? (spec.longOwn ? 2 * m_timeoutMs : m_timeoutMs / 2) : keep;
        result.hr = Timed(result, own == keep ? m_timeoutMs : own,
                          [&] { return m_session.QueryString(command, result.got, own); });
        result.got = WithoutLineEnd(result.got);
        break;
    }
    case CallKind::QueryNumber: {
        result.query = n;
        LONG value = -1;
        result.hr = Timed(result, m_timeoutMs, [&] { return m_session.QueryNumber(command, &value, true, keep); });
        result.got = std::to_string(value);
        break;
    }
    case CallKind::Queryf: {
        result.query = n;
        LONG value = -1;
        result.hr = Timed(result, m_timeoutMs, [&] { return m_session.Queryf("Q? %d", "%ld", n, &value); });
        result.got = std::to_string(value);
        break;
    }
    case CallKind::Write:
        result.hr = Timed(result, m_timeoutMs,
                          [&] { return m_session.WriteString("SET " + std::to_string(n), true, keep); });
        if (SUCCEEDED(result.hr)) m_sentCommands.push_back(n);
        break;
    case CallKind::Clear: result.hr = Timed(result, m_timeoutMs, [&] { return m_session.Clear(); }); break;
    case CallKind::Reset: {
        LONG complete = -1;
        result.hr = Timed(result, ResetTimeoutMs(), [&] {
            return m_session.QueryNumber(std::string(kResetCommand), &complete, true, ResetTimeoutMs());
        });
        result.got = std::to_string(complete);
        break;
    }
    case CallKind::DirectQuery: {
        result.query = n;
        const std::string line = command + "\n";
        m_outputBeforeDirect = m_line.Instrument().OutputSize();
        m_directSentAt = m_line.Clock().Now();
        LONG sent = 0;
        result.hr = Timed(result, m_timeoutMs, [&] {
            return m_session.LowLevelWrite(line.data(), static_cast<LONG>(line.size()), &sent, keep);
        });
        // A streaming reply may never end a line: the reads stop after a bounded number.
        std::string room(static_cast<size_t>(std::max(spec.room, 1)), '\0');
        constexpr int kMostReads = 400;
        std::string gathered;
        for (int i = 0; SUCCEEDED(result.hr) && i < kMostReads; ++i) {
            LONG actual = 0;
            result.hr = Timed(result, m_timeoutMs, [&] {
                return m_session.LowLevelRead(room.data(), static_cast<LONG>(room.size()), &actual, keep);
            });
            if (SUCCEEDED(result.hr)) gathered.append(room.data(), static_cast<size_t>(std::max<LONG>(actual, 0)));
            if (!gathered.empty() && gathered.back() == '\n') break;
        }
        if (SUCCEEDED(result.hr) && (gathered.empty() || gathered.back() != '\n')) result.hr = E_FAIL;
        result.got = WithoutLineEnd(gathered);
        break;
    }
    }
    if (spec.kind != CallKind::Write && spec.kind != CallKind::Clear && SUCCEEDED(result.hr))
        Judge(result, recordsBefore);
    return result;
}

void RealignClient::Judge(CallResult& result, size_t recordsBefore)
{
    const ModelInstrument& instrument = m_line.Instrument();
    result.judged = true;
    m_lastFoundOutOfStep = false;
    const ReplyRecord* own = nullptr;
    if (result.kind == CallKind::Reset) {
        for (size_t i = recordsBefore; i < instrument.Records().size() && own == nullptr; ++i)
            if (instrument.Records()[i].who == ReplyRecord::Who::Other && instrument.Records()[i].message == kResetCommand)
                own = &instrument.Records()[i];
    } else {
        own = instrument.ClientReply(result.query);
    }
    if (own == nullptr) {
        result.why = "no reply of its own was ever sent";
    } else if ((own->end < 0 || own->end > m_line.TakenUpTo()) && !NumberTaken(result, *own)) {
        result.why = "its own reply had not reached the session whole";
    } else {
        result.why = Mismatch(result, *own);
    }
    result.right = result.why.empty();
    // A direct read takes the lines in the order they came: where a line sent before the query and
    // not yet taken reads the same as its own reply, the read took that one.
    if (result.right && result.kind == CallKind::DirectQuery && EarlierLookAlikeUnread(result, *own)) {
        result.right = false;
        result.why = "a line sent before it, not yet taken, reads the same";
    }
    // Its own echo, whole or behind the bytes of a line left open, which no read can part from it.
    const std::string echo = "Q? " + std::to_string(result.query);
    const bool bGluedEcho =
        result.got.size() > echo.size() && result.got.compare(result.got.size() - echo.size(), echo.size(), echo) == 0 &&
        std::any_of(instrument.Records().begin(), instrument.Records().end(), [&](const ReplyRecord& record) {
            return record.who == ReplyRecord::Who::Echo && record.glued && record.text == echo;
        });
    const bool bOwnEcho = result.kind != CallKind::Reset && (result.got == echo || bGluedEcho);
    if (!result.right && instrument.GetDialect() == Dialect::Echo && bOwnEcho) {
        result.echoed = true;
    } else if (result.right) {
        // Another query's reply (or one sent unasked) in front of its own showed the session the
        // line out of step, where a reply sent unasked put a call before it a reply behind: the
        // next call may bring the line back.
        const std::vector<ReplyRecord>& records = instrument.Records();
        m_lastFoundOutOfStep = std::any_of(records.begin(), records.end(), [&](const ReplyRecord& record) {
            return (record.who == ReplyRecord::Who::Client || record.who == ReplyRecord::Who::Unasked) &&
                   &record != own && record.begin >= m_rightUpTo && record.begin < own->begin;
        });
        // The lines of a reply after its first are left for the session to drop.
        // (A number read before its list had come whole: from the list's start.)
        m_rightUpTo = own->text.find('\n') == std::string::npos && own->end >= 0 ? own->end : own->begin;
    } else if (result.kind == CallKind::DirectQuery && ReadAhead(result)) {
        result.readAhead = true;
    } else if (UnaskedSinceRight()) {
        result.unaskedWrong = true;
    } else if (LateBeyondWait(result)) {
        result.lateBeyondWait = true;
    } else {
        result.wrong = true;
    }
}

bool RealignClient::NumberTaken(const CallResult& result, const ReplyRecord& own) const
{
    // A formatted read of a number ends at the separator behind it: the rest of a list may come
    // later.
    const size_t separator = own.text.find_first_of(";,");
    return IsNumberCall(result.kind) && own.begin >= 0 && separator != std::string::npos &&
           own.begin + static_cast<int64_t>(separator) < m_line.TakenUpTo();
}

bool RealignClient::UnaskedSinceRight() const
{
    // By its place in the output, not by when it went: one sent right behind a reply (or with it)
    // is after that reply's answer even where it went before the call was judged.
    const std::vector<ReplyRecord>& records = m_line.Instrument().Records();
    return std::any_of(records.begin(), records.end(), [&](const ReplyRecord& record) {
        return record.who == ReplyRecord::Who::Unasked && record.begin >= m_rightUpTo;
    });
}

bool RealignClient::SentBeforeDirect(const ReplyRecord& record) const
{
    const bool clients = record.who == ReplyRecord::Who::Client || record.who == ReplyRecord::Who::Echo ||
                         record.who == ReplyRecord::Who::Unasked;
    return clients && (record.begin < m_outputBeforeDirect || record.asked <= m_directSentAt);
}

bool RealignClient::EarlierLookAlikeUnread(const CallResult& result, const ReplyRecord& own) const
{
    const std::vector<ReplyRecord>& records = m_line.Instrument().Records();
    return std::any_of(records.begin(), records.end(), [&](const ReplyRecord& record) {
        return &record != &own && SentBeforeDirect(record) && record.begin >= m_rightUpTo && record.begin < own.begin &&
               Mismatch(result, record).empty();
    });
}

bool RealignClient::ReadAhead(const CallResult& result) const
{
    // A line left open (a cut reply whose rest never came) ends only with what the instrument sends
    // next: what went glued to its end, sent before the query too or the query's own reply, comes
    // off it first.
    // (Of a reply of several lines, only the first goes into that line: a read ends at its end.)
    const std::vector<ReplyRecord>& records = m_line.Instrument().Records();
    const auto firstLine = [](const ReplyRecord& record) {
        const std::string text = WithoutLineEnd(record.text);
        return text.substr(0, text.find('\n'));
    };
    CallResult part = result;
    for (;;) {
        if (ReadAheadWhole(part)) return true;
        const auto glued = std::find_if(records.begin(), records.end(), [&](const ReplyRecord& record) {
            const std::string text = firstLine(record);
            const bool own = record.who == ReplyRecord::Who::Client && record.client == result.query;
            return record.glued && record.begin >= m_rightUpTo && (own || SentBeforeDirect(record)) &&
                   part.got.size() > text.size() &&
                   part.got.compare(part.got.size() - text.size(), text.size(), text) == 0;
        });
        if (glued == records.end()) return false;
        // (A line left open between the two bytes of a CR LF keeps its CR.)
        part.got = WithoutLineEnd(part.got.substr(0, part.got.size() - firstLine(*glued).size()));
    }
}

bool RealignClient::ReadAheadWhole(const CallResult& result) const
{
    // The reply whole, or one of its lines (a reply of several lines whose first a query took), or
    // the rest of a line where an earlier direct read stopped inside it.
    // What of a reply went out: all of it, or up to where the instrument's next bytes began (a cut
    // reply whose rest never came).
    const std::vector<ReplyRecord>& all = m_line.Instrument().Records();
    const auto sentOf = [&](const ReplyRecord& record) {
        std::string_view text = record.text;
        if (record.end >= 0 || record.begin < 0) return text;
        int64_t next = m_line.Instrument().OutputSize();
        for (const ReplyRecord& other : all)
            if (other.begin > record.begin) next = std::min(next, other.begin);
        return text.substr(0, static_cast<size_t>(std::max<int64_t>(next - record.begin, 0)));
    };
    const auto tailOf = [&](const ReplyRecord& record) {
        const std::string_view sent = sentOf(record);
        for (size_t start = 0; start <= sent.size();) {
            size_t end = sent.find('\n', start);
            if (end == std::string::npos) end = sent.size();
            const std::string_view line = sent.substr(start, end - start);
            if (line.size() >= result.got.size() && line.substr(line.size() - result.got.size()) == result.got)
                return true;
            start = end + 1;
        }
        return false;
    };
    // A line of the client's own messages (a reply, an echo, one sent unasked), in the order the
    // instrument sent them: begun before the query went out, or answering a message that had.
    const std::vector<ReplyRecord>& records = m_line.Instrument().Records();
    return std::any_of(records.begin(), records.end(), [&](const ReplyRecord& record) {
        // The rest of the last right reply, whose start a formatted read took (a number), too.
        const bool restOfRight = record.end == m_rightUpTo && record.begin < m_rightUpTo && tailOf(record);
        return SentBeforeDirect(record) &&
               (restOfRight || (record.begin >= m_rightUpTo && (Mismatch(result, record).empty() || tailOf(record))));
    });
}

bool RealignClient::LateBeyondWait(const CallResult& result) const
{
    const ModelInstrument& instrument = m_line.Instrument();
    if (instrument.GetDialect() != Dialect::Never) return false;
    const Duration wait = milliseconds(kLateBeyondWaitTimeouts * m_timeoutMs);
    // One that late, taken behind the last right answer, puts every later answer out of place
    // while the instrument answers each query only after the next has gone out; whole or not (a
    // cut reply whose rest never came shifts the line as much with its first bytes).
    for (const ReplyRecord& record : instrument.Records())
        if (record.who == ReplyRecord::Who::Client && record.begin >= m_rightUpTo &&
            record.begin < m_line.TakenUpTo() && record.sent - record.asked > wait)
            return true;
    // Every other query's reply that had reached the session and reads as the result must have
    // been that late: where one of them was not, the answer is simply wrong.
    // (A number read takes the number at the start of a list that has not come whole.)
    const auto reached = [&](const ReplyRecord& record) {
        return (record.end >= 0 && record.end <= m_line.TakenUpTo()) || NumberTaken(result, record);
    };
    bool bLate = false;
    for (const ReplyRecord& record : instrument.Records()) {
        if (record.who != ReplyRecord::Who::Client || record.client == result.query) continue;
        if (!reached(record) || !Mismatch(result, record).empty()) continue;
        if (record.sent - record.asked <= wait) return false;
        bLate = true;
    }
    return bLate;
}

}  // namespace tdcmodel
