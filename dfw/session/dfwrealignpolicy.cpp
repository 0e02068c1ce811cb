#include "dfw/session/dfwrealignpolicy.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
    m_bQuietBeforeStep = false;
    if (m_owed.empty()) {
        m_readings.assign(1, Reading{0, 0, m_dialect});
        m_bQuietClockRunning = false;
    }
    m_owed.push_back(owed);
}

void CRealignPolicy::CommandStarts(TimePoint now)
{
    m_lastCommandAt = now;
    ForgetLastCommand();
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
    // Sent while a line is still coming, the echo may end that line rather than come as its own.
    owed.lostable = owed.intoOpenLine = m_bLineOpen;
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
    m_bMessageGlued = m_bMessageCut;
    if (EchoesAsked() && whole) {
        const std::string query = MarkerQuery(queries);
        AddEcho(query, query.size());
    }
    MarkerAnswerOwed(queries, whole, now);
}

void CRealignPolicy::MarkerAnswerOwed(int queries, bool whole, TimePoint now)
{
    const bool lostable = m_bMessageCut || m_bLineOpen;
    if (m_bLineOpen) m_bMarkerIntoOpenLine = true;
    Owed marker = MarkerOwed(queries, lostable);
    marker.intoOpenLine = m_bLineOpen;
    AddOwed(marker);
    m_bStepUnconfirmed = false;
    m_bDirectReplyMayLead = false;
    m_bMessageCut = !whole;
    m_lastMarker = now;
    m_recentMarkers.push_back(now);
}

void CRealignPolicy::ProbeSent(std::string_view sent, bool completed, TimePoint now, int queries)
{
    const size_t markerEnd = sent.find('\n');
    // Whole, or cut just before its last terminator and ended by one after all.
    const bool whole = markerEnd != std::string_view::npos &&
                       (sent.find('\n', markerEnd + 1) != std::string_view::npos ||
                        (completed && sent.substr(markerEnd + 1) == ProbeIdentityQuery()));
    m_bProbeToShowStep = false;
    if (whole && std::exchange(m_bIdentityMaybeMisread, false)) {
        // The identity owed before went by: only this probe's shows where the line stands.
        for (Owed& owed : m_owed) owed.identity = false;
    }
    if (whole) {
        m_bProbeWentBehindKept = std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.kept; });
        m_bProbeTried = true;
        m_bUnexplainedBeforeIdentity = false;
        m_bProbeDue = false;
        m_bProbeWaiting = true;
        MarkerSent(queries, true, now);
        m_bProbeAnswerSound = !m_owed.back().lostable;
        m_lastAnswerForm = AnswerForm::Unknown;
        m_bMessageGlued = false;
        AddEcho(ProbeIdentityQuery(), ProbeIdentityQuery().size());
        Owed identity = ReplyOwed();
        identity.identity = true;
        // Into a line still coming, its answer may end that line rather than come as its own.
        identity.lostable = identity.intoOpenLine = m_bLineOpen;
        AddOwed(identity);
        return;
    }
    // Cut short. Where the cut message could not be ended by a terminator of its own, the next
    // message is glued to it: what comes of either only markers can tell.
    m_bProbeTried = false;
    m_bProbeWaiting = false;
    if (!completed) {
        MarkerSent(queries, false, now);
        m_owed.back().lostable = true;
        AddOwed(ReplyOwed());
        m_bMessageCut = true;
        return;
    }
    // Ended where it was cut: the instrument got the whole "*OPC?" units before the cut as a
    // marker of that many queries (which it may also refuse whole for the broken unit after them),
    // and a cut "*IDN?" as an unknown header; the probe is tried again, behind what the cut one
    // owes (an echo owed may never come: the line would never be in step to send it).
    // An instrument that echoes sends the cut message back as it got it.
    m_bProbeDue = true;
    if (markerEnd != std::string_view::npos) {
        MarkerSent(queries, true, now);
        const std::string_view identity = sent.substr(markerEnd + 1);
        AddEcho(identity, identity.size());
        return;
    }
    AddEcho(sent, sent.size());
    int units = 0;
    for (size_t at = 0; at + 5 <= sent.size() && sent.compare(at, 5, "*OPC?") == 0; at += 6) ++units;
    if (units > 0) {
        // Its echo is the cut message's, owed above.
        MarkerAnswerOwed(units, true, now);
        m_owed.back().lostable = true;
    }
}

