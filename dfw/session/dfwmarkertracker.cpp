#include "dfw/session/dfwmarkertracker.h"

#include <algorithm>
#include <cstring>

std::string CMarkerTracker::MarkerQuery(int queries)
{
    std::string query = "*OPC?";
    for (int i = 1; i < queries; ++i) query += ";*OPC?";
    return query;
}

std::string CMarkerTracker::MarkerAnswer(int queries)
{
    std::string answer = "1";
    for (int i = 1; i < queries; ++i) answer += ";1";
    return answer;
}

size_t CMarkerTracker::LongestAnswer()
{
    // Every element signed, and a carriage return.
    constexpr size_t kMostQueries = kFewestQueries + 2 * kMostKnown;
    return 3 * kMostQueries;
}

size_t CMarkerTracker::Unanswered() const
{
    return static_cast<size_t>(
        std::count_if(m_pending.begin(), m_pending.end(), [](const Owed& owed) { return owed.queries > 0; }));
}

int CMarkerTracker::NextMarkerQueries() const
{
    for (int queries = kFewestQueries;; ++queries) {
        const bool pending = std::any_of(m_pending.begin(), m_pending.end(),
                                         [&](const Owed& owed) { return owed.queries == queries; });
        if (!pending && std::find(m_lost.begin(), m_lost.end(), queries) == m_lost.end()) return queries;
    }
}

void CMarkerTracker::Lose(int queries)
{
    m_lost.push_back(queries);
    if (m_lost.size() > kMostKnown) m_lost.pop_front();
}

void CMarkerTracker::MarkerSent(int queries)
{
    if (Unanswered() >= kMostKnown) {
        const auto oldest =
            std::find_if(m_pending.begin(), m_pending.end(), [](const Owed& owed) { return owed.queries > 0; });
        Lose(oldest->queries);
        m_pending.erase(oldest);
    }
    m_pending.push_back({queries, 0, m_bLineOpen, false, false});
    m_bNewestSwallowed = false;
}

void CMarkerTracker::ResponseLeftOpen(bool bMidLine, bool bStillComing)
{
    m_pending.push_back({0, 0, false, bMidLine, bMidLine && bStillComing});
    if (!bMidLine) return;
    // The tracker never saw where this line began: it cannot be an answer.
    m_bLineOpen = true;
    m_blockLeft = 0;
    m_bLineStartSeen = false;
    m_line.clear();
}

bool CMarkerTracker::Cleared()
{
    // Only the rest of a line that was still coming when its read gave up outlives the clear.
    const bool bOpenLine = std::any_of(m_pending.begin(), m_pending.end(), [](const Owed& owed) {
        return owed.openLine && owed.stillComing;
    });
    for (const Owed& owed : m_pending)
        if (owed.queries > 0) Lose(owed.queries);
    m_pending.clear();
    m_bNewestSwallowed = false;
    m_line.clear();
    m_blockLeft = 0;
    m_bLineOpen = false;
    m_bLineStartSeen = true;
    if (bOpenLine) {
        m_pending.push_back({0, 0, false, true, true});
        m_bLineOpen = true;
        m_bLineStartSeen = false;
    }
    return bOpenLine;
}

bool CMarkerTracker::OpenResponseEnded()
{
    if (m_pending.size() != 1 || m_pending.front().queries > 0) return false;
    m_pending.clear();
    m_line.clear();
    m_bLineOpen = false;
    m_bLineStartSeen = true;
    return true;
}

int CMarkerTracker::AnswerElements(std::string_view line)
{
    if (line.empty()) return 0;
    int elements = 0;
    for (size_t start = 0;;) {
        size_t end = line.find(';', start);
        if (end == std::string_view::npos) end = line.size();
        if (!IsOneLine(line.substr(start, end - start))) return 0;
        ++elements;
        if (end == line.size()) break;
        start = end + 1;
    }
    return elements >= kFewestQueries ? elements : 0;
}

