#pragma once
// The IVI-C scalar types, defined once for the installed C header and the C++ side alike. In the
// source tree they lie in include/tavrolendc; an installed tree has them at the root of the C++
// headers (<prefix>/include/tavrolendc), beside platform/.
#if __has_include("tavrolendc/vitypes.h")
#include "tavrolendc/vitypes.h"
#else
#include "vitypes.h"
#endif
