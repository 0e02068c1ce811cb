// A raw socket's and a serial line's realignment checked through the real session against a model
// instrument in virtual time (tests/instrument/model), with an oracle that knows by stream position
// whose reply each byte is. Every row: one dialect of "*OPC?", one line, one fault on the first
// replies, then calls of every kind back to back. What each row holds:
// - no wrong answer: no call succeeds with another query's reply or a marker's answer (replies
//   sent unasked excuse what follows them until a call is right again; for an instrument that
//   never answers "*OPC?", a reply sent more than three time-outs after its query is counted
//   apart, as the oracle says);
// - never dead: once the instrument has sent everything it owed, a query has its own answer within
//   three queries, and the commands after it reach the instrument;
// - bounded: every session call ends within its time-out, or the session's time-out more after a
//   failure or a clear, or where bytes are left or still coming, in virtual time; at most three
//   markers a time-out;
// - direct I/O: direct queries, down to reads of one byte, are judged like the rest.
//
// Rows that the realignment still fails (realignfailingtoday.h says why) stand in a suite of their
// own, disabled; --gtest_also_run_disabled_tests runs them.
// TDC_REALIGN_FIGURES=<runs> prints, per dialect, the figures of that many drawn scenarios.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/dfw/session/realign/realignrandom.h"
#include "tests/dfw/session/realign/realignrun.h"
#include "tests/dfw/session/realignfailingtoday.h"

