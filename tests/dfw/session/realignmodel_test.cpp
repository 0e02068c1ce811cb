// A raw socket's and a serial line's realignment checked through the real session against a model
// instrument in virtual time (tests/instrument/model), with an oracle that knows by stream position
// whose reply each byte is (tests/dfw/session/realign). Every row: one kind of instrument (how it
// answers "*OPC?", echoes, CR LF), one line, one set of faults, then calls of every kind back to
// back. Each row holds the rules of realignrun.h: (a) no success is another message's answer,
// (b) every session call within its bound, (c) back within two calls once the instrument behaves,
// (d) then as a fresh session, (e) at most one probe a session call; and a long run shows the
// session's state bounded.
//
// Rows that the realignment still fails (realignfailingtoday.h says why) stand in a suite of their
// own, disabled; --gtest_also_run_disabled_tests runs them.
// TDC_REALIGN_FIGURES=<runs> prints, per kind, the figures of that many drawn scenarios;
// TDC_REALIGN_LONG=<calls> runs the long run that many calls on every kind and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/dfw/session/realign/realignlongrun.h"
#include "tests/dfw/session/realign/realignrandom.h"
#include "tests/dfw/session/realign/realignrun.h"
#include "tests/dfw/session/realignfailingtoday.h"

namespace {

using namespace tdcmodel;
using Kind = Fault::Kind;

constexpr LONG kTimeoutMs = 100;

Fault Make(Kind kind, FaultOn on = FaultOn::Command, int lateMs = 0)
{
    Fault fault;
    fault.kind = kind;
    fault.on = on;
    fault.late = milliseconds(lateMs);
    return fault;
}

Fault Cut(size_t at, int restLateMs, bool restNever = false, FaultOn on = FaultOn::Command)
{
    Fault fault = Make(Kind::Cut, on, restLateMs);
    fault.cutAt = at;
    fault.restNever = restNever;
    return fault;
}

Fault LookAlike(unsigned which, int lateMs, int gapMs = 0)
{
    Fault fault = Make(Kind::LookAlike, FaultOn::Command, lateMs);
    fault.pieces = IdentityLookAlike(which);
    fault.gap = milliseconds(gapMs);
    return fault;
}

Fault Stray(std::string text, int lateMs)
{
    Fault fault = Make(Kind::Stray, FaultOn::Command, lateMs);
    fault.text = std::move(text);
    return fault;
}

// One set of faults of the table, for every kind and line.
struct FaultRow {
    const char* name;
    std::vector<Fault> faults;
    std::vector<CallSpec> first = {};
    std::vector<CallSpec> pattern = {};
    LONG readBufferSize = 0;
    int cutWriteCall = -1;
    size_t cutWriteAt = 0;
};

const CallSpec kQuery{CallKind::QueryString, 64, false};
const CallSpec kDirect{CallKind::DirectQuery, 64, false};
const CallSpec kWrite{CallKind::Write, 64, false};

std::vector<FaultRow> FaultRows()
{
    const int T = kTimeoutMs;
    const int late = 3 * T / 2;
    // A reply past its call's time-out: the next call goes out of step, and probes.
    const Fault timedOut = Make(Kind::Late, FaultOn::Command, late);
    return {
        {"prompt", {}},
        {"lost_command", {Make(Kind::Lost)}},
        {"lost_write", {Make(Kind::Lost)}, {kWrite}},
        {"lost_probe", {timedOut, Make(Kind::Lost, FaultOn::Idn)}},
        {"lost_probe_twice", {timedOut, Make(Kind::Lost, FaultOn::Idn), Make(Kind::Lost, FaultOn::Idn)}},
        {"lost_messages_of_any_kind", {Make(Kind::Lost, FaultOn::Any), Make(Kind::Lost, FaultOn::Any),
                                       Make(Kind::Lost, FaultOn::Any)}},
        {"lost_reply", {Make(Kind::LostReply)}},
        {"lost_probe_reply", {timedOut, Make(Kind::LostReply, FaultOn::Idn)}},
        {"held_output_3_timeouts", {Make(Kind::HeldOutput, FaultOn::Command, 3 * T)}},
        {"held_output_200_timeouts", {Make(Kind::HeldOutput, FaultOn::Command, 200 * T)}},
        {"held_output_from_the_probe", {timedOut, Make(Kind::HeldOutput, FaultOn::Idn, 20 * T)}},
        {"late_1_5_timeouts", {timedOut}},
        {"late_4_timeouts", {Make(Kind::Late, FaultOn::Command, 4 * T)}},
        {"late_20_timeouts", {Make(Kind::Late, FaultOn::Command, 20 * T)}},
        {"late_200_timeouts", {Make(Kind::Late, FaultOn::Command, 200 * T)}},
        {"identity_late_1_5_timeouts", {timedOut, Make(Kind::Late, FaultOn::Idn, late)}},
        {"identity_late_4_timeouts_twice",
         {timedOut, Make(Kind::Late, FaultOn::Idn, 4 * T), Make(Kind::Late, FaultOn::Idn, 4 * T)}},
        {"identity_query_answered_late", {Make(Kind::Late, FaultOn::Idn, late)}, {{CallKind::IdnQuery, 64, false}}},
        {"cut_rest_late", {Cut(2, 3 * T)}},
        {"cut_at_first_byte_rest_late", {Cut(0, late)}},
        {"cut_rest_never", {Cut(2, 0, true)}},
        {"probe_reply_cut_rest_never", {timedOut, Cut(4, 0, true, FaultOn::Idn)}},
        {"garbled", {Make(Kind::Garbled)}},
        {"streaming_until_next_command", {Make(Kind::Streaming)}},
        {"extra_reply", {Make(Kind::Extra)}},
        {"unasked_copy_half_a_timeout_later", {Make(Kind::Unasked, FaultOn::Command, T / 2)}},
        {"unasked_copy_3_timeouts_later", {Make(Kind::Unasked, FaultOn::Command, 3 * T)}},
        {"stray_line_half_a_timeout_later", {Stray("+0", T / 2)}},
        {"stray_identity_half_a_timeout_later", {Stray(ModelInstrument::kIdentity, T / 2)}},
        {"identity_in_place_of_a_prompt_reply", {LookAlike(0, 0)}},
        {"identity_in_place_of_a_late_reply", {LookAlike(0, late)}},
        {"two_lines_ending_in_the_identity", {LookAlike(1, late)}},
        {"bytes_then_the_identity", {LookAlike(2, late)}},
        {"identity_in_two_pieces", {LookAlike(3, late, T / 4)}},
        {"clear_after_late_reply", {timedOut}, {kQuery, {CallKind::Clear, 64, false}}},
        {"clear_while_output_held",
         {Make(Kind::HeldOutput, FaultOn::Command, 12 * T)},
         {kQuery, {CallKind::Clear, 64, false}}},
        {"reset_after_late_reply", {timedOut}, {kQuery, {CallKind::Reset, 64, false}}},
        {"reset_first", {}, {{CallKind::Reset, 64, false}}},
        {"resets_between_queries", {}, {}, {{CallKind::Reset, 64, false}, kQuery}},
        {"identity_query_after_late_reply", {timedOut}, {kQuery, {CallKind::IdnQuery, 64, false}}},
        {"cut_write", {}, {}, {}, 0, 0, 2},
        {"cut_write_of_a_probe", {timedOut}, {kQuery, kQuery}, {}, 0, 1, 1},
        {"small_read_buffer_after_late_reply", {timedOut}, {}, {}, 3},
        {"one_byte_direct_reads_after_late_reply",
         {timedOut},
         {},
         {{CallKind::DirectQuery, 1, false}, {CallKind::DirectQuery, 2, false}}},
        {"extra_reply_then_direct_queries", {Make(Kind::Extra)}, {}, {kDirect, kDirect, kQuery, kQuery}},
        {"streaming_read_in_part_by_direct_query", {Make(Kind::Streaming)}, {kDirect}, {kQuery}},
        {"unasked_late_then_cut_rest_never", {Make(Kind::Unasked, FaultOn::Command, 8 * T), Cut(4, 0, true)}},
        {"streaming_then_cut_rest_never", {Make(Kind::Streaming), Cut(2, 0, true)}},
    };
}

std::string RowName(InstrumentKind kind, bool serial, const char* fault)
{
    return std::string(KindName(kind)) + (serial ? "_Serial_" : "_Socket_") + fault;
}

std::vector<Scenario> AllScenarios()
{
    std::vector<Scenario> scenarios;
    for (const FaultRow& row : FaultRows())
        for (InstrumentKind kind : kInstrumentKinds)
            for (bool serial : {false, true}) {
                Scenario scenario;
                scenario.name = RowName(kind, serial, row.name);
                scenario.kind = kind;
                scenario.serial = serial;
                scenario.timeoutMs = kTimeoutMs;
                scenario.faults = row.faults;
                scenario.first = row.first;
                scenario.pattern = row.pattern;
                scenario.readBufferSize = row.readBufferSize;
                scenario.cutWriteCall = row.cutWriteCall;
                scenario.cutWriteAt = row.cutWriteAt;
                scenarios.push_back(std::move(scenario));
            }
    return scenarios;
}

std::vector<Scenario> Scenarios(bool failingToday)
{
    std::vector<Scenario> chosen;
    for (Scenario& scenario : AllScenarios())
        if (RealignFailingToday(scenario.name) == failingToday) chosen.push_back(std::move(scenario));
    return chosen;
}

}  // namespace