void CRealignPolicy::ReplyStarts()
{
    m_bReadingReply = true;
    m_staleLinesOfReply = 0;
    m_bOneAnswerDue = ReplyOfLastCommand(true, false).oneAnswer;
}

bool CRealignPolicy::OneAnswer(const Line& line) const
{
    return SeenWhole(line) && AnswerElements(line.head) == 1 && InAnswerForm(line.head);
}

CRealignPolicy::AnswerForm CRealignPolicy::FormOf(std::string_view line)
{
    if (AnswerElements(line) == 0) return AnswerForm::Unknown;
    const size_t elements = static_cast<size_t>(std::count(line.begin(), line.end(), ';')) + 1;
    const size_t signs = static_cast<size_t>(std::count(line.begin(), line.end(), '+'));
    return signs == elements ? AnswerForm::Signed : signs == 0 ? AnswerForm::Plain : AnswerForm::Unknown;
}

bool CRealignPolicy::InAnswerForm(std::string_view line) const
{
    return m_answerForm == AnswerForm::Unknown || FormOf(line) == m_answerForm;
}

void CRealignPolicy::ReplyEnded()
{
    m_bReadingReply = false;
    m_answerInDoubt = 0;
    m_bAnyLineInDoubt = false;
    m_bOpenLineEndInDoubt = false;
    SettleAll();
}

void CRealignPolicy::ReplyFailed(bool bMidLine, bool bEarlierMayLead)
{
    const bool bDriversRead = std::exchange(m_bReadingReply, false);
    m_answerInDoubt = 0;
    m_bAnyLineInDoubt = false;
    m_bOpenLineEndInDoubt = false;
    m_bStepUnconfirmed = true;
    // An instrument that the probe showed never to answer "*OPC?" owes nothing for a command that
    // asks nothing else: owing it would hold every later command back for the wait.
    Owed reply = ReplyOfLastCommand(bDriversRead, bMidLine);
    if (reply.oneAnswer && m_dialect == Dialect::Never && m_bDialectProbed) return;
    // A line that was coming before the command went out is none of its reply.
    reply.afterOpenLine = !bMidLine && m_bLineOpen && m_line.beforeCommand;
    AddOwed(reply);
    // Where a direct read took input ahead of its reply, the line this read found may be an
    // earlier reply's: its own may still come behind it.
    if (m_bDirectReplyMayLead || bEarlierMayLead) {
        Owed own = ReplyOwed();
        own.doubt = true;
        AddOwed(own);
    }
    if (bMidLine) {
        // Its start went by unseen: the line's end is no marker's answer.
        m_bLineOpen = true;
        m_line = {};
        m_line.startSeen = false;
        m_blockLeft = 0;
    }
}

CRealignPolicy::Owed CRealignPolicy::ReplyOfLastCommand(bool bDriversRead, bool bMidLine) const
{
    Owed reply = ReplyOwed();
    reply.drivers = bDriversRead;
    // Whole and alone in its message, and none of it read: its reply is one answer, or nothing.
    const bool bWhole = m_lastCommandLength == m_lastCommand.size() && !m_bMessageGlued;
    reply.oneAnswer = !bMidLine && bWhole && AsksOnlyOpc(EchoText());
    return reply;
}

void CRealignPolicy::AskDialectAgain()
{
    m_dialect = Dialect::Unknown;
    m_bDialectProbed = false;
    m_answerForm = AnswerForm::Unknown;
    m_bProbeTried = false;
    m_bAnswersSeen = false;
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
    // its reply is owed as any failed call's (where this line was it, it never comes), and the
    // probe asks again how the instrument answers: whatever it still sends goes in front of the
    // probe's answers, and a reply in front of them is no answer of the probe's marker.
    m_givenUpMarkers.clear();
    AskDialectAgain();
    m_bProbeDue = true;
    return true;
}

void CRealignPolicy::StepInDoubt()
{
    if (AnswersMarkers(m_dialect)) {
        m_bStepUnconfirmed = true;
        m_bDirectReplyMayLead = true;
        return;
    }
    Owed reply = ReplyOwed();
    reply.doubt = InStep();
    AddOwed(reply);
    // Nothing but the probe shows where such an instrument stands within a call's time: its
    // identity comes behind whatever is still on its way.
    // (The dialect stays as known: a reply's lines in front of the identity could pass for
    // answers.) So also where input no read asked for lies in front: lines of a backlog can pass
    // for everything owed while the direct command's reply is still on its way.
    if (m_dialect == Dialect::Never) m_bProbeToShowStep = true;
}

