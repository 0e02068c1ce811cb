/*
 * Tests aggregation, where an outer object lends its identity and its reference count to an inner
 * one. Outer creates Inner in FinalConstruct with its own IUnknown as the controlling unknown, and
 * its interface map passes queries it does not match to that inner object. The first test follows
 * the references from both sides down to the last release, and the second checks which creators
 * accept an outer unknown. Inner's destructor writes to the shared LifeLog(), so the tests can see
 * when it dies, and the fixture compares the module's lock count before and after to find leaks.
 */
#include <gtest/gtest.h>

#include "platform/atl/comobject.h"
#include "platform/atl/comptr.h"
#include "tests/platform/atl/testinterfaces.h"

namespace {

const CLSID kInnerClsid = GuidFromString("{0D4C2B1A-5E6F-4708-91A2-B3C4D5E6F708}");
const CLSID kSealedClsid = GuidFromString("{1E5D3C2B-6F70-4819-A2B3-C4D5E6F70819}");

class Inner : public BarClass<20, &kInnerClsid> {
    DECLARE_AGGREGATABLE(Inner)
    ~Inner() override { LifeLog().push_back("inner destruct"); }
};
class Sealed : public BarClass<30, &kSealedClsid> {
    DECLARE_NOT_AGGREGATABLE(Sealed)
};

// Offers IFoo itself and hands every other IID to the aggregated Inner.
class Outer : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
public:
    // Row order matters: the IFoo row stands before the blind row, so Outer answers IFoo itself
    // and the inner object is not asked.
    BEGIN_COM_MAP(Outer)
    COM_INTERFACE_ENTRY(IFoo)
    COM_INTERFACE_ENTRY_FUNC_BLIND(&AskInner)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // The request is for IUnknown because an aggregated object refuses any other interface at
        // creation. The HRESULT is passed on, so an inner object that cannot be made fails the
        // outer one too.
        return Inner::CreatorClass::CreateInstance(GetUnknown(), IID_IUnknown, reinterpret_cast<void**>(&m_inner));
    }
    // Drops the inner object while the outer is still whole, before its destructor runs.
    void FinalRelease() { m_inner.Release(); }
    LONG Foo() override { return 10; }

    static HRESULT AskInner(void* object, REFIID riid, void** ppv)
    {
        auto* self = static_cast<Outer*>(object);
        // With no inner object yet, S_FALSE declines the query instead of failing it.
        return self->m_inner ? self->m_inner->QueryInterface(riid, ppv) : S_FALSE;
    }

    CComPtr<IUnknown> m_inner;
};

class AggregationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LifeLog().clear();
        // A baseline rather than zero, so locks already held when the test starts are not taken
        // for leaks.
        m_lockCount = CAtlModule::GetLockCount();
    }
    void TearDown() override { EXPECT_EQ(CAtlModule::GetLockCount(), m_lockCount) << "an object leaked"; }

    LONG m_lockCount = 0;
};

TEST_F(AggregationTest, InnerInterfacesShareTheOuterIdentityAndCount)
{
    CComPtr<IFoo> foo;
    ASSERT_EQ(CComCreator<CComObject<Outer>>::CreateInstance(nullptr, IID_OF(IFoo), reinterpret_cast<void**>(&foo)),
              S_OK);
    CComPtr<IBar> bar;
    ASSERT_EQ(foo.QueryInterface(&bar), S_OK);
    EXPECT_EQ(bar->Bar(), 20);

    // The inner interface answers the outer's IUnknown and IFoo.
    CComPtr<IUnknown> outerUnk, unkFromBar;
    foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerUnk));
    ASSERT_EQ(bar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unkFromBar)), S_OK);
    EXPECT_EQ(unkFromBar.p, outerUnk.p);
    CComPtr<IFoo> fooFromBar;
    ASSERT_EQ(bar.QueryInterface(&fooFromBar), S_OK);
    EXPECT_EQ(fooFromBar.p, foo.p);

    // References on the inner interface count on the outer object: foo, bar, outerUnk, unkFromBar,
    // fooFromBar and this one.
    EXPECT_EQ(bar->AddRef(), 6u);
    bar->Release();

    bar.Release();
    fooFromBar.Release();
    unkFromBar.Release();
    outerUnk.Release();
    // Releasing bar, the inner's own interface, destroys nothing, because its count is the outer's
    // and foo still holds that.
    EXPECT_TRUE(LifeLog().empty());
    foo.Release();
    EXPECT_EQ(LifeLog(), (std::vector<std::string>{"inner destruct"}));
}

TEST_F(AggregationTest, CreationRules)
{
    CComObject<Outer>* outer;
    ASSERT_EQ(CComObject<Outer>::CreateInstance(&outer), S_OK);
    // CreateInstance returns the object with a count of zero; keep takes the first reference and
    // destroys the object at the end.
    CComPtr<IFoo> keep(outer);
    IUnknown* controlling = outer->GetUnknown();

    // A non-null start value shows that the refused call clears the result.
    void* out = reinterpret_cast<void*>(0x1);
    // An aggregated object must first be asked for its IUnknown.
    EXPECT_EQ(Inner::CreatorClass::CreateInstance(controlling, IID_OF(IBar), &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Sealed::CreatorClass::CreateInstance(controlling, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CComCreator<CComObject<Inner>>::CreateInstance(controlling, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CComCreator<CComAggObject<Inner>>::CreateInstance(nullptr, IID_IUnknown, &out), E_INVALIDARG);

    // Without an outer unknown both classes make plain objects.
    for (auto create : {&Sealed::CreatorClass::CreateInstance, &Inner::CreatorClass::CreateInstance}) {
        CComPtr<IBar> plain;
        ASSERT_EQ(create(nullptr, IID_OF(IBar), reinterpret_cast<void**>(&plain)), S_OK);
        EXPECT_GT(plain->Bar(), 0);
    }
    // One entry, from the plain Inner of the loop. Sealed logs nothing, and the Inner inside outer
    // still lives because keep holds it.
    EXPECT_EQ(LifeLog(), (std::vector<std::string>{"inner destruct"}));
    EXPECT_EQ(Inner::GetObjectCLSID(), kInnerClsid);
}

}  // namespace
