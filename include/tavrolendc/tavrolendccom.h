#pragma once
// Every COM interface a client of the driver uses: the IVI inherent and IviDCPwr interfaces and the
// driver's own.
#include "platform/ivi/ividcpwr.h"
#include "platform/ivi/ividriver.h"
#include "tavrolendc/itavrolendc.h"
#include "tavrolendc/itavrolendcchannel.h"
#include "tavrolendc/itavrolendcchannelmeasure.h"
#include "tavrolendc/itavrolendcchanneloutput.h"
#include "tavrolendc/itavrolendcchannels.h"
#include "tavrolendc/itavrolendcchannelstatus.h"
#include "tavrolendc/itavrolendcchannelsystem.h"
#include "tavrolendc/itavrolendcchanneltrigger.h"
#include "tavrolendc/itavrolendcsystem.h"
#include "tavrolendc/itavrolendcsystemnet.h"
#include "tavrolendc/itavrolendctrigger.h"
