#pragma once
// CRealignPolicy: every decision of the realignment of a line that has no device clear (a raw
// socket, a serial line), as one unit that does no I/O and reads no clock. The exchange tells it
// what went out and what came, with the time as a value, asks it what to do next, and does only
// the I/O it is told to.
//
// After a failed exchange the line owes things in the order they went out: the replies of failed
// queries (whole, or the rest of a line a read stopped inside) and the answers of marker queries
// ("*OPC?" three or more times in one message, which every IEEE 488.2 instrument answers in
// order once its pending operations are done). What comes can be told apart only so far:
// - an owed reply may never come (the instrument refused the query);
// - a marker may be answered joined ("1;1;1", elements "1" or "+1"), one line "1" per query,
//   one line for the whole message, or never; and it is lost where it went out glued to a cut
//   command;
// - an owed reply may look exactly like a marker's answer (a compound query of booleans), and an
//   instrument may echo each message it gets.
// So the policy keeps every reading of the lines so far that the instrument could have meant
// (hypotheses: how far the owed things have come, and in which dialect markers are answered), and
// draws a conclusion only where all of them agree:
// - a line goes to the caller as its reply only where every reading makes it the reply; where
//   some do and some do not, the call fails (never an answer in doubt);
// - the line is in step once every reading has everything owed settled; a marker's answer seen
//   while some reading still owes it is resolved by one more marker of another count. Markers go
//   out two at a time after a failed query, so that a late reply that looks like the first
//   marker's answer, or a reply of two lines that ends like it, is told apart at once: a line no
//   reading can explain is dropped, and only the newest marker's answer ends a realignment;
// - the lines of one marker's answer come together: a reading still waiting for more lines of an
//   answer after a whole quiet time-out is dropped, and where no reading explains a line, one
//   inside an answer of "1" lines shows that answer ended short (a "1" went into a cut line);
//   where every reading waits inside such an answer, in a dialect that no probe showed or that a
//   probe behind what a fall-back kept showed (a backlog's "1" lines can pass for its marker's
//   answer), that line shows no answer of that shape was coming: the dialect is asked again;
//   where a probe showed answers of "1" lines alone, a line no reading explains sends the probe for
//   its identity (the readings missed something, a late reply taken for another's line, that no
//   marker's answer of "1" lines shows);
// - markers go out kMarkersPerWindow at most within any quiet time-out, and never while
//   kMostMarkers are unanswered (but for the one that shows whether a line like the newest
//   marker's answer was one): a marker whose answer can still come is never forgotten; markers
//   that an instrument known to answer them leaves unanswered through a whole quiet time-out get
//   one more behind them (a trigger may hold their answers until another message comes);
// - the caller's clear, which cannot reach the instrument, keeps what is owed: the session reads
//   out what it drops, and where it cannot, what it dropped is taken as anything owed coming or
//   not;
// - an instrument not known to answer markers that stays quiet for kQuietWindowsBeforeFallBack
//   whole time-outs after the newest marker is taken to have sent everything it will: the replies
//   owed are given up, the markers are kept (their answers are never taken for a reply), and a
//   reply that comes with no marker's answer in front of it shows that markers go unanswered.
//   A reply is waited for kRepliesWaitedWindows whole time-outs from its command at least; only
//   a reply later than that can still be taken for the next query's;
// - where every answer is "1" lines, a line that settles what is owed may be another's "1": the
//   line is in step only after a quiet time-out (inside a reply's read, a lone "1" next in that
//   read is in doubt); where the probe showed answers of one "1" per
//   query and one ends short, the dialect is in doubt again;
// - a failed read puts the next command behind two markers of different counts where the rate
//   leaves room (its reply may still come, shaped like either answer), even where the line is in
//   step by what is owed; where it leaves room for one, a line like that one's answer in front of
//   the next reply fails its call;
// - a message whose only query is "*OPC?" (a reset's) is answered by one "1": no other line is
//   its reply, owed or read in step (where another line in front of it puts the step in doubt);
// - a failed read that found a line where a direct read before took input ahead of its own
//   reply may have found that earlier reply: its own reply may still come behind it;
// - the driver's own replies, like its markers' and the probe's answers, never go to a direct
//   read; a direct command does not wait for the markers that show the step (the driver's next
//   command shows it);
// - a reading that takes a kept marker to have brought nothing takes no later answer that carries
//   a count (the instrument answers in order), and has no say over a line exactly like a kept
//   marker's answer, which is then never a sure reply; nor is any line that passes over a kept
//   marker unanswered where answers were seen (such an instrument answers it in turn, however
//   late, though a line since put the shape of its answers in doubt);
// - a reading that took answers in "1" lines alone takes no joined one where what answers showed
//   of the dialect is forgotten: an instrument does not change the shape of its answers; where no
//   probe showed such lines, a joined answer sends the probe (a backlog's lines may have passed
//   for them), whose identity shows where the line stands;
// - the rest of a line that was coming when a marker or a command went is none of their answers;
// - a reply may bring one more line exactly like the answer of a marker owed behind it (replies
//   owed in a row can look like the pair of markers, and a reading of a dialect in doubt may pass
//   over the markers between), until a quiet time-out; where a marker is owed next, not one like
//   the newest marker's answer;
// - the probe's identity where no reading can take it ends everything sent before it (an
//   instrument that answers in order has sent all of it or never will), and the probe asks again;
//   so does one with such a line in front of it that leaves the dialect unknown, at once and
//   behind whatever is owed (no fall-back waits for what only the identity tells);
//   a line exactly like the identity a probe showed, taken for something kept in front of the
//   identity owed, shows that identity gone by misread: the probe goes again at once, and only
//   the new one's identity is waited for (where answers are "1" lines alone, the dialect is asked
//   again with it); where the probe went into a line still coming, a line ending in the identity
//   shown before is its identity, its start seen or not;
// - a command that goes without the marker that would show the step (the rate left no room within
//   its call) fails its call on whatever line comes first; where only a doubt (a direct read took
//   input ahead of its reply) holds the line back, the call waits no longer than its own time, and
//   on an instrument that answers no markers the probe goes for its identity, which comes behind
//   whatever is still on its way (the dialect stays as known);
// - before a direct command, where held "1" lines may still come (the quiet they need is still
//   due, or it took them for an instrument that answers fewer), the probe goes first;
// - "1" lines alone that no probe showed, stalled behind a reply past its wait, are asked again;
//   and where the dialect is in doubt (or only such lines showed it) and every reading takes
//   answers for "1" lines alone while a reply may still come, the probe goes in place of a marker:
//   its identity comes behind all of it.
// What no wait can tell (an instrument that holds its answers from one that never gives them) the
// dialect probe tells before anything is owed ("*IDN?" is never refused, and its answer has four
// comma-separated fields): a marker and "*IDN?" before the first command, whose lines in front of
// the identity show the dialect, an echo of each message included. Where the probe never went
// whole, it goes behind what is kept before a fall-back takes the instrument never to answer
// markers; its identity with nothing in front shows that, whatever answers were seen before (a
// reply's lines may look like them), and one sent into a line still coming may end that line. Its
// marker counts among those of a quiet time-out. Where the probe came behind what a fall-back
// kept and markers then stay unanswered, it asks again; so it does wherever a sound marker with
// nothing owed in front of it in some reading stays unanswered (a late reply shaped like an answer
// may have come in front of the identity). An echoing instrument then owes each message's echo in
// front of its answers. A line
// that no reading explains but that is the newest marker's own answer shows everything before it
// sent or lost, unless a sound marker before it is unanswered: then only the next such line does
// (the readings' dialect serves where a line before put the instrument's in doubt).
// An instrument shown never to answer markers owes nothing for a command that asks only "*OPC?";
// a line left open before a command and ended inside its reply's read may have been ended by the
// reply's first line, so the next line there is in doubt, unless the identity given up comes
// between them (it went before the command);
// a reply exactly like the answer of a marker it gave up fails its call, which still owes its
// reply (the line may have been the held marker's answer), and the probe asks again at once;
// where its fall-backs gave up probes' identities, as many lines exactly like the identity shown
// before (or, where a probe went into a line still coming, ending in it) are those, never a
// reply; but where a new probe's identity is owed with only markers in front, that line is the new
// one's (were it one given up, the new one is still to come: as many are still to come). A
// direct read has no filter for such an identity: a direct command goes behind a probe, once for
// each identity given up; a line exactly like it that a direct read takes whole is one of them,
// unless a direct command has asked for the identity, whose reply it may be.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/visa/iodeadline.h"

