#pragma once
// The IVI-C scalar types, defined once for the installed C header and the C++ side alike.
#include "tavrolendc/vitypes.h"
