/*
 * Embeds three registry scripts in the module as character arrays and pairs each with its resource
 * type and number, so a caller receives them all as one span over static storage.
 */
#include "tavrolendcdriver/resources/registryscripts.h"

namespace {

// The included file becomes this array's initializer, so its content has to be valid C++ there,
// such as string literals.
constexpr char kAppScript[] =
#include "tavrolendcdriver/resources/tavrolendcapp.rgs"
    ;
constexpr char kRootScript[] =
#include "tavrolendcdriver/resources/tavrolendc.rgs"
    ;
constexpr char kChannelScript[] =
#include "tavrolendcdriver/resources/tavrolendcoutputchannel.rgs"
    ;

constexpr ModuleResource kScripts[] = {
    {"REGISTRY", IDR_TAVROLENDCAPP, kAppScript},
    {"REGISTRY", IDR_TAVROLENDC, kRootScript},
    {"REGISTRY", IDR_TAVROLENDCOUTPUTCHANNEL, kChannelScript},
};

}  // namespace

std::span<const ModuleResource> GetTavrolenDCRegistryScripts() { return kScripts; }