void CRealignPolicy::UnreadInput()
{
    // A reply nobody asked for, or one later than its wait: the rest of it, or more like it, may
    // still come, so the next command goes behind markers all the same.
    m_bStepUnconfirmed = true;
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

bool CRealignPolicy::EndsWithEcho(const Line& line, const Owed& echo)
{
    if (echo.anyText) return true;
    if (line.block || line.length < echo.length) return false;
    // Where either was kept only in part, its end cannot be told.
    if (line.length != line.head.size() || echo.length != echo.text.size()) return true;
    return std::string_view(line.head).substr(line.length - echo.length) == echo.text;
}

bool CRealignPolicy::MayBeEcho(const Line& line) const
{
    return line.startSeen && !EchoText().empty() && line.length == line.head.size() && line.head == EchoText();
}

void CRealignPolicy::AdvanceMarker(Reading r, const Owed& owed, const Line& line, Outcome& out) const
{
    // An instrument signs its answers always or never: one the probe showed is kept to.
    const bool wholeLine = SeenWhole(line) && InAnswerForm(line.head);
    const bool one = wholeLine && IsOne(line.head);
    // A marker glued to the start of a cut message loses its first query to it.
    const bool glued = owed.lostable && owed.queries > 1;
    // Answers seen before may have been a reply's lines shaped like them: the probe's identity with
    // nothing in front of it still shows an instrument that never answers markers.
    const bool neverLeft = !m_bAnswersSeen || ProbesMarker(owed);
    for (const Dialect dialect : kAnswering) {
        const bool open = r.dialect == Dialect::Unknown || r.dialect == Dialect::Unanswered;
        // (A reading that took answers in "1" lines alone before takes no joined one.)
        const bool shapeKept = !CountBlind(r.was) || CountBlind(dialect) || dialect == Dialect::Never;
        if (!open ? dialect != r.dialect
                  : dialect == Dialect::Echo || !shapeKept || (m_dialect != Dialect::Unknown && dialect != m_dialect) ||
                        (dialect == Dialect::Never && !neverLeft) ||
                        (r.dialect == Dialect::Unanswered && !(dialect == Dialect::Never || CountBlind(dialect))))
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
                AdvancePastLostLine({after, 0, dialect}, line, out);
            }
            break;
        case Dialect::FirstOnly:
            if (r.lines == 0 && one) AddReading(out.next, {after, 0, dialect});
            // Its one line may have gone into a line before, as above.
            if (r.lines == 0 && !one && m_bLostLinesTaken) AdvancePastLostLine({after, 0, dialect}, line, out);
            break;
        case Dialect::Never:
            // (A reading that took kept markers to be unanswered shows no dialect by another kept
            // one; a sound marker unanswered shows it.)
            if (r.lines == 0)
                Advance({after, 0, r.dialect == Dialect::Unanswered && owed.kept ? r.dialect : dialect}, line, out);
            break;
        case Dialect::Unknown:
        case Dialect::Unanswered: break;
        }
    }
    // The line it went into has ended (the first to end after it went): its answer may still come.
    if (owed.intoOpenLine && r.lines == 0) AddReading(out.next, r);
    // A marker that may have brought nothing, or whose rest a clear dropped.
    // A marker kept by the fall-back may bring nothing, unless the instrument answers markers: then
    // it answers this one in turn, however late. (One kept because an answer of "1" lines may have
    // lost a line is lostable.)
    // (A kept marker that brought nothing shows an instrument that answers none, or holds them: an
    // in-order one answers it before any later marker.)
    const bool keptUnanswered = owed.kept && !AnswersMarkers(r.dialect);
    const bool mayBeLost = owed.lostable || keptUnanswered;
    const Dialect lostDialect =
        keptUnanswered && !owed.lostable && !owed.gone && r.dialect == Dialect::Unknown ? Dialect::Unanswered : r.dialect;
    if ((mayBeLost && r.lines == 0) || owed.gone)
        Advance({static_cast<uint16_t>(r.at + 1), 0, lostDialect, false, r.was}, line, out);
    // After a clear, the line may be the end of its answer, its start dropped.
    if (owed.gone && !line.startSeen) AddReading(out.next, MovedTo(r, static_cast<uint16_t>(r.at + 1)));
}

