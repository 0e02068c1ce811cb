#pragma once
// Debug assertions: name the broken condition, report it through a replaceable hook, never abort
// and never change what the asserting code returns.
#include <functional>
#include <string_view>
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

using DebugAssertHook = std::function<void(std::string_view condition, std::string_view file, int line)>;

// Installs a hook and returns the previous one. The default hook writes to stderr in debug builds.
DebugAssertHook SetDebugAssertHook(DebugAssertHook hook);
void ReportDebugAssert(std::string_view condition, std::string_view file, int line);

#define TDC_ASSERT(cond)                                                  \
    do {                                                                  \
        if (!(cond)) ReportDebugAssert(#cond, __FILE__, __LINE__);        \
    } while (0)
// An assertion whose text names the fault directly ("Not supported.").
#define TDC_ASSERT_MSG(cond, text)                                        \
    do {                                                                  \
        if (!(cond)) ReportDebugAssert(text, __FILE__, __LINE__);         \
    } while (0)

TDC_PLATFORM_API_END