bool CMarkerTracker::IsOneLine(std::string_view line)
{
    // Some instruments sign their NR1 numbers.
    if (!line.empty() && line.front() == '+') line.remove_prefix(1);
    return line == "1";
}

void CMarkerTracker::DropLeadingMarkers()
{
    while (!m_pending.empty() && m_pending.front().queries > 0) {
        if (m_pending.front().linesSeen == 0) Lose(m_pending.front().queries);
        m_pending.pop_front();
    }
}

CMarkerTracker::LineKind CMarkerTracker::EndLine()
{
    std::string_view line = m_line;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto newest = std::find_if(m_pending.rbegin(), m_pending.rend(), [](const Owed& owed) { return owed.queries > 0; });
    const int newestQueries = newest != m_pending.rend() && newest->sentInsideLine ? newest->queries : 0;
    LineKind kind = LineKind::Other;
    if (!m_bLineStartSeen) {
        // The rest of a line whose read failed: it settles that reply and everything before it.
        const auto open =
            std::find_if(m_pending.begin(), m_pending.end(), [](const Owed& owed) { return owed.openLine; });
        if (open != m_pending.end()) {
            const auto count = open - m_pending.begin();
            for (auto it = m_pending.begin(); it != open; ++it)
                if (it->queries > 0 && it->linesSeen == 0) Lose(it->queries);
            m_pending.erase(m_pending.begin(), m_pending.begin() + count + 1);
            kind = LineKind::Owed;
        }
    } else {
        const int elements = m_line.size() <= LongestAnswer() ? AnswerElements(line) : 0;
        const auto answered = std::find_if(m_pending.begin(), m_pending.end(),
                                           [&](const Owed& owed) { return elements > 0 && owed.queries == elements; });
        const auto lost = std::find(m_lost.begin(), m_lost.end(), elements);
        if (answered != m_pending.end()) {
            // Everything before it came before it, or never will.
            for (auto it = m_pending.begin(); it != answered; ++it)
                if (it->queries > 0 && it->linesSeen == 0) Lose(it->queries);
            m_pending.erase(m_pending.begin(), answered + 1);
            m_bAnswersSeen = true;
            kind = LineKind::MarkerAnswer;
        } else if (elements > 0 && lost != m_lost.end()) {
            m_lost.erase(lost);
            kind = LineKind::MarkerAnswer;
        } else if (IsOneLine(line) && !m_pending.empty() && m_pending.front().queries > 0) {
            // A line of the oldest marker's answer, from an instrument that answers each query
            // of a message on a line of its own, or only the first.
            if (++m_pending.front().linesSeen == m_pending.front().queries) {
                m_pending.pop_front();
                m_bAnswersSeen = true;
            }
            kind = LineKind::MarkerAnswer;
        } else {
            DropLeadingMarkers();
            if (!m_pending.empty()) {
                m_pending.pop_front();
                kind = LineKind::Owed;
            }
        }
    }
    // The newest marker went out while this line was open: its answer was either taken into it or
    // is still to come as a line of its own.
    if (newestQueries > 0) {
        const bool stillOwed = std::any_of(m_pending.begin(), m_pending.end(),
                                           [&](const Owed& owed) { return owed.queries == newestQueries; });
        if (stillOwed && kind != LineKind::MarkerAnswer) m_bNewestSwallowed = true;
    }
    for (Owed& owed : m_pending) owed.sentInsideLine = false;
    m_bLastLineWasRest = !m_bLineStartSeen;
    m_line.clear();
    m_bLineOpen = false;
    m_bLineStartSeen = true;
    m_lastLine = kind;
    return kind;
}

