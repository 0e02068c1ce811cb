/*
 * Ties the driver's two COM classes to the module object through an object map, which gives each
 * its versioned and version-independent ProgID. Only the root's entry names a class factory
 * creator.
 */
#include "tavrolendcdriver/server/tavrolendcmodule.h"

#include "platform/atl/classfactory.h"
#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/root/tavrolendc.h"

namespace {

// Registration and unregistration walk the map in this order.
const ObjectMapEntry kObjectMap[] = {
    ObjectEntryNonCreatable<TavrolenDCOutputChannel>(u"TavrolenDC.TavrolenDCOutputChannel.1",
                                                     u"TavrolenDC.TavrolenDCOutputChannel"),
    ObjectEntry<TavrolenDC>(u"TavrolenDC.TavrolenDC.1", u"TavrolenDC.TavrolenDC", &CComClassFactory::CreateClassObject),
};

}  // namespace

// The base class gets the map together with the registry scripts.
CTavrolenDCModule::CTavrolenDCModule() : CAtlDllModuleT(kObjectMap, GetTavrolenDCRegistryScripts()) {}
