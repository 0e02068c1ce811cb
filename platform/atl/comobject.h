#pragma once
// COM object root and the wrappers that give a class its IUnknown: CComObject (a plain object),
// CComAggObject (an object aggregated by an outer unknown), CComObjectCached (a kept class object).
// A class derives from CComObjectRootEx and its interfaces, lists them with BEGIN_COM_MAP, and may
// define FinalConstruct / FinalRelease; the wrappers call them by name, so a class's own versions
// replace the root's without being virtual.
#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/atl/interfacemap.h"
#include "platform/atl/module.h"
#include "platform/win32/sync.h"

// The one threading model here: atomic reference counts and a recursive object lock.
struct CComMultiThreadModel {};

// The object lock's type: recursive, so that a call may re-enter the object on the same thread.
using ObjectLockType = RecursiveLock;

class CComObjectRootBase {
public:
    CComObjectRootBase() = default;
    CComObjectRootBase(const CComObjectRootBase&) = delete;
    CComObjectRootBase& operator=(const CComObjectRootBase&) = delete;
    virtual ~CComObjectRootBase() = default;

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    ULONG InternalAddRef() noexcept { return static_cast<ULONG>(++m_dwRef); }
    ULONG InternalRelease() noexcept { return static_cast<ULONG>(--m_dwRef); }
    // Holds the object alive across FinalConstruct, so that FinalConstruct may hand out and take
    // back references to the object without the last Release destroying it half-built.
    void InternalFinalConstructAddRef() noexcept { InternalAddRef(); }
    void InternalFinalConstructRelease() noexcept { InternalRelease(); }

    // The controlling unknown while the object is aggregated, else null.
    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID riid, void** ppv) { return m_pOuterUnknown->QueryInterface(riid, ppv); }

    std::atomic<LONG> m_dwRef{0};
    IUnknown* m_pOuterUnknown = nullptr;

protected:
    // Set once destruction has begun: references taken and dropped again inside FinalRelease
    // can then never bring the count to zero a second time.
    static constexpr LONG kDestroying = -(INT32_MAX / 2);
    void BeginDestruction() noexcept { m_dwRef = kDestroying; }
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
    static_assert(std::is_same_v<ThreadModel, CComMultiThreadModel>, "only the multithreaded model is provided");

public:
    using ThreadModelType = ThreadModel;

    // The object lock. An object that shares another's lock (every COM object of one driver takes
    // the driver's) answers that lock here; by default each object has its own.
    virtual ObjectLockType& GetObjectLock() noexcept { return m_ownLock; }
    void Lock() { GetObjectLock().lock(); }
    void Unlock() { GetObjectLock().unlock(); }

private:
    ObjectLockType m_ownLock;
};

// Scope of the object lock; a null object or lock takes none. The lock found at construction is
// the one released, even if the object answers another lock meanwhile.
class ObjectLock {
public:
    explicit ObjectLock(ObjectLockType* lock) noexcept : m_lock(lock)
    {
        if (m_lock) m_lock->lock();
    }
    template <class ThreadModel>
    explicit ObjectLock(CComObjectRootEx<ThreadModel>* object) noexcept
        : ObjectLock(object ? &object->GetObjectLock() : nullptr)
    {
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;
    ~ObjectLock()
    {
        if (m_lock) m_lock->unlock();
    }

private:
    ObjectLockType* m_lock;
};

template <class ThreadModel>
using CComObjectLockT = ObjectLock;

namespace atl_detail {

// Keeps the module locked for the whole life of an object, from before the class's constructor
// to after its destructor (as the first base it is built first and destroyed last).
struct ModuleLockHolder {
    ModuleLockHolder() noexcept { CAtlModule::Lock(); }
    ~ModuleLockHolder() { CAtlModule::Unlock(); }
    ModuleLockHolder(const ModuleLockHolder&) = delete;
    ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

// Builds an object and runs its final construction. On failure the object is destroyed (its
// FinalRelease runs) and out stays null; no exception leaves.
template <class Obj>
HRESULT ConstructObject(Obj*& out, IUnknown* outer) noexcept
{
    out = nullptr;
    Obj* object = nullptr;
    HRESULT hr = S_OK;
    try {
        object = new Obj(outer);
        object->InternalFinalConstructAddRef();
        hr = object->FinalConstruct();
        object->InternalFinalConstructRelease();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    out = object;
    return hr;
}

// What a plain and a cached object share: QueryInterface from the class's interface map, creation
// without a reference held, and the step before destruction.
template <class Base, class Self>
class StandaloneObject : public Base {
public:
    static constexpr bool kAggregated = false;

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->InternalQueryInterface(riid, ppv); }
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(IID_OF(Q), reinterpret_cast<void**>(pp));
    }

