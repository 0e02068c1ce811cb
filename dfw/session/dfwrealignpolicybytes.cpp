// The policy's reading of the bytes: lines as they come (a definite-length block's payload is no
// line end), the line in front of a reply, and a description for a failing check.
#include "dfw/session/dfwrealignpolicy.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// ---------------------------------------------------------------- the bytes

size_t CRealignPolicy::BlockPayload(std::string_view header)
{
    // "#", the count of length digits (1-9), the digits: the header of a definite-length block.
    // A longer payload than kLongestBlockSkipped is taken for a stray "#": skipping it could hide
    // every answer behind it.
    constexpr size_t kLongestBlockSkipped = 64 * 1024;
    if (header.size() < 3 || header[0] != '#' || header[1] < '1' || header[1] > '9') return 0;
    const size_t digits = static_cast<size_t>(header[1] - '0');
    if (header.size() != 2 + digits) return 0;
    size_t count = 0;
    for (char c : header.substr(2)) {
        if (c < '0' || c > '9') return 0;
        count = count * 10 + static_cast<size_t>(c - '0');
        if (count > kLongestBlockSkipped) return 0;
    }
    return count;
}

bool CRealignPolicy::AsksOnlyOpc(std::string_view message)
{
    // Quotes or a block could hide a unit's end: such a message is taken to ask something else.
    if (message.find_first_of("\"'#") != std::string_view::npos) return false;
    bool asks = false;
    for (size_t start = 0; start <= message.size();) {
        size_t end = message.find(';', start);
        if (end == std::string_view::npos) end = message.size();
        std::string_view unit = message.substr(start, end - start);
        while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.front()))) unit.remove_prefix(1);
        while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.back()))) unit.remove_suffix(1);
        if (unit.find('?') != std::string_view::npos) {
            constexpr std::string_view kOpc = "*OPC?";
            const bool opc = unit.size() == kOpc.size() &&
                             std::equal(unit.begin(), unit.end(), kOpc.begin(), [](char a, char b) {
                                 return std::toupper(static_cast<unsigned char>(a)) == b;
                             });
            if (!opc) return false;
            asks = true;
        }
        start = end + 1;
    }
    return asks;
}

bool CRealignPolicy::EndsWithAnswer(const Line& line, int queries)
{
    if (!line.startSeen || line.block || line.length != line.head.size()) return false;
    // Each element is "1" or "+1": the answer's start lies within three bytes an element of
    // the end, behind at least one byte of the line it was glued to.
    const size_t longest = 3 * static_cast<size_t>(queries);
    for (size_t start = line.head.size() > longest ? line.head.size() - longest : 1; start < line.head.size(); ++start)
        if (AnswerElements(std::string_view(line.head).substr(start)) == queries) return true;
    return false;
}

bool CRealignPolicy::InsideBlock(std::string_view line)
{
    if (line.size() < 3 || line[0] != '#' || line[1] < '1' || line[1] > '9') return false;
    const size_t header = 2 + static_cast<size_t>(line[1] - '0');
    if (line.size() < header) return false;
    const size_t payload = BlockPayload(line.substr(0, header));
    return payload > 0 && line.size() < header + payload;
}

void CRealignPolicy::AppendToLine(const char* data, size_t size)
{
    const size_t room = kHeadKept - std::min(m_line.head.size(), kHeadKept);
    m_line.head.append(data, std::min(size, room));
    m_line.length += size;
}

void CRealignPolicy::Feed(const char* data, size_t size, TimePoint now)
{
    if (size == 0) return;
    m_lastByte = now;
    constexpr size_t kLongestBlockHeader = 11;  // "#9" and nine digits
    for (size_t at = 0; at < size;) {
        if (!m_bLineOpen) {
            m_bLineOpen = true;
            m_line = {};
        }
        if (m_blockLeft > 0) {
            // A block's payload may hold the terminator: it ends no line there.
            const size_t skipped = std::min(m_blockLeft, size - at);
            m_blockLeft -= skipped;
            m_line.length += skipped;
            at += skipped;
            continue;
        }
        const bool header = m_line.startSeen && m_line.length < kLongestBlockHeader &&
                            (m_line.length == 0 ? data[at] == '#' : m_line.head.front() == '#');
        if (header && data[at] != m_terminator) {
            // A header is taken a byte at a time: where it ends, the payload begins.
            AppendToLine(data + at, 1);
            ++at;
            m_blockLeft = BlockPayload(m_line.head);
            if (m_blockLeft > 0) m_line.block = true;
            continue;
        }
        const void* found = std::memchr(data + at, static_cast<unsigned char>(m_terminator), size - at);
        const size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
        AppendToLine(data + at, end - at);
        if (found == nullptr) break;
        at = end + 1;
        Line line = std::move(m_line);
        if (!line.head.empty() && line.head.size() == line.length && line.head.back() == '\r') {
            line.head.pop_back();
            --line.length;
        }
        LineEnded();
        TakeLine(line);
    }
}

