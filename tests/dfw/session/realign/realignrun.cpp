#include "tests/dfw/session/realign/realignrun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tdcmodel {

namespace {

// Calls made once the queries have their own answers again, to see that they keep them.
constexpr int kTailCalls = 6;
// Markers past this many in one run are a storm: the run stops there.
constexpr size_t kMostMarkersPerRun = 1000;

// The most markers that arrived within any one time-out.
int WorstMarkersPerTimeout(const std::vector<Time>& arrivals, Duration timeout)
{
    int worst = 0;
    size_t from = 0;
    for (size_t to = 0; to < arrivals.size(); ++to) {
        while (arrivals[to] - arrivals[from] >= timeout) ++from;
        worst = std::max(worst, static_cast<int>(to - from + 1));
    }
    return worst;
}

bool Received(const ModelInstrument& instrument, size_t from, const std::string& command)
{
    const std::vector<std::string>& messages = instrument.Messages();
    return std::find(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end(), command) != messages.end();
}

// The reset reached the instrument, which will never answer it (it knows no "*OPC?"): a query
// refused, which puts the line out of step as a fault would.
bool ResetUnanswered(const ModelInstrument& instrument, size_t messagesFrom, size_t recordsFrom)
{
    if (!Received(instrument, messagesFrom, kResetCommand)) return false;
    const std::vector<ReplyRecord>& records = instrument.Records();
    return std::none_of(records.begin() + static_cast<std::ptrdiff_t>(recordsFrom), records.end(),
                        [](const ReplyRecord& record) { return record.message == kResetCommand; });
}

std::string Ms(Duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms",
                  static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count()) / 1000);
    return text;
}

std::string Describe(int index, const CallSpec& spec, const CallResult& result, const std::string& what)
{
    char status[16];
    std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(result.hr));
    return "call " + std::to_string(index) + " (" + CallKindName(spec.kind) + " of query " +
           std::to_string(result.query) + ", " + status + ", got \"" + result.got.substr(0, 40) + "\"): " + what;
}

const char* FaultName(ReplyFault::Kind kind)
{
    using Kind = ReplyFault::Kind;
    switch (kind) {
    case Kind::None: return "none";
    case Kind::Late: return "late";
    case Kind::Cut: return "cut";
    case Kind::Garbled: return "garbled";
    case Kind::Streaming: return "streaming";
    case Kind::Extra: return "extra";
    case Kind::Unasked: return "unasked";
    case Kind::Refused: return "refused";
    case Kind::LookAlike: return "look-alike";
    }
    return "";
}

std::string Calls(const std::vector<CallSpec>& calls)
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

}  // namespace

std::string Scenario::Summary() const
{
    std::string text = name + (serial ? ", serial" : ", socket") + ", answer " + Ms(answerTime) + ", faults [";
    for (size_t i = 0; i < faults.size(); ++i) {
        const ReplyFault& fault = faults[i];
        text += (i ? "; " : "") + std::string(FaultName(fault.kind)) + " " + Ms(fault.late);
        if (fault.kind == ReplyFault::Kind::Cut)
            text += " at " + std::to_string(fault.cutAt) + (fault.restNever ? " rest never" : "");
        if (fault.kind == ReplyFault::Kind::LookAlike) {
            text += " \"";
            for (const std::string& piece : fault.pieces)
                for (char c : piece + "|") text += c == '\n' ? std::string("\\n") : std::string(1, c);
            text.back() = '"';
            text += " gap " + Ms(fault.gap);
        }
    }
    text += "], *OPC? held [";
    for (size_t i = 0; i < opcHolds.size(); ++i)
        text += (i ? "; " : "") + (opcHolds[i].untilNextCommand ? std::string("until next command")
                                                                 : Ms(opcHolds[i].hold));
    text += "], first [" + Calls(first) + "], then [" + Calls(pattern.empty() ? MixedCalls() : pattern) + "]";
    if (readBufferSize > 0) text += ", read buffer " + std::to_string(readBufferSize);
    if (cutFirstWriteAt >= 0) text += ", first write cut at " + std::to_string(cutFirstWriteAt);
    return text;
}

std::vector<CallSpec> MixedCalls()
{
    return {
        {CallKind::QueryString, 64, false}, {CallKind::QueryNumber, 64, false}, {CallKind::Queryf, 64, false},
        {CallKind::DirectQuery, 64, false}, {CallKind::OwnTimeout, 64, true},   {CallKind::Write, 64, false},
        {CallKind::QueryString, 64, false}, {CallKind::DirectQuery, 1, false},  {CallKind::OwnTimeout, 64, false},
    };
}