bool CRealignPolicy::LikeAnOwedMarkersAnswer(size_t from, const Line& line) const
{
    if (!SeenWhole(line) || !InAnswerForm(line.head)) return false;
    const int elements = AnswerElements(line.head);
    return std::any_of(m_owed.begin() + static_cast<std::ptrdiff_t>(from), m_owed.end(),
                       [&](const Owed& owed) { return owed.marker && owed.queries == elements; });
}

bool CRealignPolicy::LikeTheNewestMarkersAnswer(const Line& line) const
{
    const auto newest = std::find_if(m_owed.rbegin(), m_owed.rend(), [](const Owed& owed) { return owed.marker; });
    return newest != m_owed.rend() && SeenWhole(line) && InAnswerForm(line.head) &&
           AnswerElements(line.head) == newest->queries;
}

bool CRealignPolicy::ProbesMarker(const Owed& owed) const
{
    const auto at = m_owed.begin() + (&owed - m_owed.data());
    const auto next = std::find_if(at + 1, m_owed.end(), [](const Owed& o) { return !o.echo; });
    return owed.marker && next != m_owed.end() && next->identity;
}

void CRealignPolicy::AdvancePastLostLine(Reading r, const Line& line, Outcome& out) const
{
    // One line before can have taken one answer's line, not more: a line ends at its first
    // terminator.
    m_bLostLinesTaken = false;
    Advance(r, line, out);
    m_bLostLinesTaken = true;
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
        // A message whose only query is "*OPC?" is answered by one "1": no other line is its reply
        // (its echo may still stand in front of it).
        if (m_bOneAnswerDue && !OneAnswer(line)) {
            if (MayBeEcho(line) || !line.startSeen) AddReading(out.next, r);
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
    // A reply of two lines may end in one exactly like the answer of a marker behind the next reply
    // owed (a compound query of booleans): where replies owed in a row look like the pair of
    // markers, only this reading tells the pair's real answers from them. (One line more at most:
    // a reading that took every later answer for more of a reply would hold the markers for good.)
    // Where a marker is owed next, the line may be that reply's too (an instrument whose dialect is
    // in doubt may pass over the marker in a reading), but never one exactly like the newest
    // marker's answer, which ends what went before it.
    if (r.replyGoesOn && LikeAnOwedMarkersAnswer(r.at, line) &&
        ((!owed.marker && !owed.echo) || !LikeTheNewestMarkersAnswer(line)))
        AddReading(out.next, MovedTo(r, r.at, r.lines));
    if (owed.echo) {
        // Required where the instrument is known to echo; where that is unknown, its coming shows
        // it; anywhere else it brings nothing.
        const bool matches = line.startSeen && !line.block &&
                             (owed.anyText || (line.length == owed.length && line.head == owed.text));
        if (matches && (r.dialect == Dialect::Echo || r.dialect == Dialect::Unknown))
            AddReading(out.next, {next, 0, Dialect::Echo});
        // Sent into a line still coming, it may have ended that line instead: the line then ends
        // in it.
        if (r.dialect != Dialect::Echo)
            Advance(MovedTo(r, next), line, out);
        else if (owed.intoOpenLine && EndsWithEcho(line, owed))
            AddReading(out.next, MovedTo(r, next));
        return;
    }
    if (owed.marker) {
        AdvanceMarker(r, owed, line, out);
        return;
    }
    // The line of an owed reply, or the reply brought nothing: the instrument refused its query.
    const uint16_t after = static_cast<uint16_t>(r.at + 1);
    const bool shaped =
        !owed.afterOpenLine && (owed.identity ? IdentityShaped(line) : !owed.oneAnswer || OneAnswer(line));
    if (shaped) {
        AddReading(out.next, {after, 0, r.dialect, !owed.identity && !owed.oneAnswer, r.was});
        // A reply left open (cut, its rest never sent) takes the next thing the instrument sends
        // glued to its end: a marker's answer whose line then never comes on its own.
        size_t next = after;
        while (next < m_owed.size() && m_owed[next].echo && r.dialect != Dialect::Echo) ++next;
        const bool joined = r.dialect == Dialect::Joined || r.dialect == Dialect::Unknown;
        if (joined && next < m_owed.size() && m_owed[next].marker && EndsWithAnswer(line, m_owed[next].queries))
            AddReading(out.next, MovedTo(r, static_cast<uint16_t>(next + 1)));
        // On an echoing instrument, the next thing it sends is the next message's echo.
        const bool echoing = r.dialect == Dialect::Echo || r.dialect == Dialect::Unknown;
        if (echoing && after < m_owed.size() && m_owed[after].echo && !m_owed[after].anyText &&
            line.length > m_owed[after].length &&
            EndsWithEcho(line, m_owed[after]))
            AddReading(out.next, {static_cast<uint16_t>(after + 1), 0, Dialect::Echo});
    }
    // "*IDN?" is never refused (every IEEE 488.2 instrument knows it): only a clear, or the line
    // it went into, can have taken its answer.
    // (The line it went into then ends in it: four fields, unless the line's end went unkept.)
    const bool mayEndInIdentity = line.length != line.head.size() || HasIdentityFields(line);
    if (!owed.identity || owed.gone)
        Advance(MovedTo(r, after), line, out);
    else if (owed.intoOpenLine && mayEndInIdentity)
        AddReading(out.next, MovedTo(r, after));
}

bool CRealignPolicy::ProbeBehindKept(size_t settled) const
{
    // (What a line settled before the identity came may have been kept.)
    const auto end = m_owed.begin() + static_cast<std::ptrdiff_t>(settled);
    return m_bProbeWentBehindKept || std::any_of(m_owed.begin(), end, [](const Owed& owed) { return owed.kept; });
}

void CRealignPolicy::Apply(std::vector<Reading> next)
{
    m_bNewestAnswerDoubted = false;
    const bool owedBefore = !m_owed.empty();
    const bool identityOwed = IdentityOwed();
    m_readings = std::move(next);
    // What every reading has settled goes.
    uint16_t front = m_readings.front().at;
    for (const Reading& r : m_readings) front = std::min(front, r.at);
    if (front > 0) {
        const bool probeSettled = std::any_of(m_owed.begin(), m_owed.begin() + front,
                                              [](const Owed& owed) { return owed.identity; });
        if (probeSettled)
            m_bProbeKept = ProbeBehindKept(front);
        m_owed.erase(m_owed.begin(), m_owed.begin() + front);
        for (Reading& r : m_readings) r.at = static_cast<uint16_t>(r.at - front);
        LearnDialect(probeSettled);
        // (What the probe showed is learnt once: a later settling is no probe's showing.)
        if (probeSettled) m_bProbeWaiting = false;
    }
    SettleIfAgreed();
    // Where every answer is "1" lines, a line that settles the readings may be another's (a
    // reset's "1", a held marker's): only a quiet time-out after it shows nothing more was owed.
    // (The probe's identity, which no other line passes for, ends what it settles.)
    // (Where it settles them inside a reply's read, a "1" next in that read is as much in doubt.)
    const bool countBlind = CountBlind(m_dialect);
    if (owedBefore && !identityOwed && m_owed.empty() && countBlind) {
        if (m_bReadingReply)
            m_answerInDoubt = 1;
        else
            m_bQuietBeforeStep = true;
    }
}

void CRealignPolicy::LearnDialect(bool bFromProbe)
{
    // A line that no reading explained came in front of the probe's identity: what the readings
    // learnt there is no probe's showing (a later line no reading explains puts it in doubt
    // again), and where they learnt nothing, the probe asks again.
    // (It asks at once, behind whatever is still owed: only its identity tells an instrument that
    // holds its answers from one that never gives them, which a fall-back would wait for.)
    if (bFromProbe && std::exchange(m_bUnexplainedBeforeIdentity, false)) {
        LearnDialect(false);
        if (m_dialect == Dialect::Unknown) {
            m_bProbeTried = false;
            m_bProbeDue = true;
        }
        return;
    }
    // Every reading learnt the same dialect: that is the instrument's.
    if (m_readings.empty()) return;
    const Dialect first = m_readings.front().dialect;
    const bool agreed =
        std::all_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return r.dialect == first; });
    if (!agreed || first == Dialect::Unknown || first == Dialect::Unanswered) {
        // The probe came, but lines in front of it (a reply shaped like answers) left its dialect
        // in doubt: it shows nothing, so it asks again before a fall-back takes the instrument
        // never to answer markers.
        if (bFromProbe && m_dialect == Dialect::Unknown) m_bProbeTried = false;
        return;
    }
    m_dialect = first;
    if (AnswersMarkers(first)) m_bAnswersSeen = true;
    if (bFromProbe) m_bDialectProbed = true;
    if (bFromProbe && AnswersMarkers(first) && m_bProbeAnswerSound) m_answerForm = m_lastAnswerForm;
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
    // (Where the line that settled the identity settles everything, what came in front of the
    // identity was judged where it went.)
    const bool identityOwed = IdentityOwed();
    if (identityOwed)
        m_bProbeKept = ProbeBehindKept(m_owed.size());
    LearnDialect(m_bProbeWaiting || identityOwed);
    m_bProbeWaiting = false;
    m_owed.clear();
    m_readings.clear();
    m_bMessageCut = false;
    m_bNewestAnswerDoubted = false;
}