CRealignPolicy::Line CRealignPolicy::LineOf(std::string_view bytes) const
{
    Line line;
    if (m_bLineOpen) line = m_line;
    line.head.append(bytes.substr(0, kHeadKept - std::min(line.head.size(), kHeadKept)));
    line.length += bytes.size();
    if (line.startSeen && !line.head.empty() && line.head.front() == '#') line.block = true;
    if (!line.head.empty() && line.head.size() == line.length && line.head.back() == '\r') {
        line.head.pop_back();
        --line.length;
    }
    return line;
}

CRealignPolicy::Verdict CRealignPolicy::ReplyLine(std::string_view bytes, bool bEnded, TimePoint now)
{
    if (!bytes.empty() || bEnded) m_lastByte = now;
    if (m_owed.empty() && !m_bLineOpen) {
        // In step: the line is the reply, unless it may be its command's echo. A message whose only
        // query is "*OPC?" (a reset's) is answered by one "1": any other line is another's reply,
        // sent late or unasked, which puts the step in doubt.
        const Line line = LineOf(bytes);
        const bool echo = bEnded && MayBeEcho(line);
        if (m_identitiesGivenUp > 0) {
            if (!bEnded) return Verdict::Undecided;
            if (GivenUpIdentity(line)) {
                LineEnded();
                // It went before this command: every line in front of it was sent before too.
                m_bOpenLineEndInDoubt = false;
                ++m_staleLinesOfReply;
                return Verdict::Stale;
            }
        }
        if (!echo && m_bOneAnswerDue) {
            if (!bEnded) return Verdict::Undecided;
            if (!OneAnswer(line)) {
                LineEnded();
                m_bStepUnconfirmed = true;
                ++m_staleLinesOfReply;
                return Verdict::Stale;
            }
        }
        // An answer may still come in front of the reply (a marker that went alone to show the
        // step, whose late look-alike may have been taken for it; a held "1" line): a line like
        // it is that answer or the reply, in doubt.
        if (!echo && (m_answerInDoubt > 0 || m_bAnyLineInDoubt || m_bOpenLineEndInDoubt)) {
            if (!bEnded) return Verdict::Undecided;
            const bool likeTheAnswer =
                SeenWhole(line) && AnswerElements(line.head) == m_answerInDoubt && InAnswerForm(line.head);
            if (m_bAnyLineInDoubt || m_bOpenLineEndInDoubt || likeTheAnswer) {
                LineEnded();
                m_bReadingReply = false;
                m_answerInDoubt = 0;
                m_bAnyLineInDoubt = false;
                m_bOpenLineEndInDoubt = false;
                m_owed.push_back(ReplyOfLastCommand(true, false));
                m_readings = {Reading{0, 0, m_dialect}, Reading{1, 0, m_dialect}};
                return Verdict::Ambiguous;
            }
        }
        if (!echo) {
            m_bReadingReply = false;
            return Verdict::Reply;
        }
    }
    // Something is owed in front of it: only its end shows whose line it is. A marker's answer can
    // be spoilt like any reply (its bytes, then more that no answer has), so no start of a line
    // proves it the reply.
    if (!bEnded) return Verdict::Undecided;
    const Line line = LineOf(bytes);
    LineEnded();
    struct AfterLine {
        CRealignPolicy& policy;
        ~AfterLine() { policy.OpenLineEnded(); }
    } afterLine{*this};
    if (GivenUpIdentity(line)) {
        m_bOpenLineEndInDoubt = false;
        ++m_staleLinesOfReply;
        return Verdict::Stale;
    }
    if (m_owed.empty()) m_readings.assign(1, Reading{0, 0, m_dialect});
    Outcome stale;
    std::vector<Reading> replyAt;
    AdvanceAll(line, stale.next, replyAt);
    if (replyAt.empty()) {
        if (stale.next.empty())
            UnexplainedLine(line);
        else
            Apply(std::move(stale.next));
        // On an instrument that answers no markers, nothing showed whether the rest of a line left
        // open was ever sent.
        if (line.beforeCommand && m_dialect == Dialect::Never && InStep()) m_bOpenLineEndInDoubt = true;
        ++m_staleLinesOfReply;
        return Verdict::Stale;
    }
    // A reading that took a kept marker to have brought nothing has no say over a line exactly like
    // a kept marker's answer: the instrument may have held its answers. There, the line is that
    // marker's answer.
    const int elements = SeenWhole(line) && InAnswerForm(line.head) ? AnswerElements(line.head) : 0;
    for (size_t i = 0; elements > 0 && i < m_owed.size(); ++i) {
        const Owed& owed = m_owed[i];
        if (owed.marker && owed.kept && !owed.lostable && !owed.gone && owed.queries == elements)
            AddReading(stale.next, {static_cast<uint16_t>(i + 1), 0, Dialect::Unknown});
    }
    // An instrument seen to answer markers answers kept ones in turn, however late, though a line
    // since put the shape of its answers in doubt: a line that passes over one unanswered may be a
    // reply held behind it, never a sure reply.
    const bool soundKeptMarker = std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) {
        return owed.marker && owed.kept && !owed.lostable && !owed.gone;
    });
    if (m_bAnswersSeen && soundKeptMarker)
        for (const Reading& r : m_readings) AddReading(stale.next, r);
    if (stale.next.empty()) {
        // The reply in every reading: everything in front of it came, or never will. Markers that
        // the fall-back kept and that no answer came for before it were not answered at all.
        // (An echo kept alone shows nothing of markers, nor does a marker that may have been lost.)
        const bool onlyKept = !m_owed.empty() && std::all_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) {
            return (owed.marker || owed.echo) && owed.kept;
        });
        const bool soundKept = std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) {
            return owed.marker && !owed.lostable && !owed.gone;
        });
        m_bReadingReply = false;
        m_readings = std::move(replyAt);
        SettleAll();
        if (onlyKept && soundKept && m_staleLinesOfReply == 0) m_dialect = Dialect::Never;
        return Verdict::Reply;
    }
    // The reply in some readings only: it is owed, and has brought this line where it was the reply.
    m_bReadingReply = false;
    const auto reply = static_cast<uint16_t>(m_owed.size());
    m_owed.push_back(ReplyOfLastCommand(true, false));
    for (const Reading& r : replyAt) AddReading(stale.next, MovedTo(r, static_cast<uint16_t>(reply + 1)));
    Apply(std::move(stale.next));
    return Verdict::Ambiguous;
}

std::string CRealignPolicy::Describe() const
{
    static constexpr const char* kDialects[] = {"unknown", "joined", "per-query", "first-only", "never", "echo", "unanswered"};
    std::string text = std::string("dialect ") + kDialects[static_cast<int>(m_dialect)] + "; owed:";
    for (const Owed& owed : m_owed) {
        text += owed.echo ? " echo" : owed.marker ? " marker" + std::to_string(owed.queries) : " reply";
        if (owed.lostable) text += "/lostable";
        if (owed.gone) text += "/gone";
        if (owed.kept) text += "/kept";
        if (owed.identity) text += "/identity";
        if (owed.oneAnswer) text += "/one";
    }
    text += "; readings:";
    for (const Reading& r : m_readings)
        text += " {" + std::to_string(r.at) + "," + std::to_string(r.lines) + "," + kDialects[static_cast<int>(r.dialect)] +
                (r.replyGoesOn ? ",+" : "") +
                (r.was != Dialect::Unknown ? std::string(",was ") + kDialects[static_cast<int>(r.was)] : "") + "}";
    if (m_bLineOpen) text += "; a line open";
    return text;
}