void Figures::Add(const Figures& o)
{
    if (firstProblem.empty()) firstProblem = o.firstProblem;
    runs += o.runs;
    calls += o.calls;
    judged += o.judged;
    wrong += o.wrong;
    unaskedWrong += o.unaskedWrong;
    lateBeyondWait += o.lateBeyondWait;
    unaskedShifted += o.unaskedShifted;
    echoed += o.echoed;
    readAhead += o.readAhead;
    failed += o.failed;
    boundBroken += o.boundBroken;
    notBack += o.notBack;
    worstCallsUntilBack = std::max(worstCallsUntilBack, o.worstCallsUntilBack);
    callsUntilBack += o.callsUntilBack;
    backRuns += o.backRuns;
    markers += o.markers;
    worstMarkersPerTimeout = std::max(worstMarkersPerTimeout, o.worstMarkersPerTimeout);
    unsentCommands += o.unsentCommands;
    endlessWaits += o.endlessWaits;
}

std::string Figures::Line() const
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "runs %d, calls %d, wrong %d (unasked-excused %d, late beyond wait %d, echoes %d, direct read "
                  "ahead %d), failed %d, "
                  "calls until back mean %.2f worst %d, never back %d (shifted by unasked or too late replies %d), markers %d "
                  "(worst %d per time-out), bounds broken %d, commands lost %d",
                  runs, calls, wrong, unaskedWrong, lateBeyondWait, echoed, readAhead, failed,
                  backRuns ? static_cast<double>(callsUntilBack) / backRuns : 0.0, worstCallsUntilBack, notBack,
                  unaskedShifted, markers, worstMarkersPerTimeout, boundBroken, unsentCommands);
    return text;
}

bool FiguresHold(const Figures& figures)
{
    return figures.wrong == 0 && figures.notBack == 0 && figures.worstCallsUntilBack <= kMostCallsUntilBack &&
           figures.boundBroken == 0 && figures.worstMarkersPerTimeout <= kMostMarkersPerTimeout &&
           figures.unsentCommands == 0 && figures.endlessWaits == 0;
}