void CRealignPolicy::LineEnded()
{
    m_line = {};
    m_bLineOpen = false;
    m_bMarkerIntoOpenLine = false;
}

void CRealignPolicy::AdvanceAll(const Line& line, std::vector<Reading>& next, std::vector<Reading>& replyAt)
{
    // The probe's answer is the last line shaped like one in front of its identity.
    if (SeenWhole(line) && AnswerElements(line.head) > 0)
        m_lastAnswerForm = FormOf(line.head);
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
        // (Nor does a reading of lost lines settle what it passes: the line may have come unasked.)
        if (bLostLines && !next.empty())
            for (const Reading& r : m_readings) AddReading(next, r);
        PreferIdentity(line, next);
        if (!replyAt.empty() || !next.empty()) return;
    }
}

bool CRealignPolicy::IdentityShaped(const Line& line)
{
    // An identity has four fields, comma-separated (IEEE 488.2): no reply of one number passes.
    const bool answerShaped = SeenWhole(line) && AnswerElements(line.head) > 0;
    return line.startSeen && !answerShaped && HasIdentityFields(line);
}

void CRealignPolicy::PreferIdentity(const Line& line, std::vector<Reading>& next)
{
    // The probe's "*IDN?" is never refused, and its answer comes behind everything sent before it,
    // kept replies that may never come included: a line shaped like it, where it can be the
    // identity, is taken for it, and no reading keeps it for a reply given up long before.
    // So is a line that ends in the identity the instrument gave before, where the probe went into
    // the line still coming (whose start a read before took): the identity ended that line.
    const auto identity = OwedIdentity();
    if (identity == m_owed.end() || identity->gone) return;
    const bool shaped = IdentityShaped(line);
    if (!shaped && !(identity->intoOpenLine && EndsInKnownIdentity(line))) return;
    const size_t at = static_cast<size_t>(identity - m_owed.begin());
    const auto past = [&](const Reading& r) { return r.at > at; };
    const bool anyPast = std::any_of(next.begin(), next.end(), past);
    if (anyPast && !std::all_of(next.begin(), next.end(), past))
        next.erase(std::remove_if(next.begin(), next.end(), [&](const Reading& r) { return !past(r); }), next.end());
    if (anyPast && shaped) m_knownIdentity = line.head;
    // Where no reading can take it for the identity but some take it for what is kept in front,
    // and it is the identity the instrument gave before, the identity went by, and what the
    // readings took in front of it was misread.
    // The probe then goes at once for an identity of its own, which comes behind whatever is
    // still on its way.
    // (Where answers are "1" lines alone, a dialect learnt behind a backlog may count more of them
    // than the instrument gives, which no reading of the new probe's identity then gets past: the
    // new probe shows the dialect again.)
    if (!anyPast && !next.empty() && line.head == m_knownIdentity) {
        m_bIdentityMaybeMisread = true;
        m_bProbeToShowStep = true;
        // (Where only the readings took answers so, from lines that no probe showed, the same
        // holds: readings that keep that shape, and that a lost line lets take anything for a
        // reply in front, would take every new probe's identity for misread too.)
        const auto countBlind = [](const Reading& r) { return CountBlind(r.dialect); };
        if (CountBlind(m_dialect) || std::any_of(next.begin(), next.end(), countBlind)) {
            AskDialectAgain();
            next = Unlearnt(next);
        }
    }
}

