#include "dfw/session/dfwrealignpolicy.h"

#include <algorithm>
#include <cstring>

namespace {

// How a marker may be answered; an echoing instrument shows itself by its echoes first.
constexpr CRealignPolicy::Dialect kAnswering[] = {
    CRealignPolicy::Dialect::Joined, CRealignPolicy::Dialect::PerQuery, CRealignPolicy::Dialect::FirstOnly,
    CRealignPolicy::Dialect::Never, CRealignPolicy::Dialect::Echo};

}  // namespace

CRealignPolicy::CRealignPolicy(char terminator) : m_terminator(terminator) {}

std::string CRealignPolicy::MarkerQuery(int queries)
{
    std::string query = "*OPC?";
    for (int i = 1; i < queries; ++i) query += ";*OPC?";
    return query;
}

std::string CRealignPolicy::MarkerAnswer(int queries)
{
    std::string answer = "1";
    for (int i = 1; i < queries; ++i) answer += ";1";
    return answer;
}

size_t CRealignPolicy::LongestAnswer()
{
    // Every element signed.
    constexpr size_t kMostQueries = kFewestQueries + kMostMarkers + 2;
    return 3 * kMostQueries;
}

// ---------------------------------------------------------------- what went out and what the reads found

void CRealignPolicy::AddOwed(Owed owed)
{
    if (m_owed.empty()) {
        m_readings.assign(1, Reading{0, 0, m_dialect});
        m_bQuietClockRunning = false;
    }
    m_owed.push_back(owed);
}

void CRealignPolicy::CommandStarts()
{
    m_lastCommand.clear();
    m_lastCommandLength = 0;
    if (m_bLineOpen) m_line.beforeCommand = true;
}

std::string_view CRealignPolicy::WithoutLineEnd(std::string_view message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
    return message;
}

CRealignPolicy::Owed CRealignPolicy::MarkerOwed(int queries, bool lostable)
{
    Owed owed;
    owed.marker = true;
    owed.lostable = lostable;
    owed.queries = queries;
    return owed;
}

CRealignPolicy::Owed CRealignPolicy::EchoOwed(std::string_view message, size_t length) const
{
    Owed owed;
    owed.echo = true;
    owed.anyText = m_bMessageGlued;
    owed.text.assign(message.substr(0, kHeadKept));
    owed.length = length;
    return owed;
}

void CRealignPolicy::AddEcho(std::string_view message, size_t length)
{
    AddOwed(EchoOwed(message, length));
}

void CRealignPolicy::CommandBytes(std::string_view sent)
{
    // An instrument takes a message at its line feed; one that echoes sends each back then.
    constexpr size_t kKept = kHeadKept + 3;
    while (!sent.empty()) {
        if (m_lastCommandLength == 0) {
            m_bMessageGlued = m_bMessageCut;
            m_bMessageCut = false;
        }
        const size_t end = sent.find('\n');
        const std::string_view piece = sent.substr(0, end == std::string_view::npos ? sent.size() : end + 1);
        m_lastCommand.append(piece.substr(0, kKept - std::min(m_lastCommand.size(), kKept)));
        m_lastCommandLength += piece.size();
        if (end == std::string_view::npos) break;
        // Where the dialect is not known yet but a reading has seen echoes, the echo may come or
        // not: without it owed, that reading could not explain the instrument's lines.
        const bool echoRead = std::any_of(m_readings.begin(), m_readings.end(),
                                          [](const Reading& r) { return r.dialect == Dialect::Echo; });
        if (m_dialect == Dialect::Echo || (m_dialect == Dialect::Unknown && !m_owed.empty() && echoRead)) {
            const size_t cut = m_lastCommand.size() - WithoutLineEnd(m_lastCommand).size();
            AddEcho(WithoutLineEnd(m_lastCommand), m_lastCommandLength - cut);
        }
        sent.remove_prefix(piece.size());
        if (!sent.empty()) {
            // Another message in the same write: the echo a reply may be is the last one's.
            m_lastCommand.clear();
            m_lastCommandLength = 0;
        }
    }
}

void CRealignPolicy::CommandCut()
{
    // The instrument holds the command's start: what comes of it, and of the message glued to it,
    // only markers can tell.
    m_bMessageCut = true;
    AddOwed(ReplyOwed());
}