class CRealignPolicy {
public:
    using TimePoint = IoClock::time_point;
    using Milliseconds = std::chrono::milliseconds;

    // The fewest "*OPC?" of a marker (a late "1;1" or "1" of the driver's own queries is no
    // marker's answer), the most markers left unanswered, the most marker messages per quiet
    // time-out, and the quiet time-outs before the fall-back.
    static constexpr int kFewestQueries = 3;
    static constexpr size_t kMostMarkers = 8;
    static constexpr int kMarkersPerWindow = 3;
    static constexpr int kQuietWindowsBeforeFallBack = 2;
    static constexpr int kRepliesWaitedWindows = kQuietWindowsBeforeFallBack + 1;

    // How the instrument answers a marker, once its lines have shown it.
    // Echo: the instrument sends every message back as a line before its answers, which are
    // joined. Unanswered, a reading's alone: it took a marker the fall-back kept to have brought
    // nothing, so the instrument answers none, or holds them (never learnt from it).
    enum class Dialect : uint8_t { Unknown, Joined, PerQuery, FirstOnly, Never, Echo, Unanswered };

    // What a line in front of a reply is.
    enum class Verdict : uint8_t {
        Stale,      // something owed: dropped
        Reply,      // the reply, in every reading
        Ambiguous,  // the reply in some readings only: the call fails, and the reply is owed
        Undecided,  // a line not yet ended whose end will tell
    };