void CRealignPolicy::OpenLineEnded()
{
    // Only the line that was coming when they went could swallow what went into it, which that
    // line's reading took into account: now that it has ended, what is still owed comes as lines
    // of its own.
    // (A marker's answer, whose line may be spoilt or cut like any, stays in doubt until a sound
    // marker's answer follows it.)
    for (Owed& owed : m_owed) {
        owed.afterOpenLine = false;
        if (!owed.intoOpenLine) continue;
        owed.intoOpenLine = false;
        if (!owed.marker) owed.lostable = false;
    }
}

bool CRealignPolicy::GivenUpIdentity(const Line& line)
{
    // It was sent before anything still owed: an instrument that answers in order sends it first.
    if (m_identitiesGivenUp == 0 || !EndsInKnownIdentity(line)) return false;
    if (!m_bGivenUpIdentityGlued && (!line.startSeen || line.head != m_knownIdentity)) return false;
    // Where a new probe's identity is owed with nothing in front that such an instrument answers,
    // the line is taken for the new one's: were it one given up, the new one is still to come, so
    // as many identities are still to come either way (and a direct read may have taken some of
    // those given up: waiting for them all first could hold the new one back for good).
    const auto identity = OwedIdentity();
    if (identity != m_owed.end() &&
        std::all_of(m_owed.cbegin(), identity, [](const Owed& owed) { return owed.marker || owed.echo; }))
        return false;
    --m_identitiesGivenUp;
    return true;
}

