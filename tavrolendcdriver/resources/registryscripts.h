#pragma once
// The module's registry scripts (resources of type "REGISTRY"): 101 the AppID, 102 the root
// coclass, 103 the output-channel coclass. Their texts are the .rgs files beside this one.
#include <span>

#include "platform/atl/dllmodule.h"

constexpr UINT IDR_TAVROLENDCAPP = 101;
constexpr UINT IDR_TAVROLENDC = 102;
constexpr UINT IDR_TAVROLENDCOUTPUTCHANNEL = 103;

std::span<const ModuleResource> GetTavrolenDCRegistryScripts();
