// The realignment policy alone, driven as the exchange drives it: what went out, the bytes as
// they came, the time as a value; and what it decided. The instrument's side of each row is
// written out by hand; the model instrument's tests drive the same policy through the session.
#include "dfw/session/dfwrealignpolicy.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using Policy = CRealignPolicy;
using Action = Policy::Action;
using Verdict = Policy::Verdict;
using std::chrono::milliseconds;

constexpr milliseconds kTimeout{100};

// The exchange's side: it sends what the policy decides at once, and keeps the time.
class Driver {
public:
    Policy policy;
    Policy::TimePoint now = Policy::TimePoint{} + std::chrono::hours(1);
    std::vector<int> markers;  // the counts sent, in order
    int probes = 0;
    int lastProbeQueries = 0;  // the count of the last probe's marker

    Driver() { policy.SetQuietWindow(kTimeout); }

    // Asks the policy until it waits or lets the command go; true when it lets it go.
    bool Realign(bool direct = false)
    {
        for (int i = 0; i < 32; ++i) {
            const Policy::Decision d = policy.Decide(now, direct);
            if (d.action == Action::Proceed) return true;
            if (d.action == Action::Wait) return false;
            if (d.action == Action::SendProbe) {
                ++probes;
                lastProbeQueries = d.queries;
                policy.ProbeSent(Policy::ProbeMessages(d.queries), true, now, d.queries);
                continue;
            }
            markers.push_back(d.queries);
            policy.MarkerSent(d.queries, true, now);
        }
        ADD_FAILURE() << "the policy kept sending markers";
        return false;
    }
    void Query(const std::string& command)
    {
        policy.CommandStarts(now);
        policy.CommandBytes(command + "\n");
    }
    void Feed(const std::string& bytes) { policy.Feed(bytes.data(), bytes.size(), now); }
    // A query whose read failed: bMidLine, inside its reply's line, whose rest is still to come.
    void QueryFails(const std::string& command, bool bMidLine)
    {
        Query(command);
        policy.ReplyStarts();
        policy.ReplyFailed(bMidLine);
    }
    // A failed query whose late reply and both markers' answers came: the instrument has shown
    // that it answers markers joined.
    void ShowJoined()
    {
        policy.ReplyFailed(false);
        Realign();
        Feed("5.0\n1;1;1\n1;1;1;1\n");
    }
    // Realigns until the probe goes (a fall-back gives up what was owed), then its identity comes
    // with no marker's answer in front of it.
    void ShowNever()
    {
        EXPECT_FALSE(Realign()) << "the probe's answer is awaited";
        EXPECT_EQ(probes, 1);
        Feed("Maker,Model,0,1.0\n");
        EXPECT_TRUE(Realign());
    }
    // On an instrument shown never to answer markers, a query's reply stops inside its line and its
    // rest never comes; true once the fall-back lets the next command go.
    bool LeaveALineOpen()
    {
        ShowNever();
        QueryFails("Q? 1", true);
        for (int i = 0; i < 8; ++i) {
            Pass(kTimeout);
            if (Realign()) return true;
        }
        return false;
    }
    // On an instrument shown never to answer markers: a query's reply stops inside its line, which
    // the instrument then holds, and the probe goes into it.
    void ProbeIntoAHeldLine()
    {
        QueryFails("Q? 1", true);
        policy.StepInDoubt();
        EXPECT_FALSE(Realign());
        EXPECT_EQ(probes, 2);
    }
    // On an instrument shown never to answer markers, the probe goes into a held line, and queries
    // that fail go on until the fall-backs have given up everything, the probe's identity included;
    // true once nothing is owed.
    bool GiveUpAHeldProbesIdentity()
    {
        ShowNever();
        ProbeIntoAHeldLine();
        return GiveUpWhatIsOwed();
    }
    // Queries that fail go on until the fall-backs have given up everything; true once nothing is
    // owed.
    bool GiveUpWhatIsOwed()
    {
        for (int i = 0; i < 20 && !Realign(); ++i) Pass(kTimeout);
        for (int i = 0; i < 20 && policy.OwedThings() != 0; ++i) {
            Query("Q? 2");
            policy.ReplyStarts();
            policy.ReplyFailed(false);
            for (int j = 0; j < 20 && !Realign(); ++j) Pass(kTimeout);
        }
        return policy.OwedThings() == 0;
    }
    void Pass(milliseconds by) { now += by; }
    Verdict ReplyLine(const std::string& line) { return policy.ReplyLine(line, true, now); }
};