std::string_view CRealignPolicy::EchoText() const
{
    std::string_view text = m_lastCommand;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == m_terminator))
        text.remove_suffix(1);
    return text;
}

void CRealignPolicy::MarkerSent(int queries, bool whole, TimePoint now)
{
    const bool lostable = m_bMessageCut || m_bLineOpen;
    if (m_bLineOpen) m_bMarkerIntoOpenLine = true;
    m_bMessageGlued = m_bMessageCut;
    if (EchoesAsked() && whole) {
        const std::string query = MarkerQuery(queries);
        AddEcho(query, query.size());
    }
    AddOwed(MarkerOwed(queries, lostable));
    m_bStepUnconfirmed = false;
    m_bMessageCut = !whole;
    m_lastMarker = now;
    m_recentMarkers.push_back(now);
}

void CRealignPolicy::ProbeSent(std::string_view sent, bool completed, TimePoint now)
{
    const size_t markerEnd = sent.find('\n');
    // Whole, or cut just before its last terminator and ended by one after all.
    const bool whole = markerEnd != std::string_view::npos &&
                       (sent.find('\n', markerEnd + 1) != std::string_view::npos ||
                        (completed && sent.substr(markerEnd + 1) == ProbeIdentityQuery()));
    if (whole) {
        m_bProbeTried = true;
        m_bProbeWaiting = true;
        MarkerSent(kProbeQueries, true, now);
        m_bMessageGlued = false;
        AddEcho(ProbeIdentityQuery(), ProbeIdentityQuery().size());
        Owed identity = ReplyOwed();
        identity.identity = true;
        AddOwed(identity);
        return;
    }
    // Cut short. Where the cut message could not be ended by a terminator of its own, the next
    // message is glued to it: what comes of either only markers can tell.
    m_bProbeTried = false;
    m_bProbeWaiting = false;
    if (!completed) {
        MarkerSent(kProbeQueries, false, now);
        m_owed.back().lostable = true;
        AddOwed(ReplyOwed());
        m_bMessageCut = true;
        return;
    }
    // Ended where it was cut: the instrument got the whole "*OPC?" units before the cut as a
    // marker of that many queries (which it may also refuse whole for the broken unit after them),
    // and a cut "*IDN?" as an unknown header; the probe is tried again.
    // An instrument that echoes sends the cut message back as it got it.
    if (markerEnd != std::string_view::npos) {
        MarkerSent(kProbeQueries, true, now);
        const std::string_view identity = sent.substr(markerEnd + 1);
        AddEcho(identity, identity.size());
        return;
    }
    AddEcho(sent, sent.size());
    int queries = 0;
    for (size_t at = 0; at + 5 <= sent.size() && sent.compare(at, 5, "*OPC?") == 0; at += 6) ++queries;
    if (queries > 0) {
        MarkerSent(queries, true, now);
        m_owed.back().lostable = true;
    }
}

void CRealignPolicy::ReplyStarts()
{
    m_bReadingReply = true;
    m_staleLinesOfReply = 0;
}

void CRealignPolicy::ReplyEnded()
{
    m_bReadingReply = false;
    SettleAll();
}

void CRealignPolicy::ReplyFailed(bool bMidLine)
{
    m_bReadingReply = false;
    m_bStepUnconfirmed = true;
    AddOwed(ReplyOwed());
    if (bMidLine) {
        // Its start went by unseen: the line's end is no marker's answer.
        m_bLineOpen = true;
        m_line = {};
        m_line.startSeen = false;
        m_blockLeft = 0;
    }
}

void CRealignPolicy::AskDialectAgain()
{
    m_dialect = Dialect::Unknown;
    m_bDialectProbed = false;
    m_bProbeTried = false;
}

void CRealignPolicy::EchoOfCommand()
{
    // An instrument taken not to echo has echoed (one that holds its answers long can pass for one
    // that never gives them).
    if (m_dialect != Dialect::Echo) AskDialectAgain();
    ReplyFailed(false);
}

