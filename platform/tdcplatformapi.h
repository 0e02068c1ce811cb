#pragma once
// The platform runtime is one shared library per process (libtdcplatform.so), as the system
// libraries it stands in for are: one thread error slot, one class table, one Global Interface
// Table and one registry cache for the driver and its clients alike. It is built with hidden
// symbols; what a header declares between these marks is the runtime's API and is exported.
// The marks apply in every module that includes the header, so that a module built with hidden
// symbols still binds to the runtime's copy instead of expecting one of its own.
#define TDC_PLATFORM_API_BEGIN _Pragma("GCC visibility push(default)")
#define TDC_PLATFORM_API_END _Pragma("GCC visibility pop")
