/*
 * Plays a scenario against the model instrument and reduces it to Figures, counts that can be
 * added up over many runs and checked by FiguresHold. RunScenario opens a client, queues the
 * faults and makes calls until the instrument has nothing more to send or spoil, then watches how
 * soon the client gets its own answers again. Each call goes through Figures::Count, which also
 * keeps the first problem as text. A run that came back is finally held against the round of a
 * fresh session.
 */
#include "tests/dfw/session/realign/realignrun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/dfw/session/realign/realignsame.h"

namespace tdcmodel {

namespace {

// Calls made once the queries have their own answers again, to see that they keep them.
constexpr int kTailCalls = 6;
// Calls after the last fault struck, with the instrument idle, after which faults still waiting
// for their message (a probe that never comes) are dropped.
constexpr int kCallsBeforeForget = 4;

bool Tracing()
{
    // The variable's presence counts, not its value, and it is looked up once: setting it after
    // the first call changes nothing.
    static const bool on = std::getenv("TDC_MODEL_TRACE") != nullptr;
    return on;
}

std::string Describe(int index, const CallSpec& spec, const CallResult& result, const std::string& what)
{
    // The longest status, such as 0x80004005, takes 10 characters and the terminator.
    char status[16];
    std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(result.hr));
    std::string text = "call " + std::to_string(index) + " (" + CallKindName(spec.kind);
    if (result.query >= 0) text += " of query " + std::to_string(result.query);
    return text + ", " + status + ", got \"" + result.got.substr(0, 40) + "\"): " + what;
}

}  // namespace

std::string Ms(Duration duration)
{
    char text[32];
    // Anything finer than a microsecond is cut off before the division: 1500 microseconds print as
    // 1.500 ms.
    std::snprintf(text, sizeof text, "%.3f ms",
                  static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count()) / 1000);
    return text;
}

std::string CallsText(const std::vector<CallSpec>& calls)
{
    std::string text;
    for (const CallSpec& spec : calls) {
        text += text.empty() ? "" : ", ";
        text += CallKindName(spec.kind);
        if (spec.kind == CallKind::DirectQuery) text += "(room " + std::to_string(spec.room) + ")";
        if (spec.kind == CallKind::OwnTimeout) text += spec.longOwn ? "(x2)" : "(x0.5)";
    }
    return text;
}

std::string FaultsText(const std::vector<Fault>& faults)
{
    std::string text;
    for (const Fault& fault : faults) {
        text += text.empty() ? "" : "; ";
        text += std::string(FaultKindName(fault.kind)) + " on " + FaultOnName(fault.on);
        if (fault.late.count() != 0) text += " " + Ms(fault.late);
        if (fault.kind == Fault::Kind::Cut)
            text += " at " + std::to_string(fault.cutAt) + (fault.restNever ? " rest never" : "");
        if (fault.kind == Fault::Kind::Stray) text += " \"" + fault.text + "\"";
        if (fault.kind == Fault::Kind::LookAlike) {
            text += " \"";
            // Each piece is followed by a bar and its line ends are spelled out; the last bar then
            // becomes the closing quote. Pieces "5\n" and "AB" print as "5\n|AB". With no pieces,
            // the opening quote is merely written over by itself.
            for (const std::string& piece : fault.pieces)
                for (char c : piece + "|") text += c == '\n' ? std::string("\\n") : std::string(1, c);
            text.back() = '"';
            text += " gap " + Ms(fault.gap);
        }
    }
    return text;
}

std::string Scenario::Summary() const
{
    // An empty pattern is shown as the mixed calls, because RunScenario plays those in its place;
    // the two must agree for the summary to describe the run.
    std::string text = name + ", " + KindName(kind) + (serial ? ", serial" : ", socket") + ", answer " +
                       Ms(answerTime) + ", faults [" + FaultsText(faults) + "], first [" + CallsText(first) +
                       "], then [" + CallsText(pattern.empty() ? MixedCalls() : pattern) + "]";
    if (readBufferSize > 0) text += ", read buffer " + std::to_string(readBufferSize);
    if (cutWriteCall >= 0)
        text += ", write of call " + std::to_string(cutWriteCall) + " cut at " + std::to_string(cutWriteAt);
    return text;
}

