// The realignment of a raw socket or serial line through the real session, against the model
// instrument in virtual time and its oracle (tests/instrument/model, tests/dfw/session/realign):
// the input draws the dialect of "*OPC?", the line, the faults of the first replies (late up to 200
// time-outs, cut with the rest late or never, garbled, streaming, extra, unasked, refused, exact
// look-alikes of a marker's answer whole or in pieces), "*OPC?" held, a cut write, the read buffer,
// and the calls made back to back (queries of every form, writes, clears, resets, direct queries
// with read rooms from one byte). It aborts on a wrong answer, a session that never comes back
// within three queries once the instrument has sent what it owed, a call past its bound, more than
// three markers within a time-out, or a command that never reached the instrument.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tests/dfw/session/realign/realignrandom.h"
#include "tests/dfw/session/realign/realignrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t pos = 0;
    // Once the input runs out every choice is the plain one.
    const tdcmodel::Choose choose = [&](unsigned count) -> unsigned {
        return pos < size ? data[pos++] % count : 0;
    };
    const tdcmodel::Dialect dialect = tdcmodel::kDialects[choose(std::size(tdcmodel::kDialects))];
    const tdcmodel::Scenario scenario = tdcmodel::DrawScenario(dialect, choose);
    const tdcmodel::Figures figures = tdcmodel::RunScenario(scenario);
    const bool bad = figures.wrong > 0 || figures.notBack > 0 ||
                     figures.worstCallsUntilBack > tdcmodel::kMostCallsUntilBack || figures.boundBroken > 0 ||
                     figures.worstMarkersPerTimeout > tdcmodel::kMostMarkersPerTimeout ||
                     figures.unsentCommands > 0 || figures.endlessWaits > 0;
    if (bad) {
        std::fprintf(stderr, "realignment: %s\n  %s\n", figures.Line().c_str(), figures.firstProblem.c_str());
        std::abort();
    }
    return 0;
}
