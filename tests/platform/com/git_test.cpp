/*
 * Checks that the global interface table keeps one reference per cookie and gives it up when that
 * cookie is revoked. The Thing objects count themselves in g_liveTestObjects, so the tests can
 * tell when the table has let go of the last reference. The second test covers refused
 * registrations, which must leave the object's count unchanged.
 */
#include "platform/com/git.h"

#include <gtest/gtest.h>

#include "comtestobjects.h"

namespace {

TEST(GlobalInterfaceTable, CookiesHoldReferencesUntilRevoked)
{
    IGlobalInterfaceTable* git = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&git)),
              S_OK);
    auto* thing = new Thing(3);
    DWORD first = 0, second = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(thing, IID_IUnknown, &first), S_OK);
    ASSERT_EQ(git->RegisterInterfaceInGlobal(thing, IID_OF(ITestThing), &second), S_OK);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    // One reference for the test and one for each of the two cookies, although both name the same
    // object.
    EXPECT_EQ(thing->refs(), 3u);

    thing->Release();  // the table alone keeps it alive now
    ITestThing* fetched = nullptr;
    // The first cookie was registered as IUnknown; asking for ITestThing shows that the fetch can
    // hand out another interface of the same object.
    ASSERT_EQ(git->GetInterfaceFromGlobal(first, IID_OF(ITestThing), reinterpret_cast<void**>(&fetched)), S_OK);
    EXPECT_EQ(fetched->Value(), 3);
    fetched->Release();

    IUnknown* none = reinterpret_cast<IUnknown*>(0x1);
    struct Case {
        DWORD cookie;
        HRESULT get;
    };
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(first), S_OK);
    // A revoked cookie, zero, and a number that was not handed out here: each must fail for both
    // get and revoke.
    for (const Case& c : {Case{first, E_INVALIDARG}, Case{0, E_INVALIDARG}, Case{second + 1000, E_INVALIDARG}}) {
        SCOPED_TRACE(c.cookie);
        EXPECT_EQ(git->GetInterfaceFromGlobal(c.cookie, IID_IUnknown, reinterpret_cast<void**>(&none)), c.get);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(git->RevokeInterfaceFromGlobal(c.cookie), E_INVALIDARG);
    }
    // The second cookie still holds the object after the first is revoked, and the failed revokes
    // above took nothing from it.
    EXPECT_EQ(g_liveTestObjects.load(), 1);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(second), S_OK);
    EXPECT_EQ(g_liveTestObjects.load(), 0);
    git->Release();
}

TEST(GlobalInterfaceTable, RefusesWhatItCannotHold)
{
    IGlobalInterfaceTable* git = StdGlobalInterfaceTable();
    auto* thing = new Thing(1);
    // Starts non-zero so that the refused registration can be seen to reset it.
    DWORD cookie = 99;
    EXPECT_EQ(git->RegisterInterfaceInGlobal(thing, IID_IClassFactory, &cookie), E_NOINTERFACE);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(git->RegisterInterfaceInGlobal(nullptr, IID_IUnknown, &cookie), E_INVALIDARG);
    EXPECT_EQ(git->RegisterInterfaceInGlobal(thing, IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(thing->refs(), 1u);
    thing->Release();
}

}  // namespace