bool CRealignPolicy::AnswerOfGivenUpMarker(std::string_view line)
{
    const int elements = AnswerElements(WithoutTerminator(line));
    if (m_dialect != Dialect::Never ||
        std::find(m_givenUpMarkers.begin(), m_givenUpMarkers.end(), elements) == m_givenUpMarkers.end())
        return false;
    // The instrument held what it was taken never to send (its reply then comes behind what else it
    // held), or this is the reply and looks like it (a compound query of booleans). The call fails,
    // and the probe asks again how the instrument answers: whatever it still sends goes in front of
    // the probe's answers.
    m_givenUpMarkers.clear();
    AskDialectAgain();
    return true;
}

void CRealignPolicy::StepInDoubt()
{
    if (AnswersMarkers(m_dialect))
        m_bStepUnconfirmed = true;
    else
        AddOwed(ReplyOwed());
}

void CRealignPolicy::UnreadInput()
{
    AddOwed(ReplyOwed());
}

void CRealignPolicy::Cleared()
{
    m_line = {};
    m_blockLeft = 0;
    m_bLineOpen = !m_owed.empty();
    if (!m_bLineOpen) return;
    // What the clear dropped may have been any of what is owed, or part of it: the next line end
    // may end a line whose start went with it.
    for (Owed& owed : m_owed) owed.gone = true;
    m_line.startSeen = false;
}

// ---------------------------------------------------------------- the readings

void CRealignPolicy::AddReading(std::vector<Reading>& to, Reading r)
{
    if (std::find(to.begin(), to.end(), r) == to.end()) to.push_back(r);
}

bool CRealignPolicy::IsOne(std::string_view element)
{
    // Some instruments sign their NR1 numbers.
    if (!element.empty() && element.front() == '+') element.remove_prefix(1);
    return element == "1";
}

int CRealignPolicy::AnswerElements(std::string_view line)
{
    if (line.empty()) return 0;
    int elements = 0;
    for (size_t start = 0;;) {
        size_t end = line.find(';', start);
        if (end == std::string_view::npos) end = line.size();
        if (!IsOne(line.substr(start, end - start))) return 0;
        ++elements;
        if (end == line.size()) break;
        start = end + 1;
    }
    return elements;
}

