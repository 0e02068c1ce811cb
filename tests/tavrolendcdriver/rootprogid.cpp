#include "tests/tavrolendcdriver/rootprogid.h"

#include "platform/com/classtable.h"
#include "tavrolendcdriver/tavrolendcids.h"

namespace {

// A class object that is never asked for anything: the entry only carries the ProgIDs.
struct NameOnlyClassObject : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
        return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

}  // namespace

void RegisterRootProgId()
{
    static NameOnlyClassObject object;
    static const ClassRegistration registration(
        ClassEntry{CLSID_TavrolenDC, u"TavrolenDC.TavrolenDC.1", u"TavrolenDC.TavrolenDC", {}}, &object);
    (void)registration;
}