TEST(RealignPolicy, AMessageThatAsksOnlyOpcIsKnownByItsQueries)
{
    const struct {
        const char* message;
        bool onlyOpc;
    } cases[] = {
        {"*RST;*OPC?", true},   {"*opc?", true},         {" *RST ; *OPC? ", true}, {"*OPC?;*OPC?", true},
        {"*RST", false},        {"*OPC?;MEAS?", false},  {"SYST:ERR?", false},     {"", false},
        {"DISP:TEXT \"a;*OPC?\"", false}, {"*OPC", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Policy::AsksOnlyOpc(c.message), c.onlyOpc) << c.message;
}

// A message whose only query is "*OPC?" (a reset's) is answered by one "1": a list in front of it,
// even one of "1"s, is another query's reply sent late, which no read takes for the reset's and
// which puts the step in doubt; owed, it is that one answer or nothing.
TEST(RealignPolicy, AResetIsAnsweredByOneAnswerAlone)
{
    Driver d;
    d.ShowJoined();
    d.markers.clear();
    ASSERT_TRUE(d.Realign());
    d.Pass(kTimeout);
    d.Query("*RST;*OPC?");
    d.policy.ReplyStarts();
    EXPECT_FALSE(d.policy.ReplyIsNext()) << "its read looks at what comes";
    EXPECT_EQ(d.ReplyLine("1;1;1;1;1"), Verdict::Stale);
    EXPECT_EQ(d.ReplyLine("+1"), Verdict::Reply);
    ASSERT_TRUE(d.Realign());
    EXPECT_EQ(d.markers.size(), 2u) << "the late reply's own command is still owed its place";

    // Owed after a failed read, on an instrument that answers only a marker's first query: the
    // late list (a reply's second line) is nobody's answer here, and the reset's "1" and the
    // markers' come in turn.
    Driver f;
    ASSERT_FALSE(f.Realign());
    ASSERT_EQ(f.probes, 1);
    f.Feed("1\nMaker,Model,0,1.0\n");
    ASSERT_EQ(f.policy.KnownDialect(), Policy::Dialect::FirstOnly);
    f.Pass(kTimeout);
    f.Query("MEAS:VOLT?");
    f.policy.ReplyStarts();
    f.policy.ReplyFailed(false);
    f.Query("*RST;*OPC?");
    f.policy.ReplyStarts();
    f.policy.ReplyFailed(false);
    f.Realign();
    ASSERT_EQ(f.markers.size(), 2u);
    f.Feed("5\n1;1;1\n1\n1\n");
    EXPECT_FALSE(f.policy.InStep()) << "the second marker's answer is still to come";
    f.Feed("1\n");
    EXPECT_TRUE(f.policy.InStep());
}

TEST(RealignPolicy, MarkerShapes)
{
    EXPECT_EQ(Policy::MarkerQuery(3), "*OPC?;*OPC?;*OPC?");
    EXPECT_EQ(Policy::MarkerAnswer(4), "1;1;1;1");
}

// A failed query, two markers, then what the instrument sent: whether the line is back in step.
TEST(RealignPolicy, TheLineIsInStepOnlyWhereEveryReadingOfTheLinesAgrees)
{
    struct Row {
        const char* name;
        std::string lines;
        bool inStep;
    };
    const std::vector<Row> rows = {
        {"late reply, then both answers", "5.0\n1;1;1\n1;1;1;1\n", true},
        {"refused query, both answers", "1;1;1\n1;1;1;1\n", true},
        {"signed answers, carriage returns", "5.0\r\n+1;+1;+1\r\n+1;+1;+1;+1\r\n", true},
        {"late look-alike of the first marker", "1;1;1\n1;1;1\n1;1;1;1\n", true},
        {"late look-alike of the second marker", "1;1;1;1\n1;1;1\n1;1;1;1\n", true},
        {"two-line reply ending in a look-alike", "abc\n1;1;1\n1;1;1\n1;1;1;1\n", true},
        {"one line per query", "5.0\n1\n1\n1\n1\n1\n1\n1\n", true},
        {"first query only, until a quiet time-out shows no more lines come", "5.0\n1\n1\n", false},
        {"only the first marker's answer so far", "5.0\n1;1;1\n", false},
        {"a look-alike and one answer so far", "1;1;1\n1;1;1\n", false},
        {"nothing yet", "", false},
        {"the reply alone", "5.0\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Driver d;
        d.Query("MEAS:VOLT?");
        d.policy.ReplyStarts();
        d.policy.ReplyFailed(false);
        EXPECT_FALSE(d.Realign());
        ASSERT_EQ(d.markers, (std::vector<int>{3, 4}));
        d.Feed(row.lines);
        EXPECT_EQ(d.policy.InStep(), row.inStep);
        // Byte by byte, the same.
        Driver split;
        split.Query("MEAS:VOLT?");
        split.policy.ReplyStarts();
        split.policy.ReplyFailed(false);
        split.Realign();
        for (char c : row.lines) split.Feed(std::string(1, c));
        EXPECT_EQ(split.policy.InStep(), row.inStep);
    }
}

TEST(RealignPolicy, AnInstrumentThatAnswersOnlyTheFirstQueryIsKnownOnceNoMoreLinesCome)
{
    Driver d;
    d.policy.ReplyFailed(false);
    d.Realign();
    d.Feed("5.0\n1\n1\n");
    EXPECT_FALSE(d.policy.InStep()) << "the first marker may still bring two more lines";
    d.Pass(kTimeout);
    EXPECT_TRUE(d.Realign());
    EXPECT_TRUE(d.policy.InStep());
    EXPECT_EQ(d.policy.KnownDialect(), Policy::Dialect::FirstOnly);
}

// Only markers still owed (an operation holds "*OPC?"): the next command may go, and its read
// drops the markers' answers in front of its reply; what may be either fails the call.
TEST(RealignPolicy, AReplyBehindMarkersIsTakenOnlyWhereNoReadingMakesItAnAnswer)
{
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Verdict> verdicts;
    };
    const std::vector<Row> rows = {
        {"answers, then the reply", {"1;1;1", "1;1;1;1", "7.5"}, {Verdict::Stale, Verdict::Stale, Verdict::Reply}},
        {"a reply that looks like an answer", {"1;1;1", "1;1;1;1", "1;1;1"},
         {Verdict::Stale, Verdict::Stale, Verdict::Reply}},
        {"the command's echo in front of the reply", {"1;1;1", "1;1;1;1", "SYST:ERR?"},
         {Verdict::Stale, Verdict::Stale, Verdict::Ambiguous}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Driver d;
        d.ShowJoined();
        ASSERT_TRUE(d.policy.InStep());
        ASSERT_EQ(d.policy.KnownDialect(), Policy::Dialect::Joined);
        d.Pass(kTimeout);  // the next query waited its time-out in vain
        d.policy.ReplyFailed(false);
        d.markers.clear();
        d.Realign();
        d.Feed("2.5\n");  // the late reply; the markers' answers are held
        d.Pass(kTimeout * 3);
        ASSERT_TRUE(d.Realign()) << "only markers are owed: the command goes";
        d.Query("SYST:ERR?");
        d.policy.ReplyStarts();
        for (size_t i = 0; i < row.lines.size(); ++i) EXPECT_EQ(d.ReplyLine(row.lines[i]), row.verdicts[i]) << i;
    }
}

// Two late replies exactly like the pair of markers' answers (a compound query of booleans over
// two lines, then one of four booleans), while "*OPC?" is held: the markers' real answers come
// later, and the first of them is never the next query's reply.
TEST(RealignPolicy, RepliesLikeThePairOfMarkersLeaveTheNextReplyInDoubt)
{
    Driver d;
    d.ShowJoined();
    ASSERT_TRUE(d.policy.InStep());
    for (const char* query : {"A?", "B?"}) {
        d.Query(query);
        d.policy.ReplyStarts();
        d.Pass(kTimeout);
        d.policy.ReplyFailed(false);
    }
    d.markers.clear();
    d.Realign();
    ASSERT_EQ(d.markers, (std::vector<int>{3, 4}));
    d.Feed("5\n1;1;1\n1;1;1;1\n");
    const std::vector<std::string> answers = {"1;1;1", "1;1;1;1"};
    if (d.Realign()) {
        d.Query("C?");
        d.policy.ReplyStarts();
        for (const std::string& answer : answers) EXPECT_NE(d.ReplyLine(answer), Verdict::Reply) << answer;
    } else {
        EXPECT_FALSE(d.policy.InStep());
    }
}

// The probe went behind markers a fall-back kept; a kept marker's answer then showed joined
// answers, and the probe's identity came where the next kept marker's answer was due (lines in
// front of it were misread, or came unasked). The identity has come all the same: nothing sent
// before it is owed any more, and the line comes back once the probe has asked again.
TEST(RealignPolicy, TheProbesIdentityEndsWhatWentBeforeItWhereNoReadingTakesIt)
{
    Driver d;
    d.policy.ReplyFailed(false);
    for (int i = 0; i < 8 && d.probes == 0; ++i) {
        d.Realign();
        d.Pass(kTimeout);
    }
    ASSERT_EQ(d.probes, 1) << "the fall-back sends the probe behind what it keeps";
    ASSERT_GE(d.markers.size(), 2u);
    d.Feed("7.5\n" + Policy::MarkerAnswer(d.markers[0]) + "\n");
    d.Feed("Maker,Model,0,1.0\n");
    for (int i = 0; i < 8 && !d.policy.InStep(); ++i) {
        if (d.probes > 1) {
            d.Feed(Policy::MarkerAnswer(d.lastProbeQueries) + "\nMaker,Model,0,1.0\n");
            d.probes = 1;
        }
        d.Realign();
        d.Pass(kTimeout);
    }
    EXPECT_TRUE(d.policy.InStep()) << d.policy.Describe();
}

// Where the probe goes behind owed markers, its marker takes a count none of them has: their
// answers, however late, are then never taken for the probe's (a probe asked again behind one of
// its own count would take each answer for the one before, and ask again without end). On an
// instrument that answers the first query of a marker alone, a line that no reading explains
// sends it: no answer of "1" lines shows what the readings missed.
TEST(RealignPolicy, AProbeBehindOwedMarkersTakesACountNoneOfThemHas)
{
    Driver d;
    ASSERT_FALSE(d.Realign());
    ASSERT_EQ(d.lastProbeQueries, Policy::kProbeQueries) << "nothing owed: the probe's own count";
    d.Feed("1\nMaker,Model,0,1.0\n");
    ASSERT_TRUE(d.Realign());
    ASSERT_EQ(d.policy.KnownDialect(), Policy::Dialect::FirstOnly);
    d.QueryFails("Q?", false);
    d.Realign();
    ASSERT_FALSE(d.markers.empty());
    d.Feed("5.0\n");
    d.Feed("noise\n");
    d.Pass(kTimeout);
    d.Realign();
    ASSERT_EQ(d.probes, 2) << d.policy.Describe();
    for (const int queries : d.markers) EXPECT_NE(d.lastProbeQueries, queries);
    std::string answers;
    for (size_t i = 0; i <= d.markers.size(); ++i) answers += "1\n";
    d.Feed(answers + "Maker,Model,0,1.0\n");
    EXPECT_TRUE(d.Realign()) << d.policy.Describe();
    EXPECT_EQ(d.probes, 2);
}

// An instrument that spoils a reply may spoil a marker's answer too: the answer's bytes, then
// filler that runs on. Until a line ends, nothing shows whose it is: bytes that begin behind owed
// markers are no reply yet, the markers are kept, and the next marker's answer is never the reply
// of a later command.
TEST(RealignPolicy, ALineNotYetEndedBehindOwedMarkersIsNoReplyYet)
{
    Driver d;
    d.ShowJoined();
    ASSERT_EQ(d.policy.KnownDialect(), Policy::Dialect::Joined);
    d.Pass(kTimeout);
    // A reply streams past its read: a marker goes into it, and a sound one after its end.
    d.Query("MEAS:VOLT?");
    d.policy.ReplyStarts();
    d.policy.ReplyFailed(true);
    d.markers.clear();
    EXPECT_FALSE(d.Realign());
    d.Feed(std::string(300, '1') + "\n");
    ASSERT_TRUE(d.Realign()) << "only markers are owed: the command goes";
    ASSERT_EQ(d.markers, (std::vector<int>{3, 4}));
    // The first marker's answer runs on; the next command's read sees its start.
    d.Query("MEAS:VOLT?");
    d.policy.ReplyStarts();
    const std::string runsOn = Policy::MarkerAnswer(3) + std::string(4000, '1');
    EXPECT_EQ(d.policy.ReplyLine(runsOn, false, d.now), Verdict::Undecided);
    // Too long for the read: what it kept goes to the policy as the line it began.
    d.Feed(runsOn);
    d.policy.ReplyFailed(false);
    d.Feed(std::string(300, '1') + "\n");
    EXPECT_FALSE(d.policy.InStep()) << "the second marker's answer and the reply are still owed";
    d.Feed("1;1;1;1\n");
    EXPECT_FALSE(d.policy.InStep()) << "the reply is still owed";
    d.Feed("5.0\n");
    EXPECT_TRUE(d.policy.InStep());
}

// A reply sent unasked puts every later reply a line behind, and nothing owed shows it. A failed
// read is where the session may be out of step by more than it knows: even where what it owed
// then came, the next command goes behind markers, and the reply of the query before, in front
// of their answers, is dropped. Two of them, as that reply may look like any one's answer. An
// instrument that never answers markers gets none.
TEST(RealignPolicy, AFailedReadPutsTheNextCommandBehindAMarkerEvenWhereWhatItOwedCame)
{
    Driver d;
    d.ShowJoined();
    d.markers.clear();
    ASSERT_TRUE(d.Realign());
    ASSERT_TRUE(d.markers.empty()) << "the last failure was shown in step by its markers";
    // The read takes the reply of the query before (too long: it fails), whose end then comes.
    d.Pass(kTimeout);
    d.Query("MEAS:VOLT?");
    d.policy.ReplyStarts();
    d.policy.ReplyFailed(true);
    d.Feed(std::string(300, '1') + "\n");
    ASSERT_TRUE(d.policy.InStep());
    EXPECT_TRUE(d.Realign()) << "only markers are owed: the command goes";
    ASSERT_EQ(d.markers.size(), 2u);
    EXPECT_NE(d.markers[0], d.markers[1]);
    d.Query("MEAS:CURR?");
    d.policy.ReplyStarts();
    EXPECT_EQ(d.ReplyLine("5.0"), Verdict::Stale) << "the reply of MEAS:VOLT?";
    EXPECT_EQ(d.ReplyLine(Policy::MarkerAnswer(d.markers[0])), Verdict::Stale);
    EXPECT_EQ(d.ReplyLine(Policy::MarkerAnswer(d.markers[1])), Verdict::Stale);
    EXPECT_EQ(d.ReplyLine("0.25"), Verdict::Reply);

    // The late reply is exactly the first marker's answer: the second's still shows the step.
    Driver lookalike;
    lookalike.ShowJoined();
    lookalike.markers.clear();
    lookalike.Pass(kTimeout);
    lookalike.Query("MEAS:VOLT?");
    lookalike.policy.ReplyStarts();
    lookalike.policy.ReplyFailed(false);
    lookalike.Feed("1\n");
    ASSERT_TRUE(lookalike.Realign());
    ASSERT_EQ(lookalike.markers.size(), 2u);
    lookalike.Feed(Policy::MarkerAnswer(lookalike.markers[0]) + "\n");
    lookalike.Query("STAT?");
    lookalike.policy.ReplyStarts();
    EXPECT_EQ(lookalike.ReplyLine(Policy::MarkerAnswer(lookalike.markers[0])), Verdict::Stale);
    EXPECT_EQ(lookalike.ReplyLine(Policy::MarkerAnswer(lookalike.markers[1])), Verdict::Stale);
    EXPECT_EQ(lookalike.ReplyLine("1"), Verdict::Reply);

    Driver never;
    never.policy.ReplyFailed(false);
    never.Realign();
    never.Pass(kTimeout * 2);
    never.Realign();
    never.Realign();
    never.Pass(kTimeout * 2);
    never.Realign();
    never.ShowNever();
    ASSERT_EQ(never.policy.KnownDialect(), Policy::Dialect::Never);
    const size_t sent = never.markers.size();
    never.policy.ReplyFailed(true);
    never.Feed("5.0\n");
    EXPECT_TRUE(never.Realign());
    EXPECT_EQ(never.markers.size(), sent);
}

TEST(RealignPolicy, AnInstrumentThatNeverAnswersMarkersIsTakenBackAfterTwoQuietTimeOutsAndThenGetsNone)
{
    Driver d;
    d.policy.ReplyFailed(false);
    EXPECT_FALSE(d.Realign());
    d.Pass(kTimeout);
    EXPECT_FALSE(d.Realign());
    d.Pass(kTimeout);
    EXPECT_TRUE(d.Realign()) << "two quiet time-outs: the fall-back";
    // The markers are kept: an answer of theirs is never a reply.
    d.Query("MEAS:VOLT?");
    d.policy.ReplyStarts();
    EXPECT_EQ(d.ReplyLine("1;1;1"), Verdict::Ambiguous);
    // Nor is a later kept marker's answer with the first's never seen: the instrument may have
    // held them all.
    Driver held;
    held.policy.ReplyFailed(false);
    held.Realign();
    held.Pass(kTimeout);
    held.Realign();
    held.Pass(kTimeout);
    ASSERT_TRUE(held.Realign());
    ASSERT_GE(held.markers.size(), 2u);
    held.Query("MEAS:VOLT?");
    held.policy.ReplyStarts();
    EXPECT_EQ(held.ReplyLine(Policy::MarkerAnswer(held.markers[1])), Verdict::Ambiguous);
    // The next realignment's markers go unanswered through another fall-back: an instrument that
    // holds everything looks the same, so the probe asks, and its identity with no answer in front
    // shows that the instrument does not answer markers. It gets none after that.
    d.Realign();
    d.Pass(kTimeout * 2);
    d.Realign();
    d.Pass(kTimeout * 2);
    d.ShowNever();
    EXPECT_EQ(d.policy.KnownDialect(), Policy::Dialect::Never);
    const size_t sent = d.markers.size();
    d.policy.ReplyFailed(false);
    EXPECT_FALSE(d.Realign());
    d.Pass(kTimeout * 2);
    EXPECT_TRUE(d.Realign());
    EXPECT_EQ(d.markers.size(), sent);
}

// A reply cut inside its line whose rest never comes, on an instrument the probe showed to answer
// no markers: once the fall-back has given up what was owed, the line still coming holds back no
// command, and what the probe showed stays known.
TEST(RealignPolicy, ALineThatNeverEndsHoldsNoCommandOfAnInstrumentThatAnswersNoMarkers)
{
    Driver d;
    EXPECT_TRUE(d.LeaveALineOpen());
    // Resets, which such an instrument never answers, go on as before.
    for (int i = 0; i < 3; ++i) {
        d.QueryFails("*RST;*OPC?", false);
        d.Pass(kTimeout * 4);
        EXPECT_TRUE(d.Realign()) << i;
    }
    EXPECT_EQ(d.policy.KnownDialect(), Policy::Dialect::Never);
    EXPECT_EQ(d.probes, 1);
}

// There, the next query's read then ends that line: the line that ends it may be the rest of the
// cut reply, or the new reply's first line glued to it (the rest never sent), so the line after it
// fails its call rather than pass for the reply.
TEST(RealignPolicy, ALineLeftOpenAndEndedInTheNextReadLeavesTheLineAfterInDoubtWhereMarkersGoUnanswered)
{
    Driver d;
    ASSERT_TRUE(d.LeaveALineOpen());
    d.Query("Q? 2");
    d.policy.ReplyStarts();
    EXPECT_FALSE(d.policy.ReplyIsNext());
    EXPECT_EQ(d.ReplyLine("5"), Verdict::Stale);
    EXPECT_EQ(d.ReplyLine("1"), Verdict::Ambiguous);
}

// The probe sent to show the step of an instrument that answers no markers goes into a line still
// coming: its identity comes only behind that line's rest, later than the fall-back. It is no
// later query's answer.
TEST(RealignPolicy, TheProbesIdentityOutlivesTheFallBackOfAnInstrumentThatAnswersNoMarkers)
{
    Driver d;
    d.ShowNever();
    d.QueryFails("Q? 1", true);
    d.policy.StepInDoubt();
    d.Realign();
    EXPECT_EQ(d.probes, 2);
    // A write goes once the probe has had its wait; then nothing comes for longer than the
    // fall-back waits.
    d.Pass(kTimeout);
    ASSERT_TRUE(d.Realign());
    d.Query("SET 1");
    d.Pass(kTimeout * 4);
    ASSERT_TRUE(d.Realign());
    d.Query("Q? 5");
    d.policy.ReplyStarts();
    EXPECT_EQ(d.ReplyLine(""), Verdict::Stale);
    EXPECT_NE(d.ReplyLine("Maker,Model,0,1.0"), Verdict::Reply);
}

// An instrument that answers a marker with one "1" a query: where the markers' lines settle what
// is owed inside the next reply's read, a "1" next may be one more marker line than was counted
// (noise, a line that went into another): it fails its call.
TEST(RealignPolicy, ALoneOneAfterOneLinesSettleInsideAReadIsInDoubt)
{
    Driver d;
    EXPECT_FALSE(d.Realign());
    d.Feed("1\n1\n1\nMaker,Model,0,1.0\n");
    ASSERT_EQ(d.policy.KnownDialect(), Policy::Dialect::PerQuery);
    d.QueryFails("Q? 1", false);
    EXPECT_FALSE(d.Realign());
    ASSERT_FALSE(d.markers.empty());
    d.Feed("5\n");
    ASSERT_TRUE(d.Realign());
    d.Query("Q? 2");
    d.policy.ReplyStarts();
    const int lines = std::accumulate(d.markers.begin(), d.markers.end(), 0);
    for (int line = 0; line < lines; ++line) EXPECT_EQ(d.ReplyLine("1"), Verdict::Stale) << line;
    EXPECT_EQ(d.ReplyLine("1"), Verdict::Ambiguous);
}

TEST(RealignPolicy, AnInstrumentKnownToAnswerIsNeverTakenBackByTimeAndNoMarkerIsForgotten)
{
    Driver d;
    d.ShowJoined();
    ASSERT_EQ(d.policy.KnownDialect(), Policy::Dialect::Joined);
    // A reply held for 80 time-outs, the markers' answers behind it.
    d.policy.ReplyFailed(false);
    for (int i = 0; i < 80; ++i) {
        EXPECT_FALSE(d.Realign()) << i;
        d.Pass(kTimeout);
    }
    EXPECT_LE(d.policy.UnansweredMarkers(), Policy::kMostMarkers);
    // Everything comes: the reply, then every marker's answer in order.
    const std::vector<int> sent(d.markers.begin() + 2, d.markers.end());
    std::string lines = "5.0\n";
    for (int queries : sent) lines += Policy::MarkerAnswer(queries) + "\n";
    d.Feed(lines);
    EXPECT_TRUE(d.policy.InStep());
}

TEST(RealignPolicy, AMarkerIntoALineStillComingMayBeSwallowedAndASoundOneFollowsIt)
{
    struct Row {
        const char* name;
        std::string reply;
        Verdict verdict;
    };
    // Once the sound marker's answer came, nothing of the one before it can come any more.
    const std::vector<Row> rows = {
        {"a reply unlike an answer", "5.0", Verdict::Reply},
        {"a reply like the swallowed marker's answer", "1;1;1", Verdict::Reply},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Driver d;
        d.policy.ReplyStarts();
        d.policy.ReplyFailed(true);  // "12345" came without its end
        EXPECT_FALSE(d.Realign());
        ASSERT_EQ(d.markers.size(), 1u) << "no second marker while the line is still coming";
        // An instrument that streams until a command comes answers it glued to the digits.
        d.Feed("67891;1;1\n");
        EXPECT_FALSE(d.Realign()) << "a marker that may have been swallowed is followed by a sound one";
        ASSERT_EQ(d.markers.size(), 2u);
        d.Feed(Policy::MarkerAnswer(d.markers[1]) + "\n");
        EXPECT_TRUE(d.Realign());
        d.Query("MEAS:VOLT?");
        d.policy.ReplyStarts();
        EXPECT_EQ(d.ReplyLine(row.reply), row.verdict);
    }
}

TEST(RealignPolicy, ACallersClearKeepsWhatIsOwed)
{
    Driver d;
    d.policy.ReplyFailed(false);
    d.Realign();
    d.policy.Cleared();
    EXPECT_FALSE(d.policy.InStep());
    // The late reply comes after the clear; it is no answer of the next command.
    d.Feed("5.0\n");
    EXPECT_FALSE(d.policy.InStep());
    d.Feed("1;1;1\n1;1;1;1\n");
    d.Realign();
    std::string answers;
    for (size_t i = 2; i < d.markers.size(); ++i) answers += Policy::MarkerAnswer(d.markers[i]) + "\n";
    d.Feed(answers);
    EXPECT_TRUE(d.policy.InStep());
}

TEST(RealignPolicy, MarkersAreBoundedPerQuietTimeOut)
{
    Driver d;
    d.policy.ReplyFailed(false);
    // Unexplained lines keep coming (an instrument that echoes or chatters): markers still go out
    // at most kMarkersPerWindow per time-out.
    for (int i = 0; i < 50; ++i) {
        d.Realign();
        d.Feed("noise\n");
        d.Pass(kTimeout / 10);
    }
    EXPECT_LE(d.markers.size(), static_cast<size_t>(Policy::kMarkersPerWindow) * 6);
}

TEST(RealignPolicy, AReplyThatIsItsCommandMayBeItsEcho)
{
    Driver d;
    d.Query("MEAS:VOLT?");
    EXPECT_TRUE(d.policy.MayBeEchoOfCommand("MEAS:VOLT?\n"));
    EXPECT_TRUE(d.policy.MayBeEchoOfCommand("MEAS:VOLT?\r\n"));
    EXPECT_FALSE(d.policy.MayBeEchoOfCommand("5.0\n"));
}

}  // namespace

// A direct read that took input ahead of its reply leaves that reply to come later: a later direct
// read that stops inside a line may have found it, and its own reply then still comes behind. Once
// that line ends, the next line is no query's answer of the driver's until the markers show where
// the line stands.
TEST(RealignPolicy, ALineADirectReadStopsInsideMayBeAnEarlierReplyWithItsOwnBehind)
{
    Driver d;
    EXPECT_FALSE(d.Realign());
    d.Feed("1\n1\n1\nMaker,Model,0,1.0\n");
    ASSERT_EQ(d.policy.KnownDialect(), Policy::Dialect::PerQuery);
    ASSERT_TRUE(d.Realign());
    d.policy.DirectCommandStarts();
    d.Query("Q? 2");
    d.policy.ReplyFailed(true, true);  // "100" came, its end did not
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(d.Realign()) << i;
        d.Pass(kTimeout);
    }
    d.Feed("2\n");
    const bool bProceeds = d.Realign();
    EXPECT_FALSE(bProceeds && d.policy.ReplyIsNext());
    if (!bProceeds) return;
    d.Query("Q? 3");
    d.policy.ReplyStarts();
    EXPECT_NE(d.ReplyLine("5"), Verdict::Reply) << "the direct query's own reply";
}