    enum class Action : uint8_t { Proceed, SendMarker, SendProbe, Wait };
    struct Decision {
        Action action;
        int queries;          // SendMarker: the marker's count of queries
        TimePoint waitUntil;  // Wait: when to ask again, at the latest
    };

    explicit CRealignPolicy(char terminator = '\n');

    void SetTerminator(char terminator) { m_terminator = terminator; }
    // A whole quiet time-out: the session's time-out.
    void SetQuietWindow(Milliseconds window) { m_window = window; }

    // ---- what went out
    // A command (not a marker) begins; bytes of it went out; it went out only in part (the
    // instrument holds its start).
    void CommandStarts(TimePoint now);
    void CommandBytes(std::string_view sent);
    void CommandCut();
    // A direct command goes: what a failed read of it owes is not judged by the driver's last one.
    // bAsksIdentity: the command may ask for the instrument's identity, whose reply a direct read
    // then takes exactly like the identity the probe showed.
    void DirectCommandStarts(bool bAsksIdentity = false)
    {
        ForgetLastCommand();
        if (bAsksIdentity) m_bIdentityAskedDirectly = true;
    }
    // A marker of `queries` queries went out, whole or in part.
    void MarkerSent(int queries, bool whole, TimePoint now);
    // The dialect probe: a marker and "*IDN?", as two messages, while the line is in step (or, due
    // before a fall-back's conclusion, behind what is kept). How the
    // marker's answer comes in front of the identity shows the dialect before any fault needs it:
    // once something is owed, no wait can tell an instrument that holds its answers from one
    // that never gives them.
    static constexpr int kProbeQueries = kFewestQueries;
    static std::string ProbeIdentityQuery() { return "*IDN?"; }
    bool WantsProbe() const { return m_dialect == Dialect::Unknown && !m_bProbeTried && (InStep() || m_bProbeDue); }
    // The probe went out: `sent` of its bytes (each message ended by a line feed), and where it
    // was cut short, whether a terminator of its own then ended the cut message; `queries`, its
    // marker's count.
    void ProbeSent(std::string_view sent, bool completed, TimePoint now, int queries = kProbeQueries);
    // Its marker has kProbeQueries queries, or the fewest of no marker owed: an answer that comes
    // late for one owed is then never taken for the probe's.
    static std::string ProbeMessages(int queries = kProbeQueries)
    {
        return MarkerQuery(queries) + "\n" + ProbeIdentityQuery() + "\n";
    }
    static std::string MarkerQuery(int queries);
    static std::string MarkerAnswer(int queries);
    // The bytes of a line so far begin a definite-length block whose payload has not all come.
    static bool InsideBlock(std::string_view line);