namespace {

using namespace tdcmodel;
using Kind = ReplyFault::Kind;

constexpr LONG kTimeoutMs = 100;

ReplyFault Fault(Kind kind, int lateMs = 0)
{
    ReplyFault fault;
    fault.kind = kind;
    fault.late = milliseconds(lateMs);
    return fault;
}

ReplyFault Cut(size_t at, int restLateMs, bool restNever = false)
{
    ReplyFault fault = Fault(Kind::Cut, restLateMs);
    fault.cutAt = at;
    fault.restNever = restNever;
    return fault;
}

ReplyFault LookAlike(std::vector<std::string> pieces, int gapMs = 0)
{
    ReplyFault fault = Fault(Kind::LookAlike, 3 * kTimeoutMs / 2);
    fault.pieces = std::move(pieces);
    fault.gap = milliseconds(gapMs);
    return fault;
}

// One fault of the table, for every dialect and line.
struct FaultRow {
    const char* name;
    std::vector<ReplyFault> faults;
    std::vector<OpcHold> holds = {};
    std::vector<CallSpec> first = {};
    std::vector<CallSpec> pattern = {};
    LONG readBufferSize = 0;
    int64_t cutFirstWriteAt = -1;
};

const CallSpec kQuery{CallKind::QueryString, 64, false};
const CallSpec kDirect{CallKind::DirectQuery, 64, false};

std::vector<FaultRow> FaultRows()
{
    const int late = 3 * kTimeoutMs / 2;
    return {
        {"prompt", {}},
        {"late_1_5_timeouts", {Fault(Kind::Late, late)}},
        {"late_4_timeouts", {Fault(Kind::Late, 4 * kTimeoutMs)}},
        {"late_20_timeouts", {Fault(Kind::Late, 20 * kTimeoutMs)}},
        {"late_200_timeouts", {Fault(Kind::Late, 200 * kTimeoutMs)}},
        {"cut_rest_late", {Cut(2, 3 * kTimeoutMs)}},
        {"cut_at_first_byte_rest_late", {Cut(0, late)}},
        {"cut_rest_never", {Cut(2, 0, true)}},
        {"garbled", {Fault(Kind::Garbled)}},
        {"streaming_until_next_command", {Fault(Kind::Streaming)}},
        {"extra_reply", {Fault(Kind::Extra)}},
        {"unasked_reply_half_a_timeout_later", {Fault(Kind::Unasked, kTimeoutMs / 2)}},
        {"refused_query", {Fault(Kind::Refused)}},
        {"late_lookalike_1_1_1", {LookAlike({"1;1;1"})}},
        {"late_lookalike_signed", {LookAlike({"+1;+1;+1"})}},
        {"late_lookalike_1_1_1_1", {LookAlike({"1;1;1;1"})}},
        {"late_two_lines_ending_in_lookalike", {LookAlike({"5\n1;1;1"})}},
        {"late_lookalike_in_three_pieces", {LookAlike({"1;", "1;", "1"}, 20)}},
        {"cut_rest_late_while_opc_held", {Cut(2, 3 * kTimeoutMs)}, {{milliseconds(8 * kTimeoutMs), false}}},
        {"late_then_opc_held_until_next_command", {Fault(Kind::Late, late)}, {{{}, true}}},
        {"clear_after_late_reply", {Fault(Kind::Late, late)}, {}, {kQuery, {CallKind::Clear, 64, false}}},
        {"reset_after_late_reply", {Fault(Kind::Late, late)}, {}, {kQuery, {CallKind::Reset, 64, false}}},
        {"reset_first", {}, {}, {{CallKind::Reset, 64, false}}},
        {"cut_write", {}, {}, {}, {}, 0, 2},
        {"small_read_buffer_after_late_reply", {Fault(Kind::Late, late)}, {}, {}, {}, 3},
        {"one_byte_direct_reads_after_late_reply",
         {Fault(Kind::Late, late)},
         {},
         {},
         {{CallKind::DirectQuery, 1, false}, {CallKind::DirectQuery, 2, false}}},
        // A direct query sent while a reply lies unread reads it, as VISA has it; the driver's
        // next query must have its own answer all the same.
        {"extra_reply_then_direct_queries", {Fault(Kind::Extra)}, {}, {}, {kDirect, kDirect, kQuery, kQuery}},
        {"late_reply_then_direct_queries", {Fault(Kind::Late, kTimeoutMs / 10)}, {}, {}, {kDirect, kQuery}},
        // A streaming reply read in part by a direct read of a count, then the driver's query.
        {"streaming_read_in_part_by_direct_query", {Fault(Kind::Streaming)}, {}, {kDirect}, {kQuery}},
        // Everything held for long behind the probe's marker: what comes at last comes at once.
        {"probe_held_200_timeouts", {}, {{milliseconds(200 * kTimeoutMs), false}}},
        {"probe_held_200_timeouts_then_until_next_command",
         {Fault(Kind::Streaming)},
         {{milliseconds(200 * kTimeoutMs), true}, {{}, true}}},
        // A marker into a cut line whose rest never comes, its answer held until the next message.
        {"cut_rest_never_opc_held_until_next_command", {Cut(3, 0, true)}, {{milliseconds(6), false}, {{}, true}}},
        {"clear_first_while_opc_held", {}, {{milliseconds(12 * kTimeoutMs), false}}, {{CallKind::Clear, 64, false}}},
        {"unasked_late_then_cut_rest_never", {Fault(Kind::Unasked, 8 * kTimeoutMs), Cut(4, 0, true)}},
        {"streaming_then_cut_rest_never", {Fault(Kind::Streaming), Cut(2, 0, true)}},
        {"late_two_lines_ending_in_lookalike_while_opc_held",
         {LookAlike({"5\n1;1;1"}, kTimeoutMs / 2)},
         {{milliseconds(4 * kTimeoutMs), false}}},
        // The probe cut short, a query refused, then a reset whose "*OPC?" a pending operation holds
        // past the wait: no marker went unanswered, so nothing shows that markers never are.
        {"cut_probe_refused_then_reset_held",
         {Fault(Kind::Refused)},
         {{milliseconds(4 * kTimeoutMs), false}},
         {{CallKind::OwnTimeout, 64, true}},
         {{CallKind::Write, 64, false}, {CallKind::Reset, 64, false}, {CallKind::OwnTimeout, 64, true}, kQuery},
         0,
         3},
        // A reset between queries: an instrument that never answers "*OPC?" owes nothing for it.
        {"resets_between_queries", {}, {}, {}, {{CallKind::Reset, 64, false}, kQuery}},
        // The probe cut short, then everything held 200 time-outs: the instrument may be one that
        // never answers markers, or one that holds; the probe asks before either is taken.
        {"cut_probe_then_reply_held_200_timeouts", {Fault(Kind::Late, 200 * kTimeoutMs)}, {}, {}, {}, 0, 3},
        // Markers held until the next message behind late replies, and a reply of two lines ending
        // in the newest marker's answer.
        {"lookalike_behind_markers_held_until_next_command",
         {Fault(Kind::Late, late), Fault(Kind::Refused), Fault(Kind::Late, 8 * kTimeoutMs), LookAlike({"5\n1;1;1"}, 25)},
         {{{}, true}, {{}, true}}},
        {"refused_reset_first_while_opc_held",
         {Fault(Kind::Refused)},
         {{milliseconds(4 * kTimeoutMs), false}, {milliseconds(8 * kTimeoutMs), false}},
         {{CallKind::Reset, 64, false}}},
    };
}

std::string RowName(Dialect dialect, bool serial, const char* fault)
{
    return std::string(DialectName(dialect)) + (serial ? "_Serial_" : "_Socket_") + fault;
}

std::vector<Scenario> AllScenarios()
{
    std::vector<Scenario> scenarios;
    for (const FaultRow& row : FaultRows())
        for (Dialect dialect : kDialects)
            for (bool serial : {false, true}) {
                Scenario scenario;
                scenario.name = RowName(dialect, serial, row.name);
                scenario.dialect = dialect;
                scenario.serial = serial;
                scenario.timeoutMs = kTimeoutMs;
                scenario.faults = row.faults;
                scenario.opcHolds = row.holds;
                scenario.first = row.first;
                scenario.pattern = row.pattern;
                scenario.readBufferSize = row.readBufferSize;
                scenario.cutFirstWriteAt = row.cutFirstWriteAt;
                scenarios.push_back(std::move(scenario));
            }
    return scenarios;
}

std::vector<Scenario> Scenarios(bool failingToday)
{
    std::vector<Scenario> chosen;
    for (Scenario& scenario : AllScenarios())
        if ((RealignRowsFailingToday().count(scenario.name) > 0) == failingToday) chosen.push_back(std::move(scenario));
    return chosen;
}

}  // namespace