std::string_view CRealignPolicy::WithoutTerminator(std::string_view line) const
{
    if (!line.empty() && line.back() == m_terminator) line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool CRealignPolicy::MayBeEchoOfCommand(std::string_view line) const
{
    return !EchoText().empty() && WithoutTerminator(line) == EchoText();
}

bool CRealignPolicy::MayBeEcho(const Line& line) const
{
    return line.startSeen && !EchoText().empty() && line.length == line.head.size() && line.head == EchoText();
}

void CRealignPolicy::AdvanceMarker(Reading r, const Owed& owed, const Line& line, Outcome& out) const
{
    const bool wholeLine = line.startSeen && !line.block && line.length == line.head.size();
    const bool one = wholeLine && IsOne(line.head);
    // A marker glued to the start of a cut message loses its first query to it.
    const bool glued = owed.lostable && owed.queries > 1;
    for (const Dialect dialect : kAnswering) {
        if (r.dialect != Dialect::Unknown ? dialect != r.dialect
                                          : dialect == Dialect::Echo ||
                                                (m_dialect != Dialect::Unknown && dialect != m_dialect))
            continue;
        const uint16_t after = static_cast<uint16_t>(r.at + 1);
        switch (dialect) {
        case Dialect::Joined:
        case Dialect::Echo:
            if (r.lines == 0 && wholeLine && line.length <= LongestAnswer() &&
                (AnswerElements(line.head) == owed.queries || (glued && AnswerElements(line.head) == owed.queries - 1)))
                AddReading(out.next, {after, 0, dialect});
            break;
        case Dialect::PerQuery:
            if (one) {
                if (r.lines + 1 == owed.queries || (glued && r.lines + 2 == owed.queries))
                    AddReading(out.next, {after, 0, dialect});
                if (r.lines + 1 < owed.queries)
                    AddReading(out.next, {r.at, static_cast<uint8_t>(r.lines + 1), dialect});
            } else if (r.lines > 0 && m_bLostLinesTaken) {
                // The lines of one answer come together: another line inside them shows that one
                // of its "1" lines went into a line before (the rest of a cut reply, which the
                // instrument ended with it), and that the answer has ended. The line is what
                // follows it.
                Advance({after, 0, dialect}, line, out);
            }
            break;
        case Dialect::FirstOnly:
            if (r.lines == 0 && one) AddReading(out.next, {after, 0, dialect});
            // Its one line may have gone into a line before, as above.
            if (r.lines == 0 && !one && m_bLostLinesTaken) Advance({after, 0, dialect}, line, out);
            break;
        case Dialect::Never:
            if (r.lines == 0) Advance({after, 0, dialect}, line, out);
            break;
        case Dialect::Unknown: break;
        }
    }
    // A marker that may have brought nothing, or whose rest a clear dropped.
    // A marker kept by the fall-back may bring nothing, unless the instrument answers markers: then
    // it answers this one in turn, however late. (One kept because an answer of "1" lines may have
    // lost a line is lostable.)
    const bool mayBeLost = owed.lostable || (owed.kept && !AnswersMarkers(r.dialect));
    if ((mayBeLost && r.lines == 0) || owed.gone) Advance({static_cast<uint16_t>(r.at + 1), 0, r.dialect}, line, out);
    // After a clear, the line may be the end of its answer, its start dropped.
    if (owed.gone && !line.startSeen) AddReading(out.next, {static_cast<uint16_t>(r.at + 1), 0, r.dialect});
}

void CRealignPolicy::Advance(Reading r, const Line& line, Outcome& out) const
{
    if (r.at == m_owed.size()) {
        if (!m_bReadingReply) return;
        // The rest of a line that was coming before the command went out is no reply to it.
        if (line.beforeCommand) {
            AddReading(out.next, r);
            return;
        }
        out.reply = true;
        // The echo of the command, or the end of a line whose start went by unseen, may stand in
        // front of the reply: then the reply is still to come.
        if (MayBeEcho(line) || !line.startSeen) AddReading(out.next, r);
        return;
    }
    const Owed& owed = m_owed[r.at];
    const uint16_t next = static_cast<uint16_t>(r.at + 1);
    if (owed.echo) {
        // Required where the instrument is known to echo; where that is unknown, its coming shows
        // it; anywhere else it brings nothing.
        const bool matches = line.startSeen && !line.block &&
                             (owed.anyText || (line.length == owed.length && line.head == owed.text));
        if (matches && (r.dialect == Dialect::Echo || r.dialect == Dialect::Unknown))
            AddReading(out.next, {next, 0, Dialect::Echo});
        if (r.dialect != Dialect::Echo) Advance({next, 0, r.dialect}, line, out);
        return;
    }
    if (owed.marker) {
        AdvanceMarker(r, owed, line, out);
        return;
    }
    // The line of an owed reply, or the reply brought nothing: the instrument refused its query.
    const uint16_t after = static_cast<uint16_t>(r.at + 1);
    const bool answerShaped = line.startSeen && !line.block && line.length == line.head.size() &&
                              AnswerElements(line.head) > 0;
    // An identity has four fields, comma-separated (IEEE 488.2): no reply of one number passes.
    const bool identityShaped =
        line.startSeen && !answerShaped && std::count(line.head.begin(), line.head.end(), ',') >= 3;
    if (!owed.identity || identityShaped) AddReading(out.next, {after, 0, r.dialect});
    // "*IDN?" is never refused (every IEEE 488.2 instrument knows it): only a clear can have
    // dropped its answer.
    if (!owed.identity || owed.gone) Advance({after, 0, r.dialect}, line, out);
}

void CRealignPolicy::Apply(std::vector<Reading> next)
{
    m_readings = std::move(next);
    // What every reading has settled goes.
    uint16_t front = m_readings.front().at;
    for (const Reading& r : m_readings) front = std::min(front, r.at);
    if (front > 0) {
        const bool probeSettled = std::any_of(m_owed.begin(), m_owed.begin() + front,
                                              [](const Owed& owed) { return owed.identity; });
        m_owed.erase(m_owed.begin(), m_owed.begin() + front);
        for (Reading& r : m_readings) r.at = static_cast<uint16_t>(r.at - front);
        LearnDialect(probeSettled);
    }
    SettleIfAgreed();
}

void CRealignPolicy::LearnDialect(bool bFromProbe)
{
    // Every reading learnt the same dialect: that is the instrument's.
    if (m_readings.empty()) return;
    const Dialect first = m_readings.front().dialect;
    const bool agreed =
        std::all_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return r.dialect == first; });
    if (!agreed || first == Dialect::Unknown) return;
    m_dialect = first;
    if (bFromProbe) m_bDialectProbed = true;
}

