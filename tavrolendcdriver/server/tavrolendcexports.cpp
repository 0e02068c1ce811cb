// The library's module object, built when the library is loaded and gone when it is unloaded, and
// the COM entry points that hand their calls to it (declared for clients in the installed header).
#include "tavrolendc/tavrolendcexports.h"
#include "tavrolendcdriver/server/tavrolendcmodule.h"

namespace {
CTavrolenDCModule g_module;
}

TDC_DEFINE_DLL_ENTRY_POINTS(g_module)
