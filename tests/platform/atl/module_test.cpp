#include <gtest/gtest.h>

#include "platform/atl/comobject.h"
#include "platform/atl/comptr.h"
#include "tests/platform/atl/testinterfaces.h"

namespace {

const CLSID kServedClsid = GuidFromString("{2F6E4D3C-7081-492A-B3C4-D5E6F708192A}");
const CLSID kInternalClsid = GuidFromString("{3A7F5E4D-8192-4A3B-C4D5-E6F708192A3B}");

class Served : public CComObjectRootEx<CComMultiThreadModel>, public CComCoClass<Served, &kServedClsid>, public IBar {
public:
    BEGIN_COM_MAP(Served)
    COM_INTERFACE_ENTRY(IBar)
    END_COM_MAP()
    LONG Bar() override { return 40; }
};
class Internal : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<Internal, &kInternalClsid>,
                 public IBar {
public:
    BEGIN_COM_MAP(Internal)
    COM_INTERFACE_ENTRY(IBar)
    END_COM_MAP()
    LONG Bar() override { return 50; }
};

// A stand-in class object: IFoo::Foo creates one object through the creator it was made with.
class FakeClassObject : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
public:
    BEGIN_COM_MAP(FakeClassObject)
    COM_INTERFACE_ENTRY(IFoo)
    END_COM_MAP()
    LONG Foo() override
    {
        CComPtr<IBar> bar;
        if (FAILED(m_create(nullptr, IID_OF(IBar), reinterpret_cast<void**>(&bar)))) return -1;
        return bar->Bar();
    }

    static HRESULT Create(CreatorFunc create, REFIID riid, void** ppv)
    {
        CComObjectCached<FakeClassObject>* object;
        HRESULT hr = CComObjectCached<FakeClassObject>::CreateInstance(&object);
        if (FAILED(hr)) return hr;
        object->m_create = create;
        hr = object->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete object;
        return hr;
    }

    CreatorFunc m_create = nullptr;
};

const ObjectMapEntry kObjectMap[] = {
    ObjectEntryNonCreatable<Internal>(u"Test.Internal.1", u"Test.Internal"),
    ObjectEntry<Served>(u"Test.Served.1", u"Test.Served", &FakeClassObject::Create),
};

TEST(AtlModule, ObjectMapAndClassObjects)
{
    const LONG base = CAtlModule::GetLockCount();
    ASSERT_EQ(base, 0) << "an earlier test leaked an object";
    {
        CAtlModule module(kObjectMap);
        ASSERT_EQ(module.GetObjectMap().size(), 2u);
        const ObjectMapEntry* internal = module.FindObject(kInternalClsid);
        ASSERT_NE(internal, nullptr);
        EXPECT_EQ(std::u16string_view(internal->progId), u"Test.Internal.1");
        EXPECT_EQ(internal->createInstance, nullptr);
        EXPECT_EQ(module.FindObject(GUID_NULL), nullptr);

        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(module.GetClassObject(kInternalClsid, IID_OF(IFoo), &out), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(module.GetClassObject(GUID_NULL, IID_OF(IFoo), &out), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(module.GetClassObject(kServedClsid, IID_OF(IFoo), nullptr), E_POINTER);

        CComPtr<IFoo> first, second;
        ASSERT_EQ(module.GetClassObject(kServedClsid, IID_OF(IFoo), reinterpret_cast<void**>(&first)), S_OK);
        ASSERT_EQ(module.GetClassObject(kServedClsid, IID_OF(IFoo), reinterpret_cast<void**>(&second)), S_OK);
        EXPECT_EQ(first.p, second.p);  // one kept instance
        EXPECT_EQ(first->Foo(), 40);
        EXPECT_EQ(module.GetClassObject(kServedClsid, IID_OF(IBar), &out), E_NOINTERFACE);

        // A client's reference to the class object keeps the server loaded; the module's own does not.
        EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_FALSE);
        first.Release();
        second.Release();
        EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_OK);
        EXPECT_EQ(CAtlModule::Lock(), base + 1);  // a server lock
        EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_FALSE);
        EXPECT_EQ(CAtlModule::Unlock(), base);
    }
    // Leak checking covers the kept class object released by the module's end.
    EXPECT_EQ(CAtlModule::GetLockCount(), base);
}

}  // namespace