void CRealignPolicy::SettleIfAgreed()
{
    if (m_owed.empty()) {
        SettleAll();
        return;
    }
    const bool settled = std::all_of(m_readings.begin(), m_readings.end(),
                                     [&](const Reading& r) { return r.at == m_owed.size(); });
    if (settled) SettleAll();
}

void CRealignPolicy::SettleAll()
{
    const bool probeSettled =
        m_bProbeWaiting || std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.identity; });
    LearnDialect(probeSettled);
    m_bProbeWaiting = false;
    m_owed.clear();
    m_readings.clear();
    m_bMessageCut = false;
}

void CRealignPolicy::LineEnded()
{
    m_line = {};
    m_bLineOpen = false;
    m_bMarkerIntoOpenLine = false;
}

void CRealignPolicy::AdvanceAll(const Line& line, std::vector<Reading>& next, std::vector<Reading>& replyAt)
{
    // Only where nothing else explains a line is an answer that lost lines taken (an instrument
    // that answers only a marker's first query looks like one that lost the rest), and then never
    // so surely that the line goes to the caller: it may as well have come unasked, with every
    // reading as it was.
    for (const bool bLostLines : {false, true}) {
        m_bLostLinesTaken = bLostLines;
        for (const Reading& r : m_readings) {
            Outcome out;
            Advance(r, line, out);
            if (out.reply) replyAt.push_back(r);
            for (const Reading& n : out.next) AddReading(next, n);
            if (bLostLines && out.reply) AddReading(next, r);
        }
        m_bLostLinesTaken = false;
        if (!replyAt.empty() || !next.empty()) return;
    }
}

void CRealignPolicy::TakeLine(const Line& line)
{
    if (m_owed.empty()) return;
    std::vector<Reading> next, replyAt;
    AdvanceAll(line, next, replyAt);
    if (next.empty()) {
        UnexplainedLine(line);
        return;
    }
    Apply(std::move(next));
}

void CRealignPolicy::UnexplainedLine(const Line& line)
{
    // No reading explains it: a reply sent unasked, an instrument that answers otherwise than any
    // dialect known, or one that lost a marker (noise on a serial line). Where it is the newest
    // marker's own answer, an instrument that answers in order has sent everything before it or
    // never will: the line is in step. Otherwise the readings stay, but what was learnt of the
    // dialect is in doubt, unless the probe showed it.
    const auto newest = std::find_if(m_owed.rbegin(), m_owed.rend(), [](const Owed& owed) { return owed.marker; });
    const bool joined = m_dialect == Dialect::Joined || m_dialect == Dialect::Echo;
    if (joined && newest != m_owed.rend() && line.startSeen && !line.block && line.length == line.head.size() &&
        AnswerElements(line.head) == newest->queries) {
        m_readings.clear();
        SettleAll();
        return;
    }
    if (!m_bDialectProbed) m_dialect = Dialect::Unknown;
}

// ---------------------------------------------------------------- decisions

bool CRealignPolicy::ReplyAhead(const Reading& r) const
{
    return std::any_of(m_owed.begin() + r.at, m_owed.end(), [](const Owed& owed) { return !owed.marker && !owed.echo; });
}

size_t CRealignPolicy::UnansweredMarkers() const
{
    return static_cast<size_t>(std::count_if(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.marker; }));
}

bool CRealignPolicy::Solid(const Owed& owed) const
{
    return owed.marker && !owed.lostable && !owed.gone && !(owed.kept && !AnswersMarkers(m_dialect));
}

size_t CRealignPolicy::SolidMarkersAfterLastReply() const
{
    size_t solid = 0;
    for (auto it = m_owed.rbegin(); it != m_owed.rend() && (it->marker || it->echo); ++it)
        if (Solid(*it)) ++solid;
    return solid;
}

