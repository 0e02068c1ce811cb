// The realignment of a raw socket or serial line through the real session, against the model
// instrument in virtual time and its oracle (tests/instrument/model, tests/dfw/session/realign):
// the input draws the dialect of "*OPC?", the line, the faults of the first replies (late up to 200
// time-outs, cut with the rest late or never, garbled, streaming, extra, unasked, refused, exact
// look-alikes of a marker's answer whole or in pieces), "*OPC?" held, a cut write, the read buffer,
// and the calls made back to back (queries of every form, writes, clears, resets, direct queries
// with read rooms from one byte). It aborts on a wrong answer, a session that never comes back
// within three queries once the instrument has sent what it owed, a call past its bound, more than
// three markers within a time-out, or a command that never reached the instrument. For an
// instrument that never answers "*OPC?", a reply sent past the session's wait and taken for a later
// query's is counted apart, not a fault (see the oracle, tests/dfw/session/realign/realignclient.h).
//
// TDC_FUZZ_DIALECT=<name> (Joined, Signed, LinePerQuery, FirstOnly, Never, Echo, CrLf) fixes the
// dialect, so that each gets CPU time of its own. The input's first byte still stands where the
// dialect's choice is, unused, so that the rest of an input draws the same scenario either way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "tests/dfw/session/realign/realignrandom.h"
#include "tests/dfw/session/realign/realignrun.h"

namespace {

// The dialect that TDC_FUZZ_DIALECT names; none when it is not set.
std::optional<tdcmodel::Dialect> g_fixedDialect;

}  // namespace

// A name that is no dialect ends the run before it starts rather than fuzz something else.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    const char* name = std::getenv("TDC_FUZZ_DIALECT");
    if (name == nullptr || *name == '\0') return 0;
    for (tdcmodel::Dialect dialect : tdcmodel::kDialects)
        if (std::strcmp(name, tdcmodel::DialectName(dialect)) == 0) {
            g_fixedDialect = dialect;
            return 0;
        }
    std::fprintf(stderr, "TDC_FUZZ_DIALECT=%s is none of:", name);
    for (tdcmodel::Dialect dialect : tdcmodel::kDialects) std::fprintf(stderr, " %s", tdcmodel::DialectName(dialect));
    std::fprintf(stderr, "\n");
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const tdcmodel::Scenario scenario = tdcmodel::ScenarioOfInput(data, size, g_fixedDialect);
    const tdcmodel::Figures figures = tdcmodel::RunScenario(scenario);
    if (!tdcmodel::FiguresHold(figures)) {
        std::fprintf(stderr, "realignment: %s\n  %s\n  scenario: %s\n", figures.Line().c_str(),
                     figures.firstProblem.c_str(), scenario.Summary().c_str());
        std::abort();
    }
    return 0;
}