    // A read failed since the last marker, and the instrument answers markers: the line is in
    // step by what is known to be owed, but the next command goes behind a marker all the same.
    bool WantsStepShown() const
    {
        // (Also while a line given up is still coming: what follows it is as much in doubt.)
        return (m_bStepUnconfirmed || m_bStepPairDue) && m_owed.empty() && AnswersMarkers(m_dialect);
    }
    // Every query of the message is "*OPC?" (a reset's "*RST;*OPC?"), and there is one.
    static bool AsksOnlyOpc(std::string_view message);
    // Answers are "1" lines alone: their count shows nothing of which marker they answer.
    static bool CountBlind(Dialect d) { return d == Dialect::PerQuery || d == Dialect::FirstOnly; }
    static bool AnswersMarkers(Dialect d)
    {
        return d == Dialect::Joined || d == Dialect::PerQuery || d == Dialect::FirstOnly || d == Dialect::Echo;
    }

    // ---- what the reads found
    // The read of the last command's reply begins.
    void ReplyStarts();
    // That read handed the caller its reply to the end.
    void ReplyEnded();
    // That read failed; bMidLine: bytes of its line came without the line's end; bEarlierMayLead:
    // a direct read before took input ahead of its own reply, which may have been what this one
    // found.
    void ReplyFailed(bool bMidLine, bool bEarlierMayLead = false);
    // That read, in step, found its command's echo: it failed, and the reply is still to come.
    void EchoOfCommand();
    // That read, in step, found a line (terminator allowed) that is the answer of a marker the
    // fall-back gave up on an instrument taken never to answer markers: it may have held them.
    // True: the read fails (its reply is owed as any failed read's), and the probe goes again
    // before the next command.
    bool AnswerOfGivenUpMarker(std::string_view line);
    // Bytes that no read took wait before a command: a reply no read asked for.
    void UnreadInput();
    // The line is in step by what is known to be owed, but something outside the driver's reads
    // may have put it a reply behind: the next command goes behind a marker, or, on an instrument
    // not known to answer markers, behind that reply.
    void StepInDoubt();
    // A direct read took a line to its end: a line left open with nothing owed (the rest of a
    // reply given up) has ended.
    void LineEndReadDirectly()
    {
        if (m_bLineOpen && m_owed.empty()) LineEnded();
    }
    // Identities given up may still come, and no direct command asked for one: the lines that
    // direct reads take are worth a look (LineReadDirectly).
    bool WatchesDirectLines() const
    {
        return m_identitiesGivenUp > 0 && !m_bIdentityAskedDirectly && !m_knownIdentity.empty();
    }
    // A direct read took a whole line (its terminator not in `line`; bStartSeen: from its first
    // byte). One exactly like the identity the probe showed is one of those given up: it is
    // awaited no more, so that the next probe's identity is not taken for it.
    void LineReadDirectly(std::string_view line, bool bStartSeen);
    // The longest line LineReadDirectly needs whole: longer ones may be cut to it.
    size_t DirectLineLooked() const { return m_knownIdentity.size() + 2; }
    char Terminator() const { return m_terminator; }
    // The caller's clear dropped what had arrived, unseen.
    void Cleared();

    // ---- the bytes
    // While realigning: every byte is taken.
    void Feed(const char* data, size_t size, TimePoint now);
    // In front of a reply: the bytes of one line so far (bEnded: with its terminator, which is not
    // in `line`). A Stale or Ambiguous line is taken; a Reply line settles everything in front of
    // it; an Undecided one is not taken (the caller keeps its bytes and asks again with more).
    Verdict ReplyLine(std::string_view line, bool bEnded, TimePoint now);