bool CRealignPolicy::OnlyEchoesOwed() const
{
    return !m_bLineOpen && std::all_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.echo; });
}

bool CRealignPolicy::LastMarkerSolid() const
{
    for (auto it = m_owed.rbegin(); it != m_owed.rend(); ++it)
        if (!it->echo) return Solid(*it);
    return true;
}

int CRealignPolicy::NextQueries() const
{
    for (int queries = kFewestQueries;; ++queries) {
        const bool known = std::any_of(m_owed.begin(), m_owed.end(),
                                       [&](const Owed& owed) { return owed.marker && owed.queries == queries; });
        if (!known) return queries;
    }
}

void CRealignPolicy::FallBack()
{
    // An instrument known not to answer markers has sent everything it will. One not known to
    // answer them may be holding everything back, or may not answer markers at all: the first
    // fall-back keeps what is owed, lets the next commands go and fails every reply that what is
    // kept could stand for; a second one, whose markers stayed unanswered all the while, shows
    // that the instrument does not answer them.
    // An instrument that left the probe unanswered holds its answers (a pending operation) or
    // answers nothing at all: one that does not answer markers still answers "*IDN?". Its
    // fall-backs keep what is owed.
    // Only markers kept unanswered through a fall-back show it: a reply kept so may be held long.
    const bool keptBefore =
        std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.kept && owed.marker; });
    const bool probeOwed = std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.identity; });
    if (keptBefore && !probeOwed && m_dialect == Dialect::Unknown) m_dialect = Dialect::Never;
    if (m_dialect == Dialect::Never) {
        // An answer of a marker given up here shows that the instrument held its answers.
        for (const Owed& owed : m_owed)
            if (owed.marker && m_givenUpMarkers.size() < kMostMarkers * 2) m_givenUpMarkers.push_back(owed.queries);
        m_owed.clear();
        m_readings.clear();
    } else {
        // An instrument known to answer markers in "1" lines alone may have lost one of them.
        const bool countBlind = m_dialect == Dialect::PerQuery || m_dialect == Dialect::FirstOnly;
        for (Owed& owed : m_owed) {
            owed.kept = true;
            if (owed.marker && countBlind) owed.lostable = true;
        }
    }
    m_bMessageCut = false;
    m_bQuietClockRunning = false;
}