namespace tdcmodel {
// A failing row names itself, not its bytes.
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }
}  // namespace tdcmodel

namespace {

void ExpectHolds(const Figures& figures)
{
    EXPECT_EQ(figures.openFailed, 0) << figures.firstProblem;
    EXPECT_EQ(figures.wrong, 0) << figures.firstProblem;
    EXPECT_EQ(figures.boundsBroken, 0) << figures.firstProblem;
    EXPECT_EQ(figures.notBack, 0) << figures.firstProblem;
    EXPECT_EQ(figures.stateDiffers, 0) << figures.firstProblem;
    EXPECT_EQ(figures.probeStorms, 0) << figures.firstProblem;
    EXPECT_EQ(figures.unsentCommands, 0) << figures.firstProblem;
    EXPECT_EQ(figures.endlessWaits, 0) << figures.firstProblem;
}

class RealignModel : public ::testing::TestWithParam<Scenario> {};

TEST_P(RealignModel, NoWrongAnswerBoundedBackAndAsFresh)
{
    const Figures figures = RunScenario(GetParam());
    RecordProperty("figures", figures.Line());
    ExpectHolds(figures);
    EXPECT_EQ(figures.unfinished, 0) << "the run ended before it showed the session back";
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rows, RealignModel, ::testing::ValuesIn(Scenarios(false)), ScenarioName);
INSTANTIATE_TEST_SUITE_P(DISABLED_FailingToday, RealignModel, ::testing::ValuesIn(Scenarios(true)), ScenarioName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealignModel);

// The input's bytes in hex, for `xxd -r -p` to make a file of.
std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

// Figures of drawn scenarios, every kind in turn, from one seed. The choices of the first
// scenario with a problem go to *pFirstInput as the fuzz target's input that draws it.
Figures DrawnFigures(int runs, std::optional<InstrumentKind> only, std::string* pFirstScenario,
                     std::string* pFirstInput)
{
    std::mt19937 random(20261215);
    std::string input;
    const Choose choose = [&](unsigned count) {
        const unsigned choice = static_cast<unsigned>(random() % count);
        input += static_cast<char>(choice);
        return choice;
    };
    Figures total;
    for (int i = 0; i < runs; ++i) {
        const InstrumentKind kind =
            only.value_or(kInstrumentKinds[static_cast<size_t>(i) % std::size(kInstrumentKinds)]);
        input.assign(1, static_cast<char>(std::find(std::begin(kInstrumentKinds), std::end(kInstrumentKinds), kind) -
                                          std::begin(kInstrumentKinds)));
        const Scenario scenario = DrawScenario(kind, choose);
        const Figures figures = RunScenario(scenario);
        if (pFirstScenario->empty() && !figures.firstProblem.empty()) {
            *pFirstScenario = scenario.Summary();
            *pFirstInput = input;
        }
        total.Add(figures);
    }
    return total;
}

TEST(RealignDrawn, FiguresOfDrawnScenariosHold)
{
    if (RealignFailingToday("Drawn")) GTEST_SKIP() << "the realignment fails drawn scenarios today";
    std::string firstScenario, firstInput;
    const Figures figures = DrawnFigures(280, std::nullopt, &firstScenario, &firstInput);
    RecordProperty("figures", figures.Line());
    ExpectHolds(figures);
    if (!FiguresHold(figures))
        ADD_FAILURE() << figures.Line() << "\n  scenario: " << firstScenario << "\n  input: " << Hex(firstInput);
}

// The figures of drawn scenarios per kind, for a note; a run of its own, not a check.
TEST(RealignFigures, PerKindWhenAsked)
{
    const char* text = std::getenv("TDC_REALIGN_FIGURES");
    const int runs = text ? std::atoi(text) : 0;
    if (runs <= 0) GTEST_SKIP() << "TDC_REALIGN_FIGURES=<runs> prints the figures";
    for (InstrumentKind kind : kInstrumentKinds) {
        std::string firstScenario, firstInput;
        const Figures total = DrawnFigures(runs, kind, &firstScenario, &firstInput);
        std::cout << KindName(kind) << ": " << total.Line() << "\n  first problem: " << total.firstProblem
                  << "\n  its scenario: " << firstScenario << "\n  its input: " << Hex(firstInput) << std::endl;
    }
}

// The session's state is bounded: a run of the same period of faults and calls, again and again,
// has every period alike.
TEST(RealignLongRun, EveryPeriodAlike)
{
    if (RealignFailingToday("LongRun")) GTEST_SKIP() << "the realignment fails the long run today";
    for (const auto& [kind, serial] : {std::pair{InstrumentKind::Echo, false}, std::pair{InstrumentKind::CrLf, true}}) {
        LongRun run(kind, serial);
        ASSERT_TRUE(run.Open()) << run.GetFigures().firstProblem;
        EXPECT_EQ(run.PeriodsUntil(1500), -1) << run.Difference();
        ExpectHolds(run.GetFigures());
    }
}

// The long run of TDC_REALIGN_LONG calls on every kind and line, with its figures; not a check
// of its own.
TEST(RealignLongRun, EveryKindWhenAsked)
{
    const char* text = std::getenv("TDC_REALIGN_LONG");
    const int calls = text ? std::atoi(text) : 0;
    if (calls <= 0) GTEST_SKIP() << "TDC_REALIGN_LONG=<calls> runs the long run";
    for (InstrumentKind kind : kInstrumentKinds)
        for (bool serial : {false, true}) {
            LongRun run(kind, serial);
            if (run.Open()) run.PeriodsUntil(calls);
            std::cout << KindName(kind) << (serial ? " serial" : " socket") << ": " << run.GetFigures().Line()
                      << ", period " << Ms(run.PeriodTime()) << "\n  first problem: " << run.GetFigures().firstProblem
                      << std::endl;
        }
}

// Every input that once made the fuzz target fail replays clean, in every build: the faults it
// found stay mended.
TEST(RealignRegressions, EveryInputThatOnceFailedNowHolds)
{
    const std::filesystem::path corpus = std::filesystem::path(TDC_SOURCE_DIR) / "fuzz/corpus/fuzz_realignment";
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("regression-", 0) != 0) continue;
        found = true;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Scenario scenario = ScenarioOfInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const Figures figures = RunScenario(scenario);
        EXPECT_TRUE(FiguresHold(figures)) << name << ": " << figures.Line() << "\n  " << figures.firstProblem
                                          << "\n  " << scenario.Summary();
    }
    if (!found) GTEST_SKIP() << "no regression inputs in " << corpus << " yet";
}

// TDC_REALIGN_INPUT=<file>: one input of the fuzz target replayed, its figures printed (with
// TDC_MODEL_TRACE=1, every transfer and verdict).
TEST(RealignRegressions, InputWhenAsked)
{
    const char* path = std::getenv("TDC_REALIGN_INPUT");
    if (path == nullptr) GTEST_SKIP() << "TDC_REALIGN_INPUT=<file> replays one input";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Scenario scenario = ScenarioOfInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const Figures figures = RunScenario(scenario);
    std::cout << scenario.Summary() << "\n" << figures.Line() << "\n  " << figures.firstProblem << std::endl;
}

}  // namespace
