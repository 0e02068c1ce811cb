#pragma once
// A test-only class and function that the driver module carries in test builds, so that a program
// that loads the module with dlopen can check that both share one platform runtime.
#include "platform/com/unknown.h"

// Fails with the driver's "not initialized" report, which sets the calling thread's error object.
struct IModuleProbe : IUnknown {
    virtual HRESULT FailNotInitialized() = 0;

protected:
    ~IModuleProbe() = default;
};
TDC_DECLARE_IID(IModuleProbe, "{3E0B5C71-2A94-4D6F-9C18-7F4A0D2B6E93}");

// Entered in the process class table when the module loads.
inline const CLSID CLSID_ModuleProbe = GuidFromString("{3E0B5C72-2A94-4D6F-9C18-7F4A0D2B6E93}");

// Exported by the module under this name: the same report, made outside any object.
using ModuleProbeReportFunc = HRESULT (*)();
inline constexpr const char kModuleProbeReportSymbol[] = "tdc_moduleprobe_ReportNotInitialized";