std::vector<CallSpec> MixedCalls()
{
    // The order matters to LongRun, whose periods repeat this list, and to scenarios without a
    // pattern. Both own time-outs and two read rooms occur; a clear does not.
    return {
        {CallKind::QueryString, 64, false}, {CallKind::QueryNumber, 64, false}, {CallKind::Queryf, 64, false},
        {CallKind::DirectQuery, 64, false}, {CallKind::OwnTimeout, 64, true},   {CallKind::Write, 64, false},
        {CallKind::QueryString, 64, false}, {CallKind::IdnQuery, 64, false},    {CallKind::DirectQuery, 1, false},
        {CallKind::OwnTimeout, 64, false},  {CallKind::Reset, 64, false},       {CallKind::QueryString, 64, false},
    };
}

void Figures::Note(const std::string& problem)
{
    // Later problems are only counted, so the text names the earliest one.
    if (firstProblem.empty()) firstProblem = problem;
}

void Figures::Add(const Figures& o)
{
    // The order of adding decides which run's problem is shown. Everything below is summed except
    // the worst count, which is a maximum; a new field needs its line here, or totals over several
    // runs leave it out.
    if (firstProblem.empty()) firstProblem = o.firstProblem;
    runs += o.runs;
    calls += o.calls;
    judged += o.judged;
    right += o.right;
    wrong += o.wrong;
    excused += o.excused;
    failed += o.failed;
    boundsBroken += o.boundsBroken;
    notBack += o.notBack;
    backRuns += o.backRuns;
    callsUntilBack += o.callsUntilBack;
    worstCallsUntilBack = std::max(worstCallsUntilBack, o.worstCallsUntilBack);
    unfinished += o.unfinished;
    stateChecked += o.stateChecked;
    stateDiffers += o.stateDiffers;
    probes += o.probes;
    probeStorms += o.probeStorms;
    openFailed += o.openFailed;
    unsentCommands += o.unsentCommands;
    endlessWaits += o.endlessWaits;
}

void Figures::Count(int index, const CallSpec& spec, const CallResult& result, const RealignClient& client,
                    const std::string& name)
{
    // The client is asked below about its last call, so Count has to run before the next Call. The
    // index serves only the texts.
    if (Tracing())
        std::fprintf(stderr, "%s\n",
                     Describe(index, spec, result,
                              result.right     ? "right"
                              : result.excused ? result.why + " (excused: unasked)"
                              : result.judged  ? result.why
                                               : (FAILED(result.hr) ? result.error : std::string("done")))
                         .c_str());
    ++calls;
    if (result.judged) ++judged;
    if (result.right) ++right;
    // Failures are counted for every kind of call, also those the oracle does not judge, such as a
    // write or a clear.
    if (FAILED(result.hr)) ++failed;
    if (result.excused) ++excused;
    probes += result.probes;
    if (result.wrong) {
        ++wrong;
        Note(name + ": " + Describe(index, spec, result, "wrong answer, " + result.why));
    }
    if (result.boundBroken) {
        ++boundsBroken;
        Note(name + ": " +
             Describe(index, spec, result, "took " + Ms(result.longest) + ", bound " + Ms(result.longestBound)));
    }
    if (result.tooManyProbes) {
        ++probeStorms;
        Note(name + ": " + Describe(index, spec, result, "more than one probe in one session call"));
    }
    // A write the session reported sent reached the instrument as a message of its own (not glued
    // to the start of a cut one), or a fault lost it on the way.
    if (spec.kind == CallKind::Write && SUCCEEDED(result.hr) && !client.CommandReached() && !client.CommandLost()) {
        ++unsentCommands;
        Note(name + ": " + Describe(index, spec, result, "reported sent, the instrument never had it as a message of its own"));
    }
}