    // ---- decisions
    // Before a command; bDirect: a direct command, whose reply no filter reads.
    Decision Decide(TimePoint now, bool bDirect);
    // Nothing is owed in any reading.
    // A line still coming that began before the command is owed too: its end is no reply.
    bool InStep() const { return m_owed.empty() && !m_bLineOpen; }
    // A line is still coming (what its end belongs to is settled once it has ended).
    bool LineOpen() const { return m_bLineOpen; }
    // Nothing known is owed, only a reply the step is in doubt by: the line was in step when the
    // call began, so the call gets no time beyond its own.
    bool OnlyDoubtOwed() const
    {
        return !m_owed.empty() && !m_bLineOpen &&
               std::all_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.doubt; });
    }
    // The driver's command goes without the marker that would show the step (the rate left no
    // room within the call's time): where a direct command's reply may still be on its way,
    // whatever line comes first may be that reply.
    void GoesWithStepUnshown()
    {
        if (WantsStepShown() && m_bDirectReplyMayLead) m_bAnyLineInDoubt = true;
    }
    // Nothing is owed but echoes of messages, which an echoing instrument sends at once.
    bool OnlyEchoesOwed() const;
    // The reply being read can have nothing in front of it: its bytes need no look.
    bool ReplyIsNext() const
    {
        return InStep() && !m_bOneAnswerDue && m_answerInDoubt == 0 && !m_bAnyLineInDoubt && !m_bOpenLineEndInDoubt &&
               m_identitiesGivenUp == 0;
    }
    // A line that ended the reply's first read whole is its command's echo, or may be.
    bool MayBeEchoOfCommand(std::string_view line) const;
    Dialect KnownDialect() const { return m_dialect; }
    size_t UnansweredMarkers() const;
    size_t OwedThings() const { return m_owed.size(); }
    size_t Readings() const { return m_readings.size(); }
    // What is owed and how the readings stand, for a failing check to show.
    std::string Describe() const;

