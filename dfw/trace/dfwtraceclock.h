#pragma once
// The clock and process facts a trace records, all taken from the platform's injectable clock
// so that tests can fix them.
#include <cstdint>

#include "dfw/trace/dfwtracefile.h"
#include "platform/com/types.h"

// Local calendar time, with the milliseconds in *milliseconds when given.
TraceFileTime TraceLocalTime(int* milliseconds = nullptr);
// Whole seconds on a monotonic clock (the save interval must not jump with the wall clock).
int64_t TraceMonotonicSeconds();
uint64_t TracePerformanceCounter();
// Counts per second, read once per process.
uint64_t TracePerformanceFrequency();
DWORD TraceThreadId();
DWORD TraceProcessId();
