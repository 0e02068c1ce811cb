// The test server as a library of its own, for the registration tool to load.
#include "tests/platform/atl/gadgetserver.h"

namespace {
gadget::CGadgetModule g_module;
}

TDC_DEFINE_DLL_ENTRY_POINTS(g_module)
