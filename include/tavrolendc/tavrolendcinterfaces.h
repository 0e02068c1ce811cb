#pragma once
// The driver's own interfaces: each declared once here with its interface identifier, so that an
// interface may name another before that one's header is read; the members stand in one header per
// interface, in type-library order.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "tavrolendc/tavrolendcenums.h"
#include "tavrolendc/tavrolendcids.h"

#define TAVROLENDC_DECLARE_Interface(name, text) \
    struct name;                                 \
    TDC_DECLARE_IID(name, text);
#define TAVROLENDC_DECLARE_Class(name, text)
#define TAVROLENDC_DECLARE_TypeLibrary(name, text)
#define TAVROLENDC_DECLARE_Application(name, text)
#define TAVROLENDC_DECLARE(kind, name, text) TAVROLENDC_DECLARE_##kind(name, text)
TAVROLENDC_ID_TABLE(TAVROLENDC_DECLARE)
#undef TAVROLENDC_DECLARE
#undef TAVROLENDC_DECLARE_Interface
#undef TAVROLENDC_DECLARE_Class
#undef TAVROLENDC_DECLARE_TypeLibrary
#undef TAVROLENDC_DECLARE_Application
