/*
 * Tests CComPtr and CComQIPtr by watching the reference counts of small COM objects as pointers
 * are copied, moved, detached and queried. One test class answers for two interfaces and the other
 * for one, so a query can be made to succeed or to fail. The fixture catches debug assertions
 * through a hook and compares the module lock count before and after each test, so a reference
 * that is never released fails the test even where no count was checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/atl/comobject.h"
#include "platform/atl/comptr.h"
#include "platform/win32/debugassert.h"
#include "tests/platform/atl/testinterfaces.h"

namespace {

class Both : public CComObjectRootEx<CComMultiThreadModel>, public IFoo, public IBar {
public:
    BEGIN_COM_MAP(Both)
    COM_INTERFACE_ENTRY(IFoo)
    COM_INTERFACE_ENTRY(IBar)
    END_COM_MAP()
    LONG Foo() override { return 1; }
    LONG Bar() override { return 2; }
};
class FooOnly : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
public:
    BEGIN_COM_MAP(FooOnly)
    COM_INTERFACE_ENTRY(IFoo)
    END_COM_MAP()
    LONG Foo() override { return 3; }
};

// The new object starts with a count of 0, so the caller must put the result into a CComPtr at
// once; that first AddRef makes it 1.
template <class T>
IFoo* NewFoo()
{
    CComObject<T>* object = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&object), S_OK);
    return object;
}

// The object's count as seen by one extra AddRef/Release pair.
ULONG Count(IUnknown* p)
{
    // Release returns the count that is left, so the pair changes nothing. The caller must already
    // hold a reference: from a count of 0 this Release would destroy the object.
    p->AddRef();
    return p->Release();
}

// Collects debug-assertion reports for the life of the fixture.
class ComPtrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda captures this, so TearDown has to put the previous hook back before the
        // fixture is destroyed.
        m_previous = SetDebugAssertHook([this](std::string_view condition, std::string_view, int) {
            m_asserts.emplace_back(condition);
        });
        m_lockCount = CAtlModule::GetLockCount();
    }
    void TearDown() override
    {
        SetDebugAssertHook(m_previous);
        EXPECT_EQ(CAtlModule::GetLockCount(), m_lockCount) << "an object leaked";
    }

    DebugAssertHook m_previous;
    std::vector<std::string> m_asserts;
    LONG m_lockCount = 0;
};

TEST_F(ComPtrTest, OwnershipThroughCopyMoveAssignAttachDetach)
{
    IFoo* raw = NewFoo<Both>();
    CComPtr<IFoo> a(raw);
    EXPECT_EQ(Count(raw), 1u);
    {
        CComPtr<IFoo> b(a);
        EXPECT_EQ(Count(raw), 2u);
        // The reference moves from b to c without an AddRef: a and c hold the two that are
        // counted.
        CComPtr<IFoo> c(std::move(b));
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(Count(raw), 2u);
        c = a;  // same object: still two references
        EXPECT_EQ(Count(raw), 2u);
        CComPtr<IFoo>& itself = c;
        c = itself;
        EXPECT_EQ(Count(raw), 2u);
    }
    EXPECT_EQ(Count(raw), 1u);

    // Detach gives up the pointer without a Release, so the one reference now belongs to the plain
    // variable.
    IFoo* detached = a.Detach();
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Count(detached), 1u);
    CComPtr<IFoo> d;
    d.Attach(detached);  // takes the reference over without adding one
    EXPECT_EQ(Count(raw), 1u);

    IFoo* copy = nullptr;
    EXPECT_EQ(d.CopyTo(&copy), S_OK);
    EXPECT_EQ(Count(raw), 2u);
    copy->Release();
    EXPECT_EQ(d.CopyTo(nullptr), E_POINTER);

    // Assigning an object that only the old value keeps alive, through the old value itself.
    CComPtr<IFoo> other(NewFoo<FooOnly>());
    // The count is 1 here. Releasing the old value before adding a reference to the new one would
    // destroy the object, and the call to Foo would reach freed memory.
    other = other.p;
    EXPECT_EQ(other->Foo(), 3);
    EXPECT_TRUE(m_asserts.empty());
}

TEST_F(ComPtrTest, AddressOfIsForEmptyOutParameters)
{
    CComPtr<IFoo> foo(NewFoo<Both>());
    CComPtr<IBar> bar;
    // Taking the address of bar raises no assertion while it is empty; the same expression below,
    // once bar holds an object, raises one.
    EXPECT_EQ(foo->QueryInterface(IID_OF(IBar), reinterpret_cast<void**>(&bar)), S_OK);
    EXPECT_TRUE(m_asserts.empty());
    (void)&bar;  // would leak the reference bar holds if written through
    ASSERT_EQ(m_asserts.size(), 1u);
}

TEST_F(ComPtrTest, QueryInterfaceAndQIPtr)
{
    CComPtr<IFoo> both(NewFoo<Both>()), fooOnly(NewFoo<FooOnly>());
    CComPtr<IBar> bar;
    EXPECT_EQ(both.QueryInterface(&bar), S_OK);
    EXPECT_EQ(bar->Bar(), 2);

    CComPtr<IBar> none;
    EXPECT_EQ(fooOnly.QueryInterface(&none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    CComPtr<IFoo> empty;
    EXPECT_EQ(empty.QueryInterface(&none), E_POINTER);

    CComQIPtr<IBar> qiBar(both);
    ASSERT_NE(qiBar, nullptr);
    EXPECT_EQ(qiBar.p, bar.p);
    CComQIPtr<IBar> qiNone(fooOnly);
    EXPECT_EQ(qiNone, nullptr);
    qiNone = both;
    EXPECT_EQ(qiNone.p, bar.p);
    qiNone = fooOnly;  // drops the old reference, finds none
    EXPECT_EQ(qiNone, nullptr);
    EXPECT_EQ(Count(both), 3u);  // both, bar, qiBar

    // unk was reached through IBar and both holds IFoo, yet they compare equal, because COM
    // identity goes by the object's IUnknown and not by the interface pointer.
    CComQIPtr<IUnknown> unk(bar);
    EXPECT_TRUE(unk.IsEqualObject(both));
    EXPECT_FALSE(unk.IsEqualObject(fooOnly));
}

}  // namespace