size_t CMarkerTracker::BlockPayload(std::string_view line)
{
    // "#", the count of length digits (1-9), the digits: the header of a definite-length block.
    // A larger count than kLongestBlockSkipped is taken for a stray "#": skipping it could hide
    // every answer that comes after it.
    if (line.size() < 3 || line[0] != '#' || line[1] < '1' || line[1] > '9') return 0;
    const size_t digits = static_cast<size_t>(line[1] - '0');
    if (line.size() != 2 + digits) return 0;
    size_t count = 0;
    for (char c : line.substr(2)) {
        if (c < '0' || c > '9') return 0;
        count = count * 10 + static_cast<size_t>(c - '0');
        if (count > kLongestBlockSkipped) return 0;
    }
    return count;
}

template <class LineEnded> void CMarkerTracker::Feed(const char* data, size_t size, LineEnded lineEnded)
{
    constexpr size_t kLongestBlockHeader = 11;  // "#9" and nine digits
    for (size_t at = 0; at < size;) {
        m_bLineOpen = true;
        if (m_blockLeft > 0) {
            // A block's payload may hold the terminator: it ends no line there.
            const size_t skipped = std::min(m_blockLeft, size - at);
            m_blockLeft -= skipped;
            at += skipped;
            continue;
        }
        const bool bBlockHeader = m_bLineStartSeen && m_line.size() < kLongestBlockHeader &&
                                  (m_line.empty() ? data[at] == '#' : m_line.front() == '#');
        if (bBlockHeader && data[at] != m_terminator) {
            // A header is taken a byte at a time: where it ends, the payload begins.
            m_line += data[at++];
            m_blockLeft = BlockPayload(m_line);
            continue;
        }
        const void* found = std::memchr(data + at, static_cast<unsigned char>(m_terminator), size - at);
        const size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
        // A line longer than every answer is no answer; its length alone tells that.
        const size_t room = LongestAnswer() + 1 - std::min(m_line.size(), LongestAnswer() + 1);
        m_line.append(data + at, std::min(end - at, room));
        if (found == nullptr) break;
        lineEnded(EndLine(), end + 1);
        at = end + 1;
    }
}

bool CMarkerTracker::FeedWhileRealigning(const char* data, size_t size, size_t* pcbBehind)
{
    size_t answeredAt = 0;
    bool bAnswered = false;
    Feed(data, size, [&](LineKind kind, size_t after) {
        if (kind == LineKind::MarkerAnswer && m_pending.empty()) {
            bAnswered = true;
            answeredAt = after;
        }
    });
    if (pcbBehind != nullptr) *pcbBehind = bAnswered ? size - answeredAt : 0;
    return bAnswered;
}

bool CMarkerTracker::CouldBeginAnswer(std::string_view bytes) const
{
    if (Unanswered() == 0 && m_lost.empty()) return false;
    return bytes.size() <= LongestAnswer() && bytes.find_first_not_of("+1;\r") == std::string_view::npos;
}

bool CMarkerTracker::DropInFrontOfReply(const char* data, size_t size)
{
    if (size == 0) return false;
    CMarkerTracker trial = *this;
    trial.Feed(data, size, [](LineKind, size_t) {});
    bool bDrop;
    if (!trial.m_bLineOpen) {
        bDrop = trial.m_lastLine != LineKind::Other;
    } else if (m_bLineOpen) {
        // More of a line whose start was dropped, or that a failed read left open.
        bDrop = true;
    } else if (trial.m_blockLeft == 0 && CouldBeginAnswer(std::string_view(data, size))) {
        // The start of a line that may still be a marker's answer (a read that ran out of time
        // inside it): its end will tell.
        bDrop = true;
    } else {
        // The start of a line too long for an answer, or of a block: a reply's, owed or not.
        trial.DropLeadingMarkers();
        bDrop = !trial.m_pending.empty();
    }
    if (!bDrop) {
        // The reply's own line: nothing that went out before its command can come any more, and
        // the rest of the line is the reply's.
        trial.DropLeadingMarkers();
        trial.m_pending.clear();
        trial.m_line.clear();
        trial.m_bLineOpen = false;
        trial.m_blockLeft = 0;
    }
    *this = std::move(trial);
    return bDrop;
}