// A reply of two lines whose second looks like the answer of a marker owed further on (not the
// next one) is that reply's, also where a reading passes over the markers in between (the dialect is
// not known yet): that line is not the next reply owed, which is still to come.
TEST(RealignPolicy, ASecondReplyLineLikeALaterMarkersAnswerIsTheReplys)
{
    Driver d;
    d.QueryFails("Q? 1", false);
    EXPECT_FALSE(d.Realign());
    d.QueryFails("Q? 2", false);
    d.Pass(kTimeout);
    EXPECT_FALSE(d.Realign());
    ASSERT_EQ(d.markers, (std::vector<int>{3, 4, 5, 6}));
    // The first reply (two lines), then the first two markers' answers; the second reply is late.
    d.Feed("5\n1;1;1;1;1\n1;1;1\n1;1;1;1\n");
    d.Query("Q? 3");
    d.policy.ReplyStarts();
    EXPECT_NE(d.ReplyLine("7"), Verdict::Reply) << "the second query's reply";
}

// On an instrument that answers no markers, the probe that goes into a line still coming ends that
// line with its identity: a line whose start went by unseen and that ends in the identity the
// instrument gave before settles what went before the probe.
TEST(RealignPolicy, AnIdentityThatEndsALineWhoseStartWentUnseenSettlesTheLine)
{
    Driver d;
    d.ShowNever();
    d.ProbeIntoAHeldLine();
    d.Feed("Maker,Model,0,1.0\n");
    EXPECT_TRUE(d.Realign()) << d.policy.Describe();
}