void CRealignPolicy::LineReadDirectly(std::string_view line, bool bStartSeen)
{
    if (!bStartSeen || !WatchesDirectLines()) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == m_knownIdentity) --m_identitiesGivenUp;
}

void CRealignPolicy::TakeLine(const Line& line)
{
    if (GivenUpIdentity(line)) {
        OpenLineEnded();
        return;
    }
    if (m_owed.empty()) return;
    std::vector<Reading> next, replyAt;
    AdvanceAll(line, next, replyAt);
    if (next.empty())
        UnexplainedLine(line);
    else
        Apply(std::move(next));
    OpenLineEnded();
}

void CRealignPolicy::UnexplainedLine(const Line& line)
{
    // The probe's identity, which no other line passes for, where no reading can take it (a line
    // in front of it was misread, a reply sent unasked): an instrument that answers in order has
    // sent everything before it or never will, and what the readings learnt on the way is no
    // probe's showing. (Else every later line would wait behind an identity already gone by.)
    const auto identity = OwedIdentity();
    if (identity != m_owed.end() && !identity->gone && IdentityShaped(line)) {
        m_knownIdentity = line.head;
        m_owed.erase(m_owed.begin(), identity + 1);
        m_bUnexplainedBeforeIdentity = false;
        m_bProbeWaiting = false;
        AskDialectAgain();
        m_readings.assign(1, Reading{0, 0, Dialect::Unknown});
        if (m_owed.empty()) SettleAll();
        return;
    }
    // No reading explains it: a reply sent unasked, an instrument that answers otherwise than any
    // dialect known, or one that lost a marker (noise on a serial line). Where it is the newest
    // marker's own answer, an instrument that answers in order has sent everything before it or
    // never will: the line is in step. Otherwise the readings stay, but what was learnt of the
    // dialect is in doubt, unless the probe showed it.
    // But a sound marker before it that no reading has seen answered comes first from such an
    // instrument: the line is a reply shaped like the newest answer, unless the next marker's
    // answer shows the same again (noise took the older one).
    if (IdentityOwed()) m_bUnexplainedBeforeIdentity = true;
    const auto newest = std::find_if(m_owed.rbegin(), m_owed.rend(), [](const Owed& owed) { return owed.marker; });
    // (A dialect put in doubt by a line before is still the readings'.)
    const auto joinedDialect = [](Dialect d) { return d == Dialect::Joined || d == Dialect::Echo; };
    const bool joined = joinedDialect(m_dialect) ||
                        (m_dialect == Dialect::Unknown && !m_readings.empty() &&
                         std::all_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return joinedDialect(r.dialect); }));
    if (joined && newest != m_owed.rend() && SeenWhole(line) &&
        AnswerElements(line.head) == newest->queries && InAnswerForm(line.head)) {
        const size_t newestAt = static_cast<size_t>(m_owed.rend() - newest) - 1;
        // So does its echo, on an instrument known to echo.
        const bool soundBefore = !m_readings.empty() && std::all_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) {
            for (size_t i = r.at + (r.lines > 0 ? 1 : 0); i < newestAt; ++i)
                if (Solid(m_owed[i]) || (m_owed[i].echo && r.dialect == Dialect::Echo)) return true;
            return false;
        });
        // Where no marker may go any more, no next answer can show it again. (The marker that
        // shows it may go beyond the most.)
        const bool markerLeft = UnansweredMarkers() <= kMostMarkers;
        if (!soundBefore || !markerLeft || std::exchange(m_bNewestAnswerDoubted, true)) {
            // What went after it (the probe's "*IDN?", echoes) is still to come.
            if (newestAt + 1 == m_owed.size()) {
                m_readings.clear();
                SettleAll();
            } else {
                const Dialect dialect = m_readings.empty() ? m_dialect : m_readings.front().dialect;
                m_owed.erase(m_owed.begin(), m_owed.begin() + static_cast<std::ptrdiff_t>(newestAt) + 1);
                m_readings.assign(1, Reading{0, 0, dialect});
                m_bNewestAnswerDoubted = false;
            }
            return;
        }
    }
    // Every reading waits inside an answer of "1" lines, in a dialect that no probe showed or that
    // a probe behind what a fall-back kept showed (a backlog's "1" lines can pass for its marker's
    // answer): the line shows that no answer of that shape was coming. The readings go on past the
    // answer with the dialect unknown, and take the line again.
    const bool shapeInDoubt =
        m_dialect == Dialect::Unknown || (CountBlind(m_dialect) && (m_bProbeKept || !m_bDialectProbed));
    const bool allInsideOnes = !m_readings.empty() && std::all_of(m_readings.begin(), m_readings.end(), [](const Reading& r) {
        return r.lines > 0 && CountBlind(r.dialect);
    });
    if (shapeInDoubt && allInsideOnes) {
        std::vector<Reading> past;
        for (const Reading& r : m_readings)
            AddReading(past, {static_cast<uint16_t>(r.at + 1), 0, Dialect::Unknown, false, r.dialect});
        AskDialectAgain();
        m_readings = std::move(past);
        std::vector<Reading> next, replyAt;
        AdvanceAll(line, next, replyAt);
        if (!next.empty() && replyAt.empty()) {
            Apply(std::move(next));
            return;
        }
    }
    // (Nor of an instrument seen to echo: its echoes, which repeat the messages sent, show that
    // surely, and forgetting it would let a message's echo pass for a reply.)
    // The readings have missed something all the same (a late reply taken for another's line, one
    // sent unasked). Where answers are "1" lines alone, no marker's answer shows what, but the
    // probe's identity, which comes behind everything, shows where the line stands.
    if (m_bDialectProbed && CountBlind(m_dialect) && !IdentityOwed()) m_bProbeToShowStep = true;
    if (m_bDialectProbed || m_dialect == Dialect::Echo) return;
    // A joined answer, where the readings took answers in "1" lines alone that no probe showed (a
    // backlog's lines can pass for them): no reading that keeps that shape ever takes the
    // instrument's answers again, and letting the shape go could take a reply for one. The probe's
    // identity, which comes behind everything, shows where the line stands.
    const bool countBlindRead = std::any_of(m_readings.begin(), m_readings.end(), [](const Reading& r) {
        return CountBlind(r.dialect) || CountBlind(r.was);
    });
    const bool joinedAnswer =
        SeenWhole(line) && InAnswerForm(line.head) && AnswerElements(line.head) >= kFewestQueries;
    if (countBlindRead && joinedAnswer && !IdentityOwed()) m_bProbeToShowStep = true;
    m_dialect = Dialect::Unknown;
    // What the readings learnt of the dialect from answers is in doubt with it: a reply's second
    // line can look like a marker's answer in a dialect the instrument does not speak. (Echoes,
    // which repeat the messages sent, show theirs surely; and an instrument seen to answer markers
    // still answers them.)
    m_readings = Unlearnt(m_readings);
}

std::vector<CRealignPolicy::Reading> CRealignPolicy::Unlearnt(const std::vector<Reading>& readings)
{
    std::vector<Reading> unlearnt;
    for (Reading r : readings) {
        if (r.lines == 0 && r.dialect != Dialect::Echo) {
            if (AnswersMarkers(r.dialect)) r.was = r.dialect;
            r.dialect = Dialect::Unknown;
        }
        AddReading(unlearnt, r);
    }
    return unlearnt;
}
