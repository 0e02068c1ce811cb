#pragma once
// The model gates of the member rows: which models a gated member serves. A refused call is
// message 47 naming the member.
#include "dfw/core/dfwmemberrow.h"

// Members of the multi-output models: refused on "BKV" and on the single-output families, allowed
// on "BKF", "BKW" and any model no family lists.
extern const ModelGate kMultiOutputGate;
// Members that the multi-output models lack: refused on "BKF" and "BKW".
extern const ModelGate kMultiOutputExclusionGate;
