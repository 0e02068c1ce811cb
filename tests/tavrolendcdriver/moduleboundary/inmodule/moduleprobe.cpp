// Built into the driver module in test builds only (see moduleprobe.h).
#include "tests/tavrolendcdriver/moduleboundary/moduleprobe.h"

#include "platform/com/classtable.h"
#include "platform/com/classtable_objects.h"
#include "tavrolendcdriver/errorreporter.h"

namespace {

HRESULT ReportNotInitialized()
{
    CTavrolenDCErrorReporter reporter(nullptr);
    return reporter.ReportNotInitialized("");
}

class ModuleProbe final : public tdc::com::RefCountedObject<IModuleProbe> {
public:
    HRESULT FailNotInitialized() override { return ReportNotInitialized(); }
};

class ModuleProbeFactory final : public tdc::com::ProcessObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* probe = new (std::nothrow) ModuleProbe;
        if (probe == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = probe->QueryInterface(riid, ppv);
        probe->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

ModuleProbeFactory g_factory;
// Revoked when the module is unloaded, so the table never holds a class object of unmapped code.
const ClassRegistration g_registration({CLSID_ModuleProbe, u"TavrolenDC.ModuleProbe", u"", {}}, &g_factory);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT tdc_moduleprobe_ReportNotInitialized()
{
    return ReportNotInitialized();
}
