/*
 * Tests the object framework under the COM classes: interface maps, creation, reference counts,
 * object locks and the module's lock count. Tracked writes each stage of its life to LifeLog(), so
 * a test can compare the whole order from construction to destruction, also when FinalConstruct
 * fails. CreateInstance on an object class returns an object with no references, and the tests
 * then take the first one themselves; a creator asked for an interface returns it already
 * referenced. The fixture resets the shared log and the result FinalConstruct gives, then checks
 * that each test leaves the module's lock count as it found it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/atl/comobject.h"
#include "platform/atl/comptr.h"
#include "tests/platform/atl/testinterfaces.h"

namespace {

// Records its life in LifeLog(); FinalConstruct fails with s_finalConstructResult when that is a failure.
class Tracked : public CComObjectRootEx<CComMultiThreadModel>, public IFoo, public IBar {
public:
    BEGIN_COM_MAP(Tracked)
    COM_INTERFACE_ENTRY(IFoo)
    COM_INTERFACE_ENTRY(IBar)
    END_COM_MAP()

    Tracked() { LifeLog().push_back("construct"); }
    ~Tracked() override { LifeLog().push_back("destruct"); }
    HRESULT FinalConstruct()
    {
        LifeLog().push_back("FinalConstruct");
        // A reference taken and dropped while the object is being built must not destroy it.
        GetUnknown()->AddRef();
        // Counted plainly from zero, the pair would go 0, 1, 0, and this call would look like the
        // last release of a half-built object.
        GetUnknown()->Release();
        return s_finalConstructResult;
    }
    void FinalRelease()
    {
        LifeLog().push_back("FinalRelease");
        // Nor may one taken and dropped while it is being destroyed.
        GetUnknown()->AddRef();
        // A second drop to zero here would start the destruction again; the tests expect a single
        // "FinalRelease" in the log.
        GetUnknown()->Release();
    }
    LONG Foo() override { return 1; }
    LONG Bar() override { return 2; }

    static inline HRESULT s_finalConstructResult = S_OK;
};

class ComObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LifeLog().clear();
        // The result is static and outlives a test that sets it to a failure, so it is put back
        // before each one.
        Tracked::s_finalConstructResult = S_OK;
        m_lockCount = CAtlModule::GetLockCount();
    }
    void TearDown() override { EXPECT_EQ(CAtlModule::GetLockCount(), m_lockCount) << "an object leaked"; }

    LONG m_lockCount = 0;
};

TEST_F(ComObjectTest, QueryInterfaceTable)
{
    CComObject<Tracked>* object = nullptr;
    ASSERT_EQ(CComObject<Tracked>::CreateInstance(&object), S_OK);
    CComPtr<IFoo> foo(object);

    CComPtr<IUnknown> unkFromFoo, unkFromBar;
    CComPtr<IBar> bar;
    ASSERT_EQ(foo->QueryInterface(IID_OF(IBar), reinterpret_cast<void**>(&bar)), S_OK);
    EXPECT_EQ(bar->Bar(), 2);
    ASSERT_EQ(foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unkFromFoo)), S_OK);
    ASSERT_EQ(bar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unkFromBar)), S_OK);
    // One identity, and it is the first row's interface.
    EXPECT_EQ(unkFromFoo.p, unkFromBar.p);
    // Tracked inherits IUnknown through both IFoo and IBar, at different addresses. COM identity
    // needs one fixed answer, and the map's first row, IFoo, supplies it.
    EXPECT_EQ(static_cast<void*>(unkFromFoo.p), static_cast<void*>(static_cast<IFoo*>(object)));
    EXPECT_TRUE(bar.IsEqualObject(foo));

    void* out = reinterpret_cast<void*>(0x1);
    // An unknown interface must also clear the result, which is why out starts as a non-null
    // value.
    EXPECT_EQ(foo->QueryInterface(GuidFromString("{00000000-0000-0000-0000-0000000000AB}"), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(foo->QueryInterface(IID_OF(IBar), nullptr), E_POINTER);

    // Every successful query added exactly one reference: foo, bar and two IUnknowns.
    EXPECT_EQ(foo->AddRef(), 5u);
    foo->Release();
}

TEST_F(ComObjectTest, CreatorReturnsUnreferencedObjectAndLastReleaseDestroys)
{
    CComObject<Tracked>* object = nullptr;
    ASSERT_EQ(CComObject<Tracked>::CreateInstance(&object), S_OK);
    ASSERT_NE(object, nullptr);
    // Nobody owns the object yet. The caller must add a reference, since only a Release that
    // reaches zero destroys it.
    EXPECT_EQ(object->m_dwRef.load(), 0);
    EXPECT_EQ(object->AddRef(), 1u);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(LifeLog(), (std::vector<std::string>{"construct", "FinalConstruct"}));
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(LifeLog(), (std::vector<std::string>{"construct", "FinalConstruct", "FinalRelease", "destruct"}));
    EXPECT_EQ(CComObject<Tracked>::CreateInstance(nullptr), E_POINTER);
}

TEST_F(ComObjectTest, FailingFinalConstructDestroysTheObject)
{
    Tracked::s_finalConstructResult = E_OUTOFMEMORY;
    CComObject<Tracked>* object = reinterpret_cast<CComObject<Tracked>*>(0x1);
    EXPECT_EQ(CComObject<Tracked>::CreateInstance(&object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    // FinalRelease runs even though FinalConstruct failed, so a class's FinalRelease must cope
    // with members that were not set up.
    EXPECT_EQ(LifeLog(), (std::vector<std::string>{"construct", "FinalConstruct", "FinalRelease", "destruct"}));

    LifeLog().clear();
    CComPtr<IBar> bar;
    EXPECT_EQ(CComCreator<CComObject<Tracked>>::CreateInstance(nullptr, IID_OF(IBar), reinterpret_cast<void**>(&bar)),
              E_OUTOFMEMORY);
    EXPECT_EQ(bar, nullptr);
    // The creator itself must destroy the object on failure, because the caller got no pointer
    // through which to release it.
    EXPECT_EQ(LifeLog().back(), "destruct");
}

TEST_F(ComObjectTest, CreatorForAnInterface)
{
    using Creator = CComCreator<CComObject<Tracked>>;
    CComPtr<IBar> bar;
    ASSERT_EQ(Creator::CreateInstance(nullptr, IID_OF(IBar), reinterpret_cast<void**>(&bar)), S_OK);
    EXPECT_EQ(bar->AddRef(), 2u);  // the query's reference is the only one
    bar->Release();
    bar.Release();
    EXPECT_EQ(LifeLog().back(), "destruct");

    // An interface the class lacks: the object is built and destroyed again.
    LifeLog().clear();
    void* out = nullptr;
    // The object is complete when the query fails, so dropping the creator's own hold on it must
    // be enough to destroy it.
    EXPECT_EQ(Creator::CreateInstance(nullptr, GuidFromString("{00000000-0000-0000-0000-0000000000AB}"), &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LifeLog().back(), "destruct");
    EXPECT_EQ(Creator::CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

// Objects that take one shared lock, as every object of one driver takes the driver's.
ObjectLockType g_sharedLock;
class SharingLock : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
public:
    BEGIN_COM_MAP(SharingLock)
    COM_INTERFACE_ENTRY(IFoo)
    END_COM_MAP()
    ObjectLockType& GetObjectLock() noexcept override { return g_sharedLock; }
    LONG Foo() override { return 0; }
};
// Leaves GetObjectLock() as inherited, which gives each object a lock of its own, in contrast to
// SharingLock.
class OwnLock : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
public:
    BEGIN_COM_MAP(OwnLock)
    COM_INTERFACE_ENTRY(IFoo)
    END_COM_MAP()
    LONG Foo() override { return 0; }
};

// Creates an object and returns the reference that keeps it alive. The pointer stored in raw adds
// no reference, so it may be used only while the returned pointer, or another reference, is held.
template <class T>
CComPtr<IFoo> Make(CComObject<T>** raw)
{
    EXPECT_EQ(CComObject<T>::CreateInstance(raw), S_OK);
    return CComPtr<IFoo>(*raw);
}

// Tells whether some thread holds the lock. It tries from a second thread because the lock is
// recursive: on the holder's own thread try_lock would succeed. The join comes before the read, so
// the plain bool needs no protection.
bool LockedElsewhere(ObjectLockType& lock)
{
    bool locked = true;
    std::thread other([&] {
        if (lock.try_lock()) {
            locked = false;
            lock.unlock();
        }
    });
    other.join();
    return locked;
}

TEST_F(ComObjectTest, ObjectLockSharedBetweenObjects)
{
    CComObject<SharingLock>*a, *b;
    CComObject<OwnLock>*c, *d;
    CComPtr<IFoo> keepA = Make(&a), keepB = Make(&b), keepC = Make(&c), keepD = Make(&d);
    {
        ObjectLock outer(a);
        ObjectLock nested(b);  // the same lock again on the same thread
        EXPECT_TRUE(LockedElsewhere(b->GetObjectLock()));
        EXPECT_TRUE(LockedElsewhere(a->GetObjectLock()));
    }
    // Both guards are gone, so the lock was released as often as it was taken; one missing unlock
    // would leave it held.
    EXPECT_FALSE(LockedElsewhere(a->GetObjectLock()));
    {
        ObjectLock own(c);
        EXPECT_TRUE(LockedElsewhere(c->GetObjectLock()));
        // d has its own lock, so holding c's does not block it.
        EXPECT_FALSE(LockedElsewhere(d->GetObjectLock()));
    }
    EXPECT_FALSE(LockedElsewhere(c->GetObjectLock()));
    // A null object is allowed and gives a guard that locks nothing.
    ObjectLock none(static_cast<CComObject<OwnLock>*>(nullptr));
}

TEST_F(ComObjectTest, CountsAndSharedLockHoldAcrossThreads)
{
    CComObject<SharingLock>*a, *b;
    CComPtr<IFoo> keepA = Make(&a), keepB = Make(&b);
    int guarded = 0;  // written only under the lock the two objects share
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Odd threads work on a and even ones on b, two threads each, so the counter is
            // reached through both objects.
            IFoo* target = t % 2 ? static_cast<IFoo*>(a) : static_cast<IFoo*>(b);
            for (int i = 0; i < 5000; ++i) {
                // The reference is taken before the lock and dropped after it, so the counts get
                // no help from the lock and must be atomic by themselves.
                target->AddRef();
                {
                    ObjectLock lock(t % 2 ? static_cast<CComObjectRootEx<CComMultiThreadModel>*>(a) : b);
                    ++guarded;
                }
                target->Release();
            }
        });
    for (auto& thread : threads) thread.join();
    // Four threads of 5000 rounds make 20000. If a and b had separate locks, increments could be
    // lost.
    EXPECT_EQ(guarded, 4 * 5000);
    // What remains is the one reference of keepA, and below that of keepB.
    EXPECT_EQ(a->m_dwRef.load(), 1);
    EXPECT_EQ(b->m_dwRef.load(), 1);
}

// A base class's map reached through a chain row, and a function row that answers or declines.
class Chained : public Tracked {
public:
    // Rows are tried from the top. Decline returns S_FALSE for IBar, which sends the search on to
    // the chain row instead of ending it with an error.
    BEGIN_COM_MAP(Chained)
    COM_INTERFACE_ENTRY(IFoo)
    COM_INTERFACE_ENTRY_FUNC(IID_OF(IBar), &Decline)
    COM_INTERFACE_ENTRY_CHAIN(Tracked)
    END_COM_MAP()
    static HRESULT Decline(void*, REFIID, void**) { return S_FALSE; }
};

TEST_F(ComObjectTest, ChainAndFunctionRows)
{
    CComObject<Chained>* object;
    ASSERT_EQ(CComObject<Chained>::CreateInstance(&object), S_OK);
    CComPtr<IFoo> foo(object);
    CComPtr<IBar> bar;
    ASSERT_EQ(foo.QueryInterface(&bar), S_OK);  // declined by the function row, answered by the chain
    EXPECT_EQ(bar->Bar(), 2);
    // Three references: foo, bar and this one. The declined row must not have added any.
    EXPECT_EQ(foo->AddRef(), 3u);
    foo->Release();
}

TEST_F(ComObjectTest, ModuleLockFollowsObjectLife)
{
    CComObject<Tracked>* object;
    ASSERT_EQ(CComObject<Tracked>::CreateInstance(&object), S_OK);
    // The module is locked as soon as the object exists, even with no reference to it yet.
    EXPECT_EQ(CAtlModule::GetLockCount(), m_lockCount + 1);
    EXPECT_EQ(CAtlModule::DllCanUnloadNow(), S_FALSE);
    object->AddRef();
    // The pair takes the count from 0 to 1 and back, which is how an object that was not yet
    // referenced is destroyed.
    object->Release();
    EXPECT_EQ(CAtlModule::GetLockCount(), m_lockCount);
}

// A cached object is kept by the module itself, so the keeper's reference must not hold the module
// loaded. The lock is taken when the count goes from 1 to 2 and given back when it returns to 1.
TEST_F(ComObjectTest, CachedObjectLocksModuleOnlyForOutsideReferences)
{
    CComObjectCached<Tracked>* object;
    ASSERT_EQ(CComObjectCached<Tracked>::CreateInstance(&object), S_OK);
    object->AddRef();  // the keeper's reference
    EXPECT_EQ(CAtlModule::GetLockCount(), m_lockCount);
    object->AddRef();
    object->AddRef();
    // Two outside references bring the count to 3 but add one module lock, not two.
    EXPECT_EQ(CAtlModule::GetLockCount(), m_lockCount + 1);
    object->Release();
    object->Release();
    EXPECT_EQ(CAtlModule::GetLockCount(), m_lockCount);
    // The keeper's own release is the last one: it destroys the object, and the fixture then finds
    // the lock count unchanged.
    object->Release();
    EXPECT_EQ(LifeLog().back(), "destruct");
}

}  // namespace