private:
    struct Owed {
        bool marker = false;    // a marker's answer; else a reply
        bool lostable = false;  // a marker (or an echo) that may bring nothing: glued to a cut
                                // message or into a line still coming
        bool intoOpenLine = false;  // sent into a line still coming: an echo or the probe's
                                    // identity is lost, if at all, into that line, which it then
                                    // ends; that line's rest is no marker's answer
        bool gone = false;      // a clear may have dropped what it brought, whole or in part
        bool afterOpenLine = false;  // a reply whose command went while a line was coming: that
                                     // line is none of it
        bool kept = false;      // kept by the fall-back: it may never come
        bool doubt = false;     // owed only because the step is in doubt (a direct read took
                                // input ahead of its reply): nothing known is owed
        int queries = 0;        // a marker's count
        bool identity = false;  // the reply of the dialect probe's "*IDN?": never shaped like an answer
        bool drivers = false;   // the reply of a driver's query (a reset's "*OPC?" included), which
                                // no direct read may take
        bool oneAnswer = false;  // the reply of a message whose only query is "*OPC?": one "1"
        // The echo of a message: its first kHeadKept bytes and its length; anyText: a message glued
        // to a cut one, whose echo may be any line.
        bool echo = false;
        bool anyText = false;
        std::string text;
        size_t length = 0;
    };
    static Owed ReplyOwed() { return {}; }
    // The reply of the last command, which a read failed to take.
    Owed ReplyOfLastCommand(bool bDriversRead, bool bMidLine) const;
    // A marker's answer is owed (its echo, where one is, is owed apart).
    void MarkerAnswerOwed(int queries, bool whole, TimePoint now);
    static Owed MarkerOwed(int queries, bool lostable);
    Owed EchoOwed(std::string_view message, size_t length) const;
    // Every message that goes out now owes its echo in front of its answers.
    bool EchoesAsked() const { return m_dialect == Dialect::Echo || m_dialect == Dialect::Unknown; }
    static std::string_view WithoutLineEnd(std::string_view message);
    void AddEcho(std::string_view message, size_t length);
    // One reading: the owed things before `at` have come (or never will), `lines` lines of the
    // marker at `at` have come, and markers are answered in `dialect` (Unknown until one was).
    // replyGoesOn: the last line it took was the first of an owed reply's (no identity, no
    // reset's one answer), which may have one more.
    struct Reading {
        uint16_t at;
        uint8_t lines;
        Dialect dialect;
        bool replyGoesOn = false;
        // The dialect it had learnt before what answers showed was forgotten: where it took
        // answers in "1" lines alone, it takes no joined one.
        Dialect was = Dialect::Unknown;
        bool operator==(const Reading&) const = default;
    };
    // The reading moved on to `at` (`lines` of the answer there), in its dialect, with what it had
    // learnt before.
    static Reading MovedTo(const Reading& r, uint16_t at, uint8_t lines = 0)
    {
        return {at, lines, r.dialect, false, r.was};
    }
    // A line as the readings see it: its first kHeadKept bytes (a carriage return before its end
    // dropped), its length, whether its start was seen, and whether it began a block.
    struct Line {
        std::string head;
        size_t length = 0;
        bool startSeen = true;
        bool block = false;
        bool beforeCommand = false;  // it began before the command whose reply is read
    };
    // The line came whole from its start, and is no block: its bytes can be an answer or an echo.
    static bool SeenWhole(const Line& line) { return line.startSeen && !line.block && line.length == line.head.size(); }
    // Where a line takes one reading: to the readings in `next`, or to the reply being read.
    struct Outcome {
        std::vector<Reading> next;
        bool reply = false;
    };
    static constexpr size_t kHeadKept = 256;

    char m_terminator;
    Milliseconds m_window{2000};
    std::vector<Owed> m_owed;
    std::vector<Reading> m_readings;
    Dialect m_dialect = Dialect::Unknown;
    // The line being fed: what of it has come, and the payload bytes of a block still to come.
    Line m_line;
    bool m_bLineOpen = false;
    size_t m_blockLeft = 0;
    // A command or marker went out in part: the next message is glued to it.
    bool m_bMessageCut = false;
    // The message going out now began glued to a cut one.
    bool m_bMessageGlued = false;
    // The last command's first bytes, which an echoing instrument sends back.
    std::string m_lastCommand;
    size_t m_lastCommandLength = 0;
    std::string_view EchoText() const;
    void ForgetLastCommand()
    {
        m_lastCommand.clear();
        m_lastCommandLength = 0;
    }
    bool m_bReadingReply = false;
    // The reply being read is a message's whose only query is "*OPC?": one answer.
    bool m_bOneAnswerDue = false;
    bool OneAnswer(const Line& line) const;
    // Whether an instrument signs the elements of its answers ("+1"), as its probe showed.
    enum class AnswerForm : uint8_t { Unknown, Plain, Signed };
    AnswerForm m_answerForm = AnswerForm::Unknown;
    // The form of the last line shaped like an answer, and whether the probe's marker went sound.
    AnswerForm m_lastAnswerForm = AnswerForm::Unknown;
    bool m_bProbeAnswerSound = false;
    static AnswerForm FormOf(std::string_view line);
    bool InAnswerForm(std::string_view line) const;
    size_t m_staleLinesOfReply = 0;
    // Time: the last byte, the last marker, and when the markers of the last quiet time-out went.
    TimePoint m_lastByte{};
    TimePoint m_lastMarker{};
    // When the last command began: its reply is waited for kRepliesWaitedWindows whole time-outs
    // from there, whatever the budget of the call that sent it.
    TimePoint m_lastCommandAt{};
    std::vector<TimePoint> m_recentMarkers;
    // When the line was last found out of step with nothing since: the quiet time starts there.
    TimePoint m_quietStart{};
    bool m_bQuietClockRunning = false;
    // The probe went out and its answer has not been settled: a dialect that it showed is kept
    // against lines no reading explains; while it is awaited no marker goes out.
    bool m_bProbeTried = false;
    // A fall-back would take the instrument never to answer markers, but the probe never went
    // whole: it goes first, behind what is kept.
    bool m_bProbeDue = false;
    bool m_bProbeWaiting = false;
    // The probe goes, the dialect known, only for its identity, which comes behind whatever the
    // instrument still has on its way.
    bool m_bProbeToShowStep = false;
    bool m_bDialectProbed = false;
    // A line that no reading explained came while the probe's identity was owed.
    bool m_bUnexplainedBeforeIdentity = false;
    // The probe's identity is still owed.
    bool IdentityOwed() const { return OwedIdentity() != m_owed.end(); }
    std::vector<Owed>::const_iterator OwedIdentity() const
    {
        return std::find_if(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.identity; });
    }
    // An identity's four comma-separated fields (IEEE 488.2) are in the line's kept bytes.
    static bool HasIdentityFields(const Line& line)
    {
        return std::count(line.head.begin(), line.head.end(), ',') >= 3;
    }
    // The identity a probe showed; a line exactly like it was taken for something in front of the
    // identity owed: that identity went by, and the probe goes again.
    std::string m_knownIdentity;
    // The line came whole and ends in that identity (glued to another's bytes, or alone).
    bool EndsInKnownIdentity(const Line& line) const
    {
        return !m_knownIdentity.empty() && line.length == line.head.size() && line.head.ends_with(m_knownIdentity);
    }
    bool m_bIdentityMaybeMisread = false;
    // The fall-backs of an instrument that answers no markers gave up probes' identities that have
    // not come: a line exactly like the identity shown before is one of them, whenever it comes
    // (each probe held behind a line still coming gives up one more; a direct read may have taken
    // some, so this is the most that can still come).
    size_t m_identitiesGivenUp = 0;
    // One went into a line still coming: it may end that line, glued to its rest.
    bool m_bGivenUpIdentityGlued = false;
    // A direct command may have asked for the identity: a line like it that a direct read takes
    // may be that command's reply, and never counts as one given up. (For the session's life: its
    // read may come any time later.)
    bool m_bIdentityAskedDirectly = false;
    // A probe went before a direct command to show where that identity stands.
    bool m_bGivenUpIdentityProbed = false;
    // The line is one of those identities (which is then no longer awaited).
    bool GivenUpIdentity(const Line& line);
    // The probe that showed the dialect came behind what a fall-back kept (or was kept itself).
    bool m_bProbeKept = false;
    // The probe went while something kept was owed in front of it.
    bool m_bProbeWentBehindKept = false;
    // The probe that settles with the first `settled` things owed went behind something kept.
    bool ProbeBehindKept(size_t settled) const;
    // Markers were seen answered: the instrument answers them, in whatever shape.
    bool m_bAnswersSeen = false;
    // A marker went out into the line still coming: its end may swallow the answer, so no other
    // marker goes out before that line ends, or, on an instrument that answers markers, before a
    // whole quiet time-out passes (a trigger may hold its answer until another message).
    bool m_bMarkerIntoOpenLine = false;
    // The counts of the markers given up on an instrument taken never to answer them.
    std::vector<int> m_givenUpMarkers;
    // Advance may take an answer of "1" lines to have lost some: only where nothing else explains
    // a line.
    mutable bool m_bLostLinesTaken = false;
    // A line shaped like the newest marker's answer came while a sound marker before it was
    // unanswered: the next such line, with no line explained between, settles the line all the
    // same.
    bool m_bNewestAnswerDoubted = false;
    // Lines of "1" alone settled what was owed: the line is in step once a quiet time-out shows
    // that nothing more comes.
    bool m_bQuietBeforeStep = false;
    void QuietBeforeStepPassed();
    // Before a direct command, where a held answer may still come in front of its reply: the
    // dialect is asked again (true), so that the probe goes first.
    bool ProbeBeforeDirect(bool bDirect);
    // Before a direct command, where an identity given up may still come: the probe goes first
    // (true), once for each identity given up.
    bool ProbeForGivenUpIdentity(bool bDirect);
    // A read failed and no marker went out since: what the line was out of step by may not be
    // what is owed (a reply sent unasked puts every later one a line behind, unseen), so the next
    // command goes behind a marker, whose answer shows where the line stands.
    bool m_bStepUnconfirmed = false;
    // The step is in doubt because a direct read took input ahead of its command's reply, which
    // may then still come in front of the next one; a marker shows where the line stands.
    bool m_bDirectReplyMayLead = false;
    // Until the next reply's read, the count of an answer that may still come in front of it: a
    // line like that answer there is in doubt. That of a marker that went alone to show the step
    // (the rate left no room for two), or one "1" where "1" lines alone, and no probe, showed the
    // dialect (a marker's held lines look like an instrument that answers fewer).
    int m_answerInDoubt = 0;
    // Until the next reply's read, its first line is in doubt, whatever it is: the step went unshown.
    bool m_bAnyLineInDoubt = false;
    // Until the next reply's read, on an instrument that answers no markers: a line left open
    // before its command was ended within that read, maybe by the reply's first line glued to it,
    // so the next line may be the reply's second. The identity a fall-back gave up, should it come
    // behind that line, shows the line was sent before the command.
    bool m_bOpenLineEndInDoubt = false;
    // The count of the last marker sent to show the step.
    int m_stepMarkerQueries = 0;
    // The marker that shows the step went: one more of another count is due, also where the
    // first one's answer (or a look-alike of it) came before it could go.
    bool m_bStepPairDue = false;

    // The readings a line takes one reading to.
    void Advance(Reading r, const Line& line, Outcome& out) const;
    // The readings a line takes every reading to (`next`), and those in which it is the reply
    // being read (`replyAt`).
    void AdvanceAll(const Line& line, std::vector<Reading>& next, std::vector<Reading>& replyAt);
    // A line's bytes without its terminator and a carriage return before it.
    std::string_view WithoutTerminator(std::string_view line) const;
    // What was learnt of the dialect is in doubt: the probe asks again before the next command.
    void AskDialectAgain();
    void AdvanceMarker(Reading r, const Owed& owed, const Line& line, Outcome& out) const;
    // The line is whole and exactly the answer of a marker owed at `from` or behind it.
    bool LikeAnOwedMarkersAnswer(size_t from, const Line& line) const;
    bool LikeTheNewestMarkersAnswer(const Line& line) const;
    // The owed marker is the dialect probe's, its identity behind it.
    bool ProbesMarker(const Owed& owed) const;
    // Past an answer whose line went into a line before: the rest of the line's reading.
    void AdvancePastLostLine(Reading r, const Line& line, Outcome& out) const;
    // A line ended while realigning; one that no reading explains.
    void TakeLine(const Line& line);
    void UnexplainedLine(const Line& line);
    // A line ended (the line being fed is empty again).
    void LineEnded();
    // The line that was coming has ended and been read: nothing owed can go into it any more.
    void OpenLineEnded();
    // The readings a line left: the settled front of what is owed goes.
    void Apply(std::vector<Reading> next);
    // Every reading has everything settled: nothing is owed.
    void SettleIfAgreed();
    // Where every reading answers markers alike, that is the instrument's dialect; bFromProbe: the
    // probe's answers showed it.
    void LearnDialect(bool bFromProbe);
    void SettleAll();
    void AddOwed(Owed owed);
    void FallBack();
    bool ReplyAhead(const Reading& r) const;
    size_t SolidMarkersAfterLastReply() const;
    // A marker whose answer will come as a line: not swallowed, not dropped by a clear, and not
    // kept by the fall-back from an instrument that may not answer markers.
    bool Solid(const Owed& owed) const;
    // The newest owed marker (if any) cannot have been swallowed: its answer will come as a line.
    bool LastMarkerSolid() const;
    // The fewest queries of no owed marker, and not `avoid`.
    int NextQueries(int avoid = 0) const;
    // The reply may be the echo of its command.
    bool MayBeEcho(const Line& line) const;
    // The line may end in that echo, glued to the line it went into.
    static bool EndsWithEcho(const Line& line, const Owed& echo);
    Line LineOf(std::string_view bytes) const;
    static void AddReading(std::vector<Reading>& to, Reading r);
    // The readings with what answers showed of the dialect forgotten (not what a marker's lines
    // still coming or an echo shows).
    static std::vector<Reading> Unlearnt(const std::vector<Reading>& readings);
    static bool IsOne(std::string_view element);
    static bool IdentityShaped(const Line& line);
    // Where a line can be the probe's identity, the readings that keep it for something else go.
    void PreferIdentity(const Line& line, std::vector<Reading>& next);
    // The whole line ends in an answer of `queries` joined, behind bytes of its own.
    static bool EndsWithAnswer(const Line& line, int queries);
    static int AnswerElements(std::string_view line);
    static size_t BlockPayload(std::string_view header);
    static size_t LongestAnswer();
    void AppendToLine(const char* data, size_t size);
};
