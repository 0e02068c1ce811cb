#pragma once
// The driver's fixed description in the framework's settings record: names, revision, supported
// models, default simulation model, specification versions and the coercion-record limit. The
// operation time-outs are set apart, by the root's own final construction.
#include "dfw/core/dfwdriver.h"

void FillTavrolenDCSettings(CDriverSettings& settings);