// On an instrument that answers no markers, a probe's identity that the fall-backs gave up may
// still come, behind a line held long, or glued to a late reply (the probe went into a line still
// coming): the first line exactly like the identity shown before, or ending in it, is that one,
// never a query's reply.
TEST(RealignPolicy, AnIdentityGivenUpIsNeverAReplyWhenItComes)
{
    const std::vector<std::vector<std::string>> rows = {{"0", "Maker,Model,0,1.0"}, {"0", "1002Maker,Model,0,1.0"}};
    for (const std::vector<std::string>& lines : rows) {
        SCOPED_TRACE(lines.size());
        Driver d;
        ASSERT_TRUE(d.GiveUpAHeldProbesIdentity()) << d.policy.Describe();
        // The held line ends, the identity behind it, or glued to a late reply.
        d.Query("Q? 3");
        d.policy.ReplyStarts();
        for (const std::string& line : lines) EXPECT_EQ(d.ReplyLine(line), Verdict::Stale) << line;
        EXPECT_EQ(d.ReplyLine("3"), Verdict::Reply);
    }
}

// A probe that shows the step goes behind the held line again and its identity is given up too:
// both identities, when the line is let go, are dropped, and the reply behind them is the reply.
TEST(RealignPolicy, EveryIdentityGivenUpIsDroppedWhenItComes)
{
    Driver d;
    ASSERT_TRUE(d.GiveUpAHeldProbesIdentity()) << d.policy.Describe();
    const int probesBefore = d.probes;
    d.policy.DirectCommandStarts();
    EXPECT_FALSE(d.Realign(true));
    ASSERT_EQ(d.probes, probesBefore + 1) << "a direct command goes behind a probe";
    ASSERT_TRUE(d.GiveUpWhatIsOwed()) << d.policy.Describe();
    d.Pass(kTimeout * 4);
    ASSERT_TRUE(d.Realign()) << d.policy.Describe();
    d.Query("Q? 3");
    d.policy.ReplyStarts();
    EXPECT_EQ(d.ReplyLine("0"), Verdict::Stale);
    EXPECT_EQ(d.ReplyLine("Maker,Model,0,1.0"), Verdict::Stale);
    EXPECT_EQ(d.ReplyLine("Maker,Model,0,1.0"), Verdict::Stale);
    EXPECT_EQ(d.ReplyLine("3"), Verdict::Reply);
}