    // Builds the object and runs FinalConstruct; the object comes back with no reference held
    // (the first AddRef or QueryInterface takes it). A failing FinalConstruct destroys it.
    static HRESULT CreateInstance(Self** pp) noexcept
    {
        if (!pp) return E_POINTER;
        return ConstructObject(*pp, nullptr);
    }

protected:
    // Called by the most derived destructor, while AddRef and Release are still the object's own.
    void RunFinalRelease()
    {
        this->BeginDestruction();
        this->FinalRelease();
    }
};

}  // namespace atl_detail

// A plain (not aggregated) object of class Base.
template <class Base>
class CComObject final : private atl_detail::ModuleLockHolder,
                         public atl_detail::StandaloneObject<Base, CComObject<Base>> {
public:
    explicit CComObject(IUnknown* /*outer*/ = nullptr) {}
    ~CComObject() override { this->RunFinalRelease(); }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        ULONG count = this->InternalRelease();
        if (count == 0) delete this;
        return count;
    }
};

// A class object kept by the module: the module's own reference does not lock the module, every
// further reference does.
template <class Base>
class CComObjectCached final : public atl_detail::StandaloneObject<Base, CComObjectCached<Base>> {
public:
    explicit CComObjectCached(IUnknown* /*outer*/ = nullptr) {}
    ~CComObjectCached() override { this->RunFinalRelease(); }

    // Under the object lock, so that the module sees lock and unlock in the order the count moved.
    ULONG AddRef() override
    {
        ObjectLock lock(this);
        ULONG count = this->InternalAddRef();
        if (count == 2) CAtlModule::Lock();
        return count;
    }
    ULONG Release() override
    {
        ULONG count;
        {
            ObjectLock lock(this);
            count = this->InternalRelease();
            if (count == 1) CAtlModule::Unlock();
        }
        if (count == 0) delete this;
        return count;
    }
};

// The class inside an aggregate: its IUnknown members all go to the controlling unknown.
template <class Base>
class CComContainedObject final : public Base {
public:
    explicit CComContainedObject(IUnknown* outer) noexcept { this->m_pOuterUnknown = outer; }

    ULONG AddRef() override { return this->OuterAddRef(); }
    ULONG Release() override { return this->OuterRelease(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->OuterQueryInterface(riid, ppv); }
    IUnknown* GetControllingUnknown() noexcept { return this->m_pOuterUnknown; }
};

// An aggregated object: this wrapper is the inner (non-delegating) unknown the outer object
// keeps; its own count decides the life of the contained object.
template <class Contained>
class CComAggObject final : private atl_detail::ModuleLockHolder, public IUnknown, public CComObjectRootBase {
public:
    static constexpr bool kAggregated = true;

    explicit CComAggObject(IUnknown* outer) : m_contained(outer) {}
    ~CComAggObject() override
    {
        BeginDestruction();
        FinalRelease();
    }

    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void FinalRelease() { m_contained.FinalRelease(); }

    ULONG AddRef() override { return InternalAddRef(); }
    ULONG Release() override
    {
        ULONG count = InternalRelease();
        if (count == 0) delete this;
        return count;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained.InternalQueryInterface(riid, ppv);
    }

    CComContainedObject<Contained> m_contained;
};

#include "platform/atl/comcreator.h"
