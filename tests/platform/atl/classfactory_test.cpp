/*
 * Tests class factories obtained from a module's object map: creating objects, refusing
 * aggregation, counting server locks and serving a registered class by its ProgID. The fixture
 * owns a module over a two-row map, and Factory() fetches a class's factory from it. Lock counts
 * are compared with absolute values here, so each test must start at zero and leave nothing behind
 * once the module is terminated.
 */
#include <gtest/gtest.h>

#include "platform/atl/classfactory.h"
#include "platform/atl/comptr.h"
#include "tests/platform/atl/testinterfaces.h"

namespace {

const CLSID kWidgetClsid = GuidFromString("{4B8A6F5E-92A3-4B4C-D5E6-F708192A3B4C}");
const CLSID kLoneClsid = GuidFromString("{5C9B7A6F-A3B4-4C5D-E6F7-08192A3B4C5D}");

using Widget = BarClass<60, &kWidgetClsid>;
class Lone : public BarClass<70, &kLoneClsid> {
    DECLARE_NOT_AGGREGATABLE(Lone)
};

// RegisteredInTheClassTable takes row 0 and expects Widget there, so the order of the rows
// matters.
const ObjectMapEntry kObjectMap[] = {
    ObjectEntry<Widget>(u"Test.Widget.1", u"Test.Widget", &CComClassFactory::CreateClassObject),
    ObjectEntry<Lone>(u"Test.Lone.1", u"Test.Lone", &CComClassFactory::CreateClassObject),
};

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CAtlModule::GetLockCount(), 0) << "an earlier test leaked an object"; }
    void TearDown() override
    {
        // Term comes before the count is read, so a lock counts as a leak only if it outlasts the
        // module's termination.
        m_module.Term();
        EXPECT_EQ(CAtlModule::GetLockCount(), 0) << "an object leaked";
    }
    // A failed look-up is reported but does not stop the test; the caller then gets a null
    // pointer.
    CComPtr<IClassFactory> Factory(REFCLSID clsid)
    {
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(m_module.GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        return factory;
    }

    CAtlModule m_module{kObjectMap};
};

TEST_F(ClassFactoryTest, CreatesThroughTheEntryCreator)
{
    CComPtr<IClassFactory> factory = Factory(kWidgetClsid);
    ASSERT_NE(factory, nullptr);
    CComPtr<IBar> bar;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_OF(IBar), reinterpret_cast<void**>(&bar)), S_OK);
    EXPECT_EQ(bar->Bar(), 60);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_OF(IBar), nullptr), E_POINTER);

    // Aggregation: only IUnknown may be asked for, and only of a class that allows it.
    void* out = reinterpret_cast<void*>(0x1);
    // bar merely serves as some outer unknown. The refusal comes from the interface asked for,
    // which is not IUnknown.
    EXPECT_EQ(factory->CreateInstance(bar, IID_OF(IBar), &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    CComPtr<IClassFactory> lone = Factory(kLoneClsid);
    // Here the interface is the right one, so it is the class, declared not aggregatable, that
    // refuses.
    EXPECT_EQ(lone->CreateInstance(bar, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ClassFactoryTest, ServerLocksMustBalance)
{
    CComPtr<IClassFactory> factory = Factory(kWidgetClsid);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Release();
    // The factory reference is gone, so the server lock alone keeps the module from unloading.
    EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_FALSE);

    factory = Factory(kWidgetClsid);
    // The lock taken through the earlier reference is given back through a new one: it belongs to
    // the module and not to the client's pointer.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), E_UNEXPECTED);  // unmatched: no lock to give back
    EXPECT_EQ(CAtlModule::GetLockCount(), 1);           // only the client's reference
    factory.Release();
    EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, RegisteredInTheClassTable)
{
    const ObjectMapEntry& entry = m_module.GetObjectMap()[0];
    CComPtr<IUnknown> classObject;
    ASSERT_EQ(m_module.GetClassObject(entry.clsid(), IID_IUnknown, reinterpret_cast<void**>(&classObject)), S_OK);
    {
        // The registration lives only for this block. classObject is declared outside and so
        // outlasts it, while bar is declared after it and is released first.
        ClassRegistration registration({entry.clsid(), entry.progId, entry.versionIndependentProgId, {}}, classObject);
        ASSERT_EQ(registration.hr(), S_OK);
        CLSID found{};
        // Looks up the version-independent ProgID, which must lead to the same CLSID as the
        // entry's.
        ASSERT_EQ(CLSIDFromProgID(u"Test.Widget", &found), S_OK);
        EXPECT_EQ(found, kWidgetClsid);
        CComPtr<IBar> bar;
        ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IBar), reinterpret_cast<void**>(&bar)),
                  S_OK);
        EXPECT_EQ(bar->Bar(), 60);
    }
}

}  // namespace