// After a failed query the line is shown in step by two markers of different counts; where the
// rate leaves room for the first alone, a reply's last line shaped like its answer may have
// settled the line, and the marker's own answer then comes in front of the next reply: it fails
// that call, never passing for its reply.
TEST(RealignPolicy, AMarkerLeftWithoutItsPairLeavesItsAnswerInDoubtInFrontOfTheNextReply)
{
    Driver d;
    d.ShowJoined();
    ASSERT_EQ(d.markers.size(), 2u) << "the window has room for one more";
    d.QueryFails("Q? 1", false);
    EXPECT_FALSE(d.Realign());
    ASSERT_EQ(d.markers.size(), 3u);
    const int alone = d.markers.back();
    // The reply comes in two lines, its second exactly the lone marker's answer.
    d.Feed("5\n" + Policy::MarkerAnswer(alone) + "\n");
    ASSERT_TRUE(d.Realign()) << "the rate leaves the second marker no room";
    d.Query("Q? 2");
    d.policy.ReplyStarts();
    EXPECT_FALSE(d.policy.ReplyIsNext());
    EXPECT_NE(d.ReplyLine(Policy::MarkerAnswer(alone)), Verdict::Reply);
}

// On an instrument that answers no markers, the identity a fall-back gave up may have gone to a
// direct read; a probe that then shows the step gets its own identity taken for its own, and a
// second such line, should the given-up one still come, is dropped.
TEST(RealignPolicy, AProbesIdentityIsItsOwnWhereADirectReadMayHaveTakenTheOneGivenUp)
{
    Driver d;
    ASSERT_TRUE(d.GiveUpAHeldProbesIdentity()) << d.policy.Describe();
    // A direct query read lines to their end (the identity given up among them, unseen), and took
    // input ahead of its own reply: the probe shows the step.
    d.policy.DirectCommandStarts();
    d.Query("Q? 3");
    d.policy.LineEndReadDirectly();
    d.policy.StepInDoubt();
    const int probesBefore = d.probes;
    EXPECT_FALSE(d.Realign(true));
    ASSERT_EQ(d.probes, probesBefore + 1);
    d.Feed("3\nMaker,Model,0,1.0\n");
    EXPECT_TRUE(d.policy.InStep()) << "the identity shows the step at once: " << d.policy.Describe();
    d.Pass(kTimeout);
    ASSERT_TRUE(d.Realign()) << d.policy.Describe();
    d.Query("Q? 4");
    d.policy.ReplyStarts();
    EXPECT_EQ(d.ReplyLine("Maker,Model,0,1.0"), Verdict::Stale);
    EXPECT_EQ(d.ReplyLine("4"), Verdict::Reply);
}

