#pragma once
// CTavrolenDCModule: the driver library's module. Its object map serves one creatable class, the
// root (with a kept class factory), and registers a second, the output channel, whose objects only
// the root creates. Registration runs the AppID script, each class's script and the type library.
#include "platform/atl/dllmodule.h"
#include "tavrolendcdriver/resources/registryscripts.h"
#include "tavrolendcdriver/tavrolendcids.h"

class CTavrolenDCModule : public CAtlDllModuleT<CTavrolenDCModule> {
public:
    DECLARE_LIBID(LIBID_TavrolenDCLib)
    DECLARE_REGISTRY_APPID_RESOURCEID(IDR_TAVROLENDCAPP, APPID_TavrolenDCLibApp)

    CTavrolenDCModule();
};
