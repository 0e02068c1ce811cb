/*
 * Passes failed assertions to one process-wide hook, which a mutex guards while it is swapped or
 * copied. An empty hook silences reports.
 */
#include "platform/win32/debugassert.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_hookMutex;

DebugAssertHook& Hook()
{
    static DebugAssertHook hook = [](std::string_view condition, std::string_view file, int line) {
#ifndef NDEBUG
        // A string_view need not end in a null, hence the explicit lengths.
        std::fprintf(stderr, "assertion failed: %.*s (%.*s:%d)\n", static_cast<int>(condition.size()),
                     condition.data(), static_cast<int>(file.size()), file.data(), line);
#else
        (void)condition;
        (void)file;
        (void)line;
#endif
    };
    return hook;
}

}  // namespace

DebugAssertHook SetDebugAssertHook(DebugAssertHook hook)
{
    std::lock_guard lock(g_hookMutex);
    DebugAssertHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

void ReportDebugAssert(std::string_view condition, std::string_view file, int line)
{
    DebugAssertHook hook;
    {
        // Only the copy is made under the lock, so a hook may itself assert or install another
        // without deadlock.
        std::lock_guard lock(g_hookMutex);
        hook = Hook();
    }
    if (hook) hook(condition, file, line);
}