// On an instrument that answers no markers, a line exactly like the identity the probe showed that a
// direct read takes whole is one that a fall-back gave up: it is awaited no more, so that the next
// probe's identity is not taken for it. Not where a direct command may have asked for the identity
// (the line may be that command's reply), nor where the read did not see the line's start.
TEST(RealignPolicy, AnIdentityADirectReadTakesWholeIsOneGivenUpWhereNoDirectCommandAskedForOne)
{
    const struct {
        bool asked;
        bool startSeen;
        bool givenUpTaken;
    } cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.asked ? "asked" : "not asked") + (c.startSeen ? ", whole" : ", start unseen"));
        Driver d;
        ASSERT_TRUE(d.GiveUpAHeldProbesIdentity()) << d.policy.Describe();
        d.policy.DirectCommandStarts(c.asked);
        EXPECT_EQ(d.policy.WatchesDirectLines(), !c.asked);
        d.policy.LineReadDirectly("Maker,Model,0,1.0\r", c.startSeen);
        d.policy.LineEndReadDirectly();
        ASSERT_TRUE(d.Realign()) << d.policy.Describe();
        d.Query("Q? 4");
        d.policy.ReplyStarts();
        EXPECT_EQ(d.policy.ReplyIsNext(), c.givenUpTaken) << d.policy.Describe();
        if (!c.givenUpTaken) {
            EXPECT_EQ(d.ReplyLine("Maker,Model,0,1.0"), Verdict::Stale);
        }
        EXPECT_EQ(d.ReplyLine("4"), Verdict::Reply);
    }
}

// A direct read has no filter for an identity that a fall-back gave up and that may still come: a
// direct command goes behind a probe, once, and only once the probe's own identity has come.
TEST(RealignPolicy, ADirectCommandGoesBehindAProbeWhileAnIdentityGivenUpMayStillCome)
{
    Driver d;
    ASSERT_TRUE(d.GiveUpAHeldProbesIdentity()) << d.policy.Describe();
    const int probesBefore = d.probes;
    d.policy.DirectCommandStarts();
    EXPECT_FALSE(d.Realign(true)) << "the probe's identity is awaited";
    ASSERT_EQ(d.probes, probesBefore + 1);
    // The held line ends, then come the identity given up and the probe's own.
    d.Feed("0\nMaker,Model,0,1.0\nMaker,Model,0,1.0\n");
    EXPECT_TRUE(d.Realign(true)) << d.policy.Describe();
    d.Query("Q? 3");
    d.policy.DirectCommandStarts();
    EXPECT_TRUE(d.Realign(true));
    EXPECT_EQ(d.probes, probesBefore + 1) << "one probe for one identity given up";
}