Figures RunScenario(const Scenario& scenario)
{
    Figures figures;
    figures.runs = 1;
    ModelLine line(scenario.dialect);
    ModelInstrument& instrument = line.Instrument();
    instrument.SetAnswerTime(scenario.answerTime);
    for (const ReplyFault& fault : scenario.faults) instrument.QueueFault(fault);
    for (const OpcHold& hold : scenario.opcHolds) instrument.HoldNextOpc(hold);
    RealignClient client(line, scenario.serial, scenario.timeoutMs);
    if (FAILED(client.Open(scenario.readBufferSize))) {
        figures.notBack = 1;
        figures.firstProblem = scenario.name + ": the session did not open on the model";
        return figures;
    }
    if (scenario.cutFirstWriteAt >= 0) line.CutNextWrite(static_cast<size_t>(scenario.cutFirstWriteAt));
    const std::vector<CallSpec> pattern = scenario.pattern.empty() ? MixedCalls() : scenario.pattern;
    auto note = [&](const std::string& problem) {
        if (figures.firstProblem.empty()) figures.firstProblem = scenario.name + ": " + problem;
    };
    bool behaving = false, back = false;
    int queriesSinceBehaving = 0, tail = 0;
    // Queries of any kind since the instrument behaves: where none came before the run's end,
    // nothing shows whether the session came back.
    int queriesAsked = 0;
    // Queries in a row, up to the last, that succeeded with an answer an unasked reply excuses.
    int unaskedInRow = 0;
    // The calls after an unanswered reset have the same calls to come back as after a fault: up to
    // this one, a query need not reach the instrument.
    int refusedUntil = -1;
    // Queries since the instrument last held an answer on its own time: a run that ends before
    // enough came has had no room to come back.
    int queriesSinceHold = 0;
    for (int i = 0; i < scenario.mostCalls && tail < kTailCalls; ++i) {
        const size_t index = static_cast<size_t>(i);
        const size_t firstCount = scenario.first.size();
        const CallSpec& spec =
            index < firstCount ? scenario.first[index] : pattern[(index - firstCount) % pattern.size()];
        if (!behaving && index >= scenario.first.size() && !instrument.FaultsQueued() && instrument.Idle()) {
            behaving = true;
            instrument.ForgetOpcHolds();
        }
        const size_t messagesBefore = instrument.Messages().size();
        const size_t recordsBefore = instrument.Records().size();
        if (instrument.HoldsUntilAfter(line.Clock().Now())) queriesSinceHold = 0;
        const CallResult result = client.Call(spec);
        if (result.query >= 0) ++queriesSinceHold;
        if (std::getenv("TDC_MODEL_TRACE") != nullptr)
            std::fprintf(stderr, "%s\n",
                         Describe(i, spec, result,
                                  result.right            ? "right"
                                  : result.lateBeyondWait ? result.why + " (a reply sent past the wait)"
                                                          : result.why)
                             .c_str());
        ++figures.calls;
        if (result.judged) ++figures.judged;
        if (FAILED(result.hr)) ++figures.failed;
        if (result.echoed) ++figures.echoed;
        if (result.readAhead) ++figures.readAhead;
        if (result.unaskedWrong) ++figures.unaskedWrong;
        // Direct reads in such a run take the shifted lines as they come; a reply later than the
        // wait shifts the answers of an instrument that never answers "*OPC?" alike.
        if (result.query >= 0)
            unaskedInRow = result.unaskedWrong || result.readAhead || result.lateBeyondWait ? unaskedInRow + 1 : 0;
        if (result.lateBeyondWait) ++figures.lateBeyondWait;
        if (result.wrong) {
            ++figures.wrong;
            note(Describe(i, spec, result, "wrong answer, " + result.why));
        }
        if (result.boundBroken) {
            ++figures.boundBroken;
            note(Describe(i, spec, result, "took " + Ms(result.longest) + ", bound " + Ms(result.longestBound)));
        }
        // A command reported sent, and once the line is back every command, reached the instrument.
        const bool bWrite = spec.kind == CallKind::Write && SUCCEEDED(result.hr);
        const std::string command = bWrite ? "SET " + std::to_string(client.SentCommands().back())
                                           : "Q? " + std::to_string(result.query);
        if ((bWrite || (back && result.query >= 0 && i > refusedUntil)) &&
            !Received(instrument, messagesBefore, command)) {
            ++figures.unsentCommands;
            note(Describe(i, spec, result, "its command never reached the instrument"));
        }
        if (spec.kind == CallKind::Reset && ResetUnanswered(instrument, messagesBefore, recordsBefore))
            refusedUntil = i + kMostCallsUntilBack;
        // A storm of markers is a failure already; it need not run on.
        if (instrument.MarkerArrivals().size() > kMostMarkersPerRun) {
            note("more than " + std::to_string(kMostMarkersPerRun) + " markers");
            break;
        }
        if (back) {
            ++tail;
        } else if (behaving && result.query >= 0) {
            ++queriesAsked;
            // A query whose reply went out glued to a line left open is lost to the instrument. A
            // direct query has no filtered read to come back by: one that read a line sent before
            // it went out took what came, as VISA has it, and one held back unsent (the driver's
            // own answers may still come) left the line as it was. Nor does one whose answer a reply
            // sent unasked, or one later than the wait, explains: such replies put the answers out
            // of place in a way the stream does not show (for good, they are counted apart).
            const ReplyRecord* own = instrument.ClientReply(result.query);
            const bool heldBack = spec.kind == CallKind::DirectQuery && FAILED(result.hr) &&
                                  !Received(instrument, messagesBefore, "Q? " + std::to_string(result.query));
            const bool excused = result.readAhead || result.unaskedWrong || result.lateBeyondWait;
            if ((own == nullptr || !own->glued) && !excused && !heldBack) ++queriesSinceBehaving;
            back = result.right || result.echoed;
        }
    }
    if (back) {
        figures.backRuns = 1;
        figures.callsUntilBack = figures.worstCallsUntilBack = queriesSinceBehaving;
        if (queriesSinceBehaving > kMostCallsUntilBack)
            note("back only after " + std::to_string(queriesSinceBehaving) + " queries");
    } else if (unaskedInRow >= kTailCalls) {
        // Replies sent unasked, each a whole line in its turn, left every answer out of place,
        // and the instrument answers before it has been asked again: the stream shows nothing that
        // any session could tell from being in step, so this is no dead session.
        figures.unaskedShifted = 1;
    } else if ((!behaving && instrument.HoldsUntilAfter(line.Clock().Now())) || (behaving && queriesAsked == 0) ||
               (!behaving && !instrument.FaultsQueued() && instrument.Idle()) ||
               (!behaving && queriesSinceHold <= kMostCallsUntilBack)) {
        // The run ended inside the instrument's own hold (a pending operation longer than all its
        // calls), or before a query followed its end (its last fault ended during the last call),
        // or with too few queries after it for a session to come back in: nothing shows yet
        // whether the session comes back.
    } else {
        figures.notBack = 1;
        note(behaving ? "the queries never had their own answers again"
                      : "the instrument never came to send everything it owed");
    }
    figures.markers = static_cast<int>(instrument.MarkerArrivals().size());
    figures.worstMarkersPerTimeout =
        WorstMarkersPerTimeout(instrument.MarkerArrivals(), milliseconds(scenario.timeoutMs));
    if (figures.worstMarkersPerTimeout > kMostMarkersPerTimeout)
        note(std::to_string(figures.worstMarkersPerTimeout) + " markers within one time-out");
    figures.endlessWaits = line.EndlessWaits();
    if (figures.endlessWaits > 0) note("a wait without deadline for bytes that never come");
    return figures;
}

}  // namespace tdcmodel
