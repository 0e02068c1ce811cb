/*
 * Tests how CAtlModule finds classes in its object map and hands out their class objects. The map
 * holds one creatable class and one that can be found but not created. A class object is kept by
 * the module and shared between callers, and the checks on unloading rely on the process lock
 * count being 0 at the start.
 */
#include <gtest/gtest.h>

#include "platform/atl/classfactory.h"
#include "platform/atl/comptr.h"
#include "tests/platform/atl/testinterfaces.h"

namespace {

const CLSID kServedClsid = GuidFromString("{2F6E4D3C-7081-492A-B3C4-D5E6F708192A}");
const CLSID kInternalClsid = GuidFromString("{3A7F5E4D-8192-4A3B-C4D5-E6F708192A3B}");

using Served = BarClass<40, &kServedClsid>;
using Internal = BarClass<50, &kInternalClsid>;

const ObjectMapEntry kObjectMap[] = {
    ObjectEntryNonCreatable<Internal>(u"Test.Internal.1", u"Test.Internal"),
    ObjectEntry<Served>(u"Test.Served.1", u"Test.Served", &CComClassFactory::CreateClassObject),
};

TEST(AtlModule, ObjectMapAndKeptClassObjects)
{
    ASSERT_EQ(CAtlModule::GetLockCount(), 0) << "an earlier test leaked an object";
    {
        // The module lives in a block of its own so that the lock count can be checked after its
        // destruction.
        CAtlModule module(kObjectMap);
        ASSERT_EQ(module.GetObjectMap().size(), 2u);
        const ObjectMapEntry* internal = module.FindObject(kInternalClsid);
        ASSERT_NE(internal, nullptr);
        EXPECT_EQ(std::u16string_view(internal->progId), u"Test.Internal.1");
        // A null creator is what marks an entry as not creatable: FindObject returns it, but
        // GetClassObject refuses it below.
        EXPECT_EQ(internal->createInstance, nullptr);
        EXPECT_EQ(module.FindObject(GUID_NULL), nullptr);

        // Starts non-null so that the clearing of the pointer on failure can be seen.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(module.GetClassObject(kInternalClsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(module.GetClassObject(GUID_NULL, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(module.GetClassObject(kServedClsid, IID_IClassFactory, nullptr), E_POINTER);
        // IBar belongs to the instances and not to the class object, which is what is being
        // queried here.
        EXPECT_EQ(module.GetClassObject(kServedClsid, IID_OF(IBar), &out), E_NOINTERFACE);

        CComPtr<IClassFactory> first, second;
        ASSERT_EQ(module.GetClassObject(kServedClsid, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
        ASSERT_EQ(module.GetClassObject(kServedClsid, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
        EXPECT_EQ(first.p, second.p);  // one kept instance
        // A client's reference to the class object keeps the server loaded; the module's own does not.
        EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_FALSE);
        // Both client references have to go: either one alone would still keep the server loaded.
        first.Release();
        second.Release();
        EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_OK);
    }
    // The kept class object went with the module (the leak check would see it otherwise).
    EXPECT_EQ(CAtlModule::GetLockCount(), 0);
}

}  // namespace
