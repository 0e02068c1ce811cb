/*
 * Decides from the node's model which gated members it serves.
 */
#include "tavrolendcdriver/rows/modelgates.h"

#include "dfw/core/dfwnode.h"

namespace {

bool AllowsMultiOutput(CNode& node)
{
    if (node.IsModel("BKV")) return false;
    // Settled before the family loop, so no family listed there can refuse these two.
    if (node.IsModel("BKF") || node.IsModel("BKW")) return true;
    for (const char* family : {"PKR1", "PKR2", "PKR3", "TVN1", "TVN2", "RW", "BKV"})
        if (node.IsModelInFamily(family)) return false;
    return true;
}

// Not the inverse of the gate above: a model in no listed family passes both.
bool AllowsAllButMultiOutput(CNode& node) { return !node.IsModel("BKF") && !node.IsModel("BKW"); }

}  // namespace

const ModelGate kMultiOutputGate{"multi-output", &AllowsMultiOutput};
const ModelGate kMultiOutputExclusionGate{"multi-output exclusion", &AllowsAllButMultiOutput};
