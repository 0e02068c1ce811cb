// The policy's decisions before a command: whether the line is in step, which marker goes and
// when, and the fall-back of an instrument that stays quiet.
#include "dfw/session/dfwrealignpolicy.h"

#include <algorithm>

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

int CRealignPolicy::NextQueries(int avoid) const
{
    for (int queries = kFewestQueries;; ++queries) {
        const bool known = std::any_of(m_owed.begin(), m_owed.end(),
                                       [&](const Owed& owed) { return owed.marker && owed.queries == queries; });
        if (!known && queries != avoid) return queries;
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
    // (An identity that may have gone by misread, taken for something kept in front of it, is
    // waited for no more: only a new probe's identity then ends what went before it.)
    const bool probeOwed = IdentityOwed() && !m_bIdentityMaybeMisread;
    // Where the probe never went whole, an instrument that holds everything looks the same: the
    // probe asks first, behind what is kept, and its identity comes only behind all of that.
    if (keptBefore && !probeOwed && m_dialect == Dialect::Unknown) {
        // (Where answers were seen, the probe asks again: only its identity with nothing in front
        // shows an instrument that answers none.)
        if (m_bProbeTried && !m_bAnswersSeen) {
            m_dialect = Dialect::Never;
        } else {
            m_bProbeTried = false;
            m_bProbeDue = true;
        }
    }
    if (m_dialect == Dialect::Never) {
        // Such an instrument still answers the probe's "*IDN?", behind whatever it still sends: an
        // identity owed is kept through one fall-back (what went before it is given up), so that
        // neither it nor a late reply in front of it is taken for a later query's answer.
        const auto identity = std::find_if(m_owed.begin(), m_owed.end(),
                                           [](const Owed& owed) { return owed.identity && !owed.kept; });
        // An answer of a marker given up here shows that the instrument held its answers.
        // So does each identity given up here: as many lines exactly like the identity shown before
        // are those, never a reply.
        for (auto it = m_owed.begin(); it != identity; ++it) {
            if (it->marker && m_givenUpMarkers.size() < kMostMarkers * 2) m_givenUpMarkers.push_back(it->queries);
            if (it->identity && !m_knownIdentity.empty()) {
                m_bGivenUpIdentityGlued = (m_identitiesGivenUp++ > 0 && m_bGivenUpIdentityGlued) || it->lostable;
                m_bGivenUpIdentityProbed = false;
            }
        }
        m_owed.erase(m_owed.begin(), identity);
        for (Owed& owed : m_owed) owed.kept = true;
        m_readings.clear();
        if (!m_owed.empty()) m_readings.assign(1, Reading{0, 0, m_dialect});
    } else {
        // An instrument known to answer markers in "1" lines alone may have lost one of them.
        const bool countBlind = CountBlind(m_dialect);
        for (Owed& owed : m_owed) {
            owed.kept = true;
            if (owed.marker && countBlind) owed.lostable = true;
        }
    }
    m_bMessageCut = false;
    m_bQuietClockRunning = false;
}

void CRealignPolicy::QuietBeforeStepPassed()
{
    m_bQuietBeforeStep = false;
    // A marker's "1" lines held past the quiet look like those of an instrument that answers fewer.
    if (!m_bDialectProbed) m_answerInDoubt = 1;
}

bool CRealignPolicy::ProbeForGivenUpIdentity(bool bDirect)
{
    // A direct read has no filter for an identity given up that may still come, glued to a late
    // reply or alone: the probe goes first, once, and its identity comes behind it.
    if (!bDirect || m_identitiesGivenUp == 0 || m_bGivenUpIdentityProbed || m_dialect != Dialect::Never ||
        IdentityOwed())
        return false;
    m_bGivenUpIdentityProbed = true;
    m_bProbeToShowStep = true;
    return true;
}

bool CRealignPolicy::ProbeBeforeDirect(bool bDirect)
{
    // A direct read has no filter for a held marker's "1" lines, which a quiet time-out took for
    // an instrument that answers fewer, or which the quiet that "1" lines need has yet to rule out
    // (longer than a direct command may wait): the probe goes first, and its identity comes behind
    // whatever is held.
    if (!bDirect || !InStep() || !CountBlind(m_dialect)) return false;
    if (!m_bQuietBeforeStep && (m_answerInDoubt == 0 || m_bDialectProbed)) return false;
    AskDialectAgain();
    return true;
}

CRealignPolicy::Decision CRealignPolicy::Decide(TimePoint now, bool bDirect)
{
    SettleIfAgreed();
    // The markers of the last quiet time-out, whenever it began.
    while (!m_recentMarkers.empty() && now - m_recentMarkers.front() >= m_window)
        m_recentMarkers.erase(m_recentMarkers.begin());
    const bool rateLeft = m_recentMarkers.size() < static_cast<size_t>(kMarkersPerWindow);
    ProbeBeforeDirect(bDirect);
    ProbeForGivenUpIdentity(bDirect);
    // The probe's marker counts among the markers of a quiet time-out.
    if (WantsProbe() || m_bProbeToShowStep) {
        if (rateLeft) return {Action::SendProbe, NextQueries(), now};
        return {Action::Wait, 0, m_recentMarkers.front() + m_window};
    }
    // A direct command's budget seldom leaves room for the answer (where answers are "1" lines
    // alone, never: a quiet time-out follows it): it goes as the driver's command goes when its
    // budget ends, and the driver's next command shows the step.
    if (WantsStepShown() && !bDirect) {
        // The failed read's reply may yet come, shaped like any one marker's answer: a second
        // marker of another count follows where the rate leaves room for both, and only the
        // newest's answer ends the realignment. (Where answers are "1" lines alone, another count
        // shows nothing more.)
        // (The first's answer, or its look-alike, may have come already: the second's count is
        // another all the same.)
        const bool pairSecond = !m_bStepUnconfirmed;
        if (rateLeft) {
            const bool pairable = !pairSecond && !CountBlind(m_dialect);
            m_bStepPairDue = pairable && m_recentMarkers.size() + 2 <= static_cast<size_t>(kMarkersPerWindow);
            const int queries = NextQueries(pairSecond ? m_stepMarkerQueries : 0);
            m_stepMarkerQueries = queries;
            m_answerInDoubt = pairable && !m_bStepPairDue ? queries : 0;
            return {Action::SendMarker, queries, now};
        }
        if (!pairSecond) return {Action::Wait, 0, m_recentMarkers.front() + m_window};
        // The first went alone after all: a line like its answer in front of the next reply may be
        // its own, where what settled the line was a reply's last line shaped like it.
        m_bStepPairDue = false;
        m_answerInDoubt = m_stepMarkerQueries;
    }
    if (InStep() && m_bQuietBeforeStep) {
        const TimePoint quietUntil = m_lastByte + m_window;
        if (now < quietUntil) return {Action::Wait, 0, quietUntil};
        QuietBeforeStepPassed();
        if (ProbeBeforeDirect(bDirect)) return Decide(now, bDirect);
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
            // (Nor has a reply that would have gone on.)
            AddReading(kept, MovedTo(r, r.at, r.lines));
        }
        // Where every reading waits for more lines of an answer, the answer ended short (a line of
        // it went into a line before): the readings go on past it.
        // (No readings at all, where only a line still coming is owed, wait for no answer.)
        const bool allMidAnswer = !m_readings.empty() && std::all_of(m_readings.begin(), m_readings.end(),
                                                                     [](const Reading& r) { return r.lines > 0; });
        // Where the probe showed that dialect, an instrument that answers each marker's first query
        // alone ends every answer so: the probe asks again.
        if (kept.empty() && allMidAnswer) {
            const bool probed = m_bDialectProbed;
            if (probed) AskDialectAgain();
            for (const Reading& r : m_readings)
                AddReading(kept,
                           {static_cast<uint16_t>(r.at + 1), 0, probed ? Dialect::Unknown : r.dialect, false, r.was});
        }
        std::vector<Reading> ended;
        for (const Reading& r : m_readings) AddReading(ended, MovedTo(r, r.at, r.lines));
        if (!kept.empty() && kept != ended)
            Apply(std::move(kept));
        else
            m_readings = std::move(ended);
        if (InStep()) {
            // (Settled by this quiet time-out itself.)
            if (m_bQuietBeforeStep) QuietBeforeStepPassed();
            if (ProbeBeforeDirect(bDirect)) return Decide(now, bDirect);
            return {Action::Proceed, 0, now};
        }
    }
    // An instrument that answers markers in "1" lines alone, whose readings owe nothing but
    // markers and that stays as quiet, may have lost one (noise on a line), which no count of its
    // lines can show, or holds them for long: its markers are kept as well, so that the commands
    // go and any answer they could stand for fails its call. (Where answers carry their count, the
    // newest one's answer shows a lost marker.)
    const bool countBlindDialect = CountBlind(m_dialect);
    const bool onlyMarkersAhead = std::none_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) {
        return ReplyAhead(r);
    });
    const bool unkeptMarkers =
        std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.marker && !owed.kept; });
    // A probe that came behind what a fall-back kept may have had a reply's lines in front of its
    // identity: what it showed is asked again where markers then stay unanswered.
    // So is "1" lines alone that no probe showed, where a reply stands ahead: lines of a backlog
    // can pass for more of them than the instrument gives, whose markers then never end.
    // And so is what the probe showed where a sound marker with nothing in front of it stays
    // unanswered: a reply shaped like an answer may have come in front of the probe's identity.
    // (Not an echo it showed: echoes repeat the messages sent, and one forgotten would pass for a
    // reply.)
    // (In any reading: where the readings disagree on what the lines so far were, the one that has
    // the marker next may be the right one.)
    const bool frontMarkerUnanswered = std::any_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) {
        const auto front =
            std::find_if(m_owed.begin() + r.at, m_owed.end(), [](const Owed& owed) { return !owed.echo; });
        return front != m_owed.end() && front->marker && !front->kept && Solid(*front);
    });
    const bool keptProbeAnswering = (m_bProbeKept && AnswersMarkers(m_dialect) && unkeptMarkers) ||
                                    (countBlindDialect && !m_bDialectProbed && !onlyMarkersAhead && unkeptMarkers) ||
                                    (m_bDialectProbed && AnswersMarkers(m_dialect) && m_dialect != Dialect::Echo &&
                                     frontMarkerUnanswered);
    const bool mayFallBack = m_dialect == Dialect::Unknown || m_dialect == Dialect::Never ||
                             (countBlindDialect && onlyMarkersAhead && unkeptMarkers) || keptProbeAnswering;
    // The quiet counts from a failed call's end, which a call whose budget went partly on waiting
    // reaches sooner than a whole time-out after its command: the reply still gets its wait.
    const auto fallBackAt =
        std::max(quietFrom + kQuietWindowsBeforeFallBack * m_window, m_lastCommandAt + kRepliesWaitedWindows * m_window);
    if (mayFallBack && now >= fallBackAt) {
        if (keptProbeAnswering) {
            AskDialectAgain();
            m_bProbeKept = false;
            m_bProbeDue = true;
            std::vector<Reading> unlearnt;
            for (Reading r : m_readings) AddReading(unlearnt, {r.at, r.lines, Dialect::Unknown});
            m_readings = std::move(unlearnt);
        }
        FallBack();
        if (WantsProbe() || ProbeForGivenUpIdentity(bDirect)) return {Action::SendProbe, NextQueries(), now};
        if (InStep()) return {Action::Proceed, 0, now};
    }
    const bool replyAhead =
        std::any_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return ReplyAhead(r); });
    const bool someSettled =
        std::any_of(m_readings.begin(), m_readings.end(), [&](const Reading& r) { return r.at == m_owed.size(); });
    // Only markers ahead, from an instrument known to answer them (or kept by the fall-back, whose
    // answers nobody waits for): their answers come before the reply, which the read tells from
    // them. An instrument that may not answer them at all could make any answer the reply. A
    // direct read has no such filter: it goes only where no answer can come any more, or is kept.
    const bool answers = AnswersMarkers(m_dialect);
    // Where every answer is "1" lines (one per query, or one per message), a marker of another
    // count tells nothing new about the markers alone ahead: only the quiet does.
    const bool countBlind = std::all_of(m_readings.begin(), m_readings.end(), [](const Reading& r) {
        return CountBlind(r.dialect);
    });
    // A marker that may have brought nothing (swallowed by the line it went into) leaves its
    // answer's look-alike in doubt, unless a sound marker follows it.
    const bool lostableLast = !countBlind && !replyAhead && !LastMarkerSolid();
    const bool onlyKept = std::all_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.kept; });
    // What the fall-back kept holds back no command of the driver's, whose reads fail every reply
    // a kept line could be; nor a direct one where only the caller's own replies or echoes are
    // kept: a direct read that takes one takes what came, as any direct read does. The driver's
    // own answers (markers', the probe's, its queries') never go to a direct read.
    const bool onlyCallersKept = onlyKept && std::none_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) {
        return owed.marker || owed.identity || owed.drivers;
    });
    const bool pairDue = m_bStepPairDue && rateLeft && SolidMarkersAfterLastReply() < 2;
    const int avoid = pairDue ? m_stepMarkerQueries : 0;
    if ((!bDirect && !m_bNewestAnswerDoubted && !pairDue && !replyAhead && answers && !lostableLast) ||
        (onlyKept && (!bDirect || onlyCallersKept)))
        return {Action::Proceed, 0, now};
    bool need = (someSettled && !(countBlind && !replyAhead)) || (replyAhead && SolidMarkersAfterLastReply() < 2) ||
                lostableLast || m_bNewestAnswerDoubted || pairDue;
    // A marker that went into the line still coming waits for that line to end; but where a whole
    // quiet time-out passes on an instrument that answers markers, its answer waits for another
    // message (a trigger holds it), and one more goes. (One that does not is taken back by time.)
    const bool intoOpenLine = m_bMarkerIntoOpenLine && (now - quietFrom < m_window || !AnswersMarkers(m_dialect));
    if (m_dialect == Dialect::Never || intoOpenLine) need = false;
    // A line that keeps coming (a reply streaming until the next message arrives) is ended by any
    // message; a marker is one that does no harm, answered or not.
    if (m_bLineOpen && !intoOpenLine) need = true;
    // Markers that an instrument known to answer them leaves unanswered as long as a fall-back
    // would wait, where none can come, may wait for another message (a trigger holds their
    // answers): one more goes.
    if (AnswersMarkers(m_dialect) && !mayFallBack && SolidMarkersAfterLastReply() > 0 &&
        now - quietFrom >= kQuietWindowsBeforeFallBack * m_window)
        need = true;
    // A line like the newest marker's answer in doubt gets one more marker whatever the count: only
    // its answer can show whether the line was a reply.
    const size_t mostMarkers = kMostMarkers + (m_bNewestAnswerDoubted ? 1 : 0);
    // Where the dialect is in doubt (or was learnt from lines no probe showed), every reading
    // takes answers for "1" lines alone and some
    // still wait for a reply, no marker's answer shows how far the replies have come: the probe's
    // identity, which comes behind all of them, does.
    // (A reading that takes markers to go unanswered learns nothing from one either.)
    const bool noCountShown = std::all_of(m_readings.begin(), m_readings.end(), [](const Reading& r) {
        return CountBlind(r.dialect) || r.dialect == Dialect::Unanswered;
    });
    const bool dialectInDoubt =
        m_dialect == Dialect::Unknown || (CountBlind(m_dialect) && (!m_bDialectProbed || m_bProbeKept));
    if (need && rateLeft && dialectInDoubt && noCountShown && replyAhead && !m_readings.empty() &&
        !IdentityOwed()) {
        // (A dialect that only lines in doubt showed is asked again with it.)
        if (m_dialect != Dialect::Unknown) {
            AskDialectAgain();
            m_readings = Unlearnt(m_readings);
        }
        m_bProbeToShowStep = true;
        return {Action::SendProbe, NextQueries(), now};
    }
    if (need && rateLeft && UnansweredMarkers() < mostMarkers) {
        const int queries = NextQueries(avoid);
        // The first of two behind a reply still owed: where the reply's last line looks like its
        // answer and settles the line before the second could go, the second goes all the same.
        m_bStepPairDue = replyAhead && SolidMarkersAfterLastReply() == 0 && AnswersMarkers(m_dialect) &&
                         !CountBlind(m_dialect);
        if (m_bStepPairDue) m_stepMarkerQueries = queries;
        return {Action::SendMarker, queries, now};
    }
    TimePoint until = need && !rateLeft ? m_recentMarkers.front() + m_window : now + m_window;
    if (someSettled || intoOpenLine) until = std::min(until, quietFrom + m_window);
    if (mayFallBack) until = std::min(until, fallBackAt);
    return {Action::Wait, 0, std::max(until, now + std::chrono::milliseconds(1))};
}