namespace tdcmodel {
// A failing row names itself, not its bytes.
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }
}  // namespace tdcmodel

namespace {

class RealignModel : public ::testing::TestWithParam<Scenario> {};

TEST_P(RealignModel, NoWrongAnswerNeverDeadAndBounded)
{
    const Figures figures = RunScenario(GetParam());
    RecordProperty("figures", figures.Line());
    EXPECT_EQ(figures.wrong, 0) << figures.firstProblem;
    EXPECT_EQ(figures.notBack, 0) << figures.firstProblem;
    EXPECT_LE(figures.worstCallsUntilBack, kMostCallsUntilBack) << figures.firstProblem;
    EXPECT_EQ(figures.boundBroken, 0) << figures.firstProblem;
    EXPECT_LE(figures.worstMarkersPerTimeout, kMostMarkersPerTimeout) << figures.firstProblem;
    EXPECT_EQ(figures.unsentCommands, 0) << figures.firstProblem;
    EXPECT_EQ(figures.endlessWaits, 0) << figures.firstProblem;
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rows, RealignModel, ::testing::ValuesIn(Scenarios(false)), ScenarioName);
INSTANTIATE_TEST_SUITE_P(DISABLED_FailingToday, RealignModel, ::testing::ValuesIn(Scenarios(true)), ScenarioName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealignModel);

// The figures of drawn scenarios per dialect, for a note; a run of its own, not a check.
TEST(RealignFigures, PerDialectWhenAsked)
{
    const char* text = std::getenv("TDC_REALIGN_FIGURES");
    const int runs = text ? std::atoi(text) : 0;
    if (runs <= 0) GTEST_SKIP() << "TDC_REALIGN_FIGURES=<runs> prints the figures";
    for (Dialect dialect : kDialects) {
        std::mt19937 random(20261215);
        const Choose choose = [&](unsigned count) { return static_cast<unsigned>(random() % count); };
        Figures total;
        std::string firstScenario;
        for (int i = 0; i < runs; ++i) {
            const Scenario scenario = DrawScenario(dialect, choose);
            const Figures figures = RunScenario(scenario);
            if (firstScenario.empty() && !figures.firstProblem.empty()) firstScenario = scenario.Summary();
            total.Add(figures);
        }
        std::cout << DialectName(dialect) << ": " << total.Line() << "\n  first problem: " << total.firstProblem
                  << "\n  its scenario: " << firstScenario << std::endl;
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
    EXPECT_TRUE(found) << "no regression inputs in " << corpus;
}

}  // namespace
