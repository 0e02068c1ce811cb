#pragma once
// What a header declares between these marks is the runtime's inside: hidden in the installed
// runtime (libtdcplatform.so), whose exports are only the API its installed headers declare
// (tdcplatformapi.h). The copy of the runtime that tests, benchmarks, fuzz targets and the
// simulated instrument link is built with TDC_PLATFORM_INSIDE_VISIBLE and exports the inside too,
// so that they reach it; the definition travels with that copy to every program that links it.
#ifdef TDC_PLATFORM_INSIDE_VISIBLE
#define TDC_PLATFORM_INSIDE_BEGIN _Pragma("GCC visibility push(default)")
#define TDC_PLATFORM_INSIDE_END _Pragma("GCC visibility pop")
#else
#define TDC_PLATFORM_INSIDE_BEGIN
#define TDC_PLATFORM_INSIDE_END
#endif
