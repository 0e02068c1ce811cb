// The realignment of a raw socket or serial line through the real session, against the model
// instrument in virtual time and its oracle (tests/instrument/model, tests/dfw/session/realign):
// the input draws the instrument's kind (how it answers "*OPC?", echoes, CR LF), the line, the
// faults (messages lost on the way in, replies lost, late, cut, garbled, streaming, output held,
// lines sent unasked, look-alikes of the identity), a cut write, the read buffer, and the calls
// made back to back (queries of every form, "*IDN?", writes, clears, resets, direct queries with
// read rooms from one byte). It aborts when the figures break a rule (realignrun.h): a success that
// is another message's answer, a call past its bound, a session not back within two calls once
// the instrument behaves, a session that afterwards does not behave as a fresh one, more than one
// probe in a session call, a write reported sent that never went.
//
// TDC_FUZZ_KIND=<name> (Joined, Signed, LinePerQuery, FirstOnly, Never, Echo, CrLf) fixes the kind,
// so that each gets CPU time of its own. The input's first byte still stands where the kind's
// choice is, unused, so that the rest of an input draws the same scenario either way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tests/dfw/session/realign/realignrandom.h"
#include "tests/dfw/session/realign/realignrun.h"

namespace {

// The kind that TDC_FUZZ_KIND names; none when it is not set.
std::optional<tdcmodel::InstrumentKind> g_fixedKind;

}  // namespace

// A name that is no kind ends the run before it starts rather than fuzz something else.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    const char* name = std::getenv("TDC_FUZZ_KIND");
    if (name == nullptr || *name == '\0') return 0;
    for (tdcmodel::InstrumentKind kind : tdcmodel::kInstrumentKinds)
        if (std::strcmp(name, tdcmodel::KindName(kind)) == 0) {
            g_fixedKind = kind;
            return 0;
        }
    std::fprintf(stderr, "TDC_FUZZ_KIND=%s is none of:", name);
    for (tdcmodel::InstrumentKind kind : tdcmodel::kInstrumentKinds)
        std::fprintf(stderr, " %s", tdcmodel::KindName(kind));
    std::fprintf(stderr, "\n");
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const tdcmodel::Scenario scenario = tdcmodel::ScenarioOfInput(data, size, g_fixedKind);
    const tdcmodel::Figures figures = tdcmodel::RunScenario(scenario);
    if (!tdcmodel::FiguresHold(figures)) {
        std::fprintf(stderr, "realignment: %s\n  %s\n  scenario: %s\n", figures.Line().c_str(),
                     figures.firstProblem.c_str(), scenario.Summary().c_str());
        std::abort();
    }
    return 0;
}