CRealignPolicy::Decision CRealignPolicy::Decide(TimePoint now, bool bDirect)
{
    SettleIfAgreed();
    // The markers of the last quiet time-out, whenever it began.
    while (!m_recentMarkers.empty() && now - m_recentMarkers.front() >= m_window)
        m_recentMarkers.erase(m_recentMarkers.begin());
    const bool rateLeft = m_recentMarkers.size() < static_cast<size_t>(kMarkersPerWindow);
    if (WantsProbe()) return {Action::SendProbe, kProbeQueries, now};
    if (WantsStepShown()) {
        if (rateLeft) return {Action::SendMarker, NextQueries(), now};
        return {Action::Wait, 0, m_recentMarkers.front() + m_window};
    }
    if (InStep()) return {Action::Proceed, 0, now};
    if (!m_bQuietClockRunning) {
        m_bQuietClockRunning = true;
        m_quietStart = now;
    }
    const TimePoint quietFrom = std::max({m_quietStart, m_lastByte, m_lastMarker});
    if (m_bProbeWaiting) {
        // The probe's answer is awaited half a quiet time-out; then the command goes, and what the
        // probe still owes is owed like any failed exchange's. A direct command has no read that
        // could tell the probe's answers from its reply: it waits as after any failed exchange.
        if (now - quietFrom < m_window / 2) return {Action::Wait, 0, quietFrom + m_window / 2};
        m_bProbeWaiting = false;
        if (!bDirect) return {Action::Proceed, 0, now};
    }
    if (now - quietFrom >= m_window) {
        // The rest of an answer that would have come with its first line has not come; and where
        // a reading of an instrument that answers markers has all of them answered, the readings
        // that still wait for markers alone (no reply, which may be late for long) wait for
        // answers that such an instrument would have given.
        const bool settledAnswering = std::any_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) {
            return r.at == m_owed.size() && AnswersMarkers(r.dialect);
        });
        std::vector<Reading> kept;
        for (const Reading& r : m_readings) {
            if (r.lines > 0) continue;
            if (settledAnswering && AnswersMarkers(r.dialect) && r.at < m_owed.size() && !ReplyAhead(r)) continue;
            kept.push_back(r);
        }
        if (!kept.empty() && kept.size() < m_readings.size()) Apply(std::move(kept));
        if (InStep()) return {Action::Proceed, 0, now};
    }
    // An instrument that answers markers in "1" lines alone, whose readings owe nothing but
    // markers and that stays as quiet, may have lost one (noise on a line), which no count of its
    // lines can show, or holds them for long: its markers are kept as well, so that the commands
    // go and any answer they could stand for fails its call. (Where answers carry their count, the
    // newest one's answer shows a lost marker.)
    const bool countBlindDialect = m_dialect == Dialect::PerQuery || m_dialect == Dialect::FirstOnly;
    const bool onlyMarkersAhead = std::none_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) {
        return ReplyAhead(r);
    });
    const bool unkeptMarkers =
        std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.marker && !owed.kept; });
    const bool mayFallBack = m_dialect == Dialect::Unknown || m_dialect == Dialect::Never ||
                             (countBlindDialect && onlyMarkersAhead && unkeptMarkers);
    const auto fallBackAt = quietFrom + kQuietWindowsBeforeFallBack * m_window;
    if (mayFallBack && now >= fallBackAt) {
        FallBack();
        if (InStep()) return {Action::Proceed, 0, now};
    }
    const bool replyAhead =
        std::any_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return ReplyAhead(r); });
    const bool someSettled =
        std::any_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return r.at == m_owed.size(); });
    // Only markers ahead, from an instrument known to answer them (or kept by the fall-back, whose
    // answers nobody waits for): their answers come before the reply, which the read tells from
    // them. An instrument that may not answer them at all could make any answer the reply. A
    // direct read has no such filter: it goes only where no answer can come any more.
    const bool answers = AnswersMarkers(m_dialect);
    // Where every answer is "1" lines (one per query, or one per message), a marker of another
    // count tells nothing new about the markers alone ahead: only the quiet does.
    const bool countBlind = std::all_of(m_readings.begin(), m_readings.end(), [](const Reading& r) {
        return r.dialect == Dialect::PerQuery || r.dialect == Dialect::FirstOnly;
    });
    // A marker that may have brought nothing (swallowed by the line it went into) leaves its
    // answer's look-alike in doubt, unless a sound marker follows it.
    const bool lostableLast = !countBlind && !replyAhead && !LastMarkerSolid();
    const bool onlyKept = std::all_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.kept; });
    if (!bDirect && ((!replyAhead && answers && !lostableLast) || onlyKept)) return {Action::Proceed, 0, now};
    bool need = (someSettled && !(countBlind && !replyAhead)) || (replyAhead && SolidMarkersAfterLastReply() < 2) ||
                lostableLast;
    // A marker that went into the line still coming waits for that line to end; but where a whole
    // quiet time-out passes on an instrument that answers markers, its answer waits for another
    // message (a trigger holds it), and one more goes. (One that does not is taken back by time.)
    const bool intoOpenLine = m_bMarkerIntoOpenLine && (now - quietFrom < m_window || !AnswersMarkers(m_dialect));
    if (m_dialect == Dialect::Never || intoOpenLine) need = false;
    // A line that keeps coming (a reply streaming until the next message arrives) is ended by any
    // message; a marker is one that does no harm, answered or not.
    if (m_bLineOpen && !intoOpenLine) need = true;
    if (need && rateLeft && UnansweredMarkers() < kMostMarkers) return {Action::SendMarker, NextQueries(), now};
    TimePoint until = need && !rateLeft ? m_recentMarkers.front() + m_window : now + m_window;
    if (someSettled || intoOpenLine) until = std::min(until, quietFrom + m_window);
    if (mayFallBack) until = std::min(until, fallBackAt);
    return {Action::Wait, 0, std::max(until, now + std::chrono::milliseconds(1))};
}