std::string Figures::Line() const
{
    char text[640];
    // The mean is taken over the runs that came back: 1, 2 and 6 calls give mean 3.00, worst 6.
    // With no such run it prints 0.00 instead of dividing by zero.
    std::snprintf(text, sizeof text,
                  "runs %d, calls %d, judged %d (right %d, wrong %d, excused %d), failed %d, bounds broken %d, "
                  "back after mean %.2f worst %d calls, not back %d, unfinished %d, state differs %d of %d, "
                  "probes %d (storms %d), open failed %d, commands lost %d, endless waits %d",
                  runs, calls, judged, right, wrong, excused, failed, boundsBroken,
                  backRuns ? static_cast<double>(callsUntilBack) / backRuns : 0.0, worstCallsUntilBack, notBack,
                  unfinished, stateDiffers, stateChecked, probes, probeStorms, openFailed, unsentCommands,
                  endlessWaits);
    return text;
}

bool FiguresHold(const Figures& figures)
{
    // Failed, excused and unfinished do not count against the figures: a lost reply, for one,
    // leaves a query nothing to succeed with.
    return figures.wrong == 0 && figures.boundsBroken == 0 && figures.notBack == 0 && figures.stateDiffers == 0 &&
           figures.probeStorms == 0 && figures.openFailed == 0 && figures.unsentCommands == 0 &&
           figures.endlessWaits == 0;
}

Figures RunScenario(const Scenario& scenario)
{
    Figures figures;
    figures.runs = 1;
    // The fresh session's round first: one model line at a time.
    const std::vector<CallShape>& fresh = FreshRound(
        {scenario.kind, scenario.serial, scenario.timeoutMs, scenario.answerTime, scenario.readBufferSize});
    // The client keeps a reference to the line, so the line is declared first and destroyed last.
    ModelLine line(scenario.kind);
    ModelInstrument& instrument = line.Instrument();
    instrument.SetAnswerTime(scenario.answerTime);
    RealignClient client(line, scenario.serial, scenario.timeoutMs);
    if (FAILED(client.Open(scenario.readBufferSize))) {
        figures.openFailed = 1;
        figures.Note(scenario.name + ": the session did not open on the model: " + client.OpenError());
        return figures;
    }
    // Queued only after the open, so that no fault can strike the identity query the open itself
    // makes.
    for (const Fault& fault : scenario.faults) instrument.QueueFault(fault);
    const std::vector<CallSpec> pattern = scenario.pattern.empty() ? MixedCalls() : scenario.pattern;
    const size_t firstCount = scenario.first.size();
    // Behaving and back are set once and stay set: the first when the instrument has nothing left
    // to send or spoil, the second at the first right answer after that.
    bool behaving = false, back = false, askedSinceBehaving = false;
    int sinceBehaving = 0, tail = 0, sinceStruck = 0;
    // Taken after the open, as the base against which each call tells whether a fault struck
    // during it.
    int64_t struck = instrument.FaultsStruck();
    for (int i = 0; i < scenario.mostCalls && tail < kTailCalls; ++i) {
        const size_t index = static_cast<size_t>(i);
        // The first calls run once, then the pattern goes round: with 2 first calls and a pattern
        // of 4, call 7 is pattern entry (7 - 2) % 4 = 1.
        const CallSpec& spec =
            index < firstCount ? scenario.first[index] : pattern[(index - firstCount) % pattern.size()];
        // Calls back to back may never let the instrument catch up (a reply sent unasked far ahead,
        // or replies shifted by one such, each coming just after the next command): once no fault
        // has struck for a while, the client pauses until the instrument's next bytes are due.
        if (!behaving && sinceStruck >= kCallsBeforeForget && !instrument.Idle())
            if (const std::optional<Time> due = instrument.NextDue(line.Clock().Now())) line.PauseUntil(*due);
        // (A cut write is a fault too: it strikes the first write after its call, whenever it comes.)
        if (!behaving && index >= firstCount && i > scenario.cutWriteCall && !line.WriteCutPending() &&
            instrument.Idle() &&
            !instrument.HoldsOutput(line.Clock().Now()) &&
            (!instrument.FaultsPending() || sinceStruck >= kCallsBeforeForget)) {
            // Reached only when the first calls are over, the cut write is past and used, and the
            // instrument owes and holds nothing. Faults may still be queued if the last
            // kCallsBeforeForget calls saw none strike; they are dropped here, since one striking
            // later would spoil the count that starts with this call.
            behaving = true;
            instrument.ForgetFaults();
        }
        // Armed right before its call. This cannot happen once the instrument behaves, because
        // that takes a call number beyond this one.
        if (i == scenario.cutWriteCall) line.CutNextWrite(scenario.cutWriteAt);
        const CallResult result = client.Call(spec);
        // The old count must be compared before the next line renews it, or no strike would ever
        // show.
        sinceStruck = instrument.FaultsStruck() == struck ? sinceStruck + 1 : 0;
        struck = instrument.FaultsStruck();
        figures.Count(i, spec, result, client, scenario.name);
        // Calls up to here are in the figures, so a wrong answer among the faults still counts as
        // wrong; they just say nothing about coming back.
        if (!behaving) continue;
        // Every call counts, also one without a reply: a write and then a right query make two
        // calls until back.
        ++sinceBehaving;
        // An instrument that knows no "*OPC?" never completes a reset: that call cannot succeed.
        const bool bAnswerable =
            AsksReply(spec.kind) && !(spec.kind == CallKind::Reset && scenario.kind == InstrumentKind::Never);
        if (bAnswerable) {
            askedSinceBehaving = true;
            // Only a right answer brings the client back; an excused or failed one does not. The
            // other branch does not look at back, so a client that had come back and then misses
            // an answer is caught as well, from call kMostCallsUntilBack on.
            if (result.right && !back) {
                back = true;
                figures.backRuns = 1;
                figures.callsUntilBack = figures.worstCallsUntilBack = sinceBehaving;
            } else if (!result.right && sinceBehaving >= kMostCallsUntilBack && figures.notBack == 0) {
                figures.notBack = 1;
                figures.Note(scenario.name + ": " +
                             Describe(i, spec, result,
                                      "call " + std::to_string(sinceBehaving) +
                                          " since the instrument behaved again, not its own answer: " +
                                          (result.judged ? result.why : result.error)));
            }
        }
        // The call that came back is itself the first of the kTailCalls, so five more follow
        // unless mostCalls ends the run sooner.
        if (back) ++tail;
    }
    if (!behaving) {
        if (instrument.HoldsUntilAfter(line.Clock().Now())) {
            // The run ended inside the instrument's own hold: nothing shows yet whether it comes back.
            figures.unfinished = 1;
        } else {
            figures.notBack = 1;
            figures.Note(scenario.name + ": the instrument never came to send all it owed (nothing asked it to)");
        }
    } else if (!askedSinceBehaving) {
        // The calls ran out before one that could be answered, so the run proves nothing either
        // way.
        figures.unfinished = 1;
    } else if (back && figures.notBack == 0) {
        figures.stateChecked = 1;
        // An empty text means the round matched the fresh one. The comparison is made only for a
        // client that came back and kept its answers, as any other would differ for a reason
        // already noted.
        const std::string differs = RoundDiffers(client, fresh);
        if (!differs.empty()) {
            figures.stateDiffers = 1;
            figures.Note(scenario.name + ": after the run, not as a fresh session: " + differs);
        }
    }
    // Read after the comparison, so that waits in the client's closing round are included.
    figures.endlessWaits = line.EndlessWaits();
    if (figures.endlessWaits > 0) figures.Note(scenario.name + ": a wait without deadline for bytes that never come");
    return figures;
}

}  // namespace tdcmodel
