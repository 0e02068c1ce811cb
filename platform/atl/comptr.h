#pragma once
// Owning interface pointers: CComPtr holds one reference, CComQIPtr acquires it by QueryInterface
// when the source is a different interface.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/com/unknown.h"
#include "platform/win32/debugassert.h"

template <class T>
class CComPtr {
public:
    CComPtr() noexcept = default;
    CComPtr(std::nullptr_t) noexcept {}
    CComPtr(T* lp) noexcept : p(lp)
    {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    CComPtr(const CComPtr<U>& other) noexcept : CComPtr(static_cast<T*>(other.p))
    {
    }
    ~CComPtr() { Release(); }

    // The new reference is taken before the old one is dropped, so assigning an object
    // that only the old pointer keeps alive is safe.
    CComPtr& operator=(T* lp) noexcept
    {
        if (lp) lp->AddRef();
        T* old = std::exchange(p, lp);
        if (old) old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        if (this != std::addressof(other)) Attach(other.Detach());
        return *this;
    }
    CComPtr& operator=(std::nullptr_t) noexcept
    {
        Release();
        return *this;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const noexcept
    {
        TDC_ASSERT(p != nullptr);
        return *p;
    }
    T* operator->() const noexcept
    {
        TDC_ASSERT(p != nullptr);
        return p;
    }
    // For out-parameters: the pointer must be empty, or the reference it holds would leak.
    T** operator&() noexcept
    {
        TDC_ASSERT_MSG(p == nullptr, "CComPtr::operator& on a non-empty pointer");
        return &p;
    }
    bool operator!() const noexcept { return p == nullptr; }

    // Cleared before the reference is dropped, so a destructor that reaches back here sees null.
    void Release() noexcept
    {
        if (T* old = std::exchange(p, nullptr)) old->Release();
    }
    // Takes over a reference the caller owns.
    void Attach(T* lp) noexcept
    {
        TDC_ASSERT(lp == nullptr || lp != p);
        T* old = std::exchange(p, lp);
        if (old) old->Release();
    }
    T* Detach() noexcept { return std::exchange(p, nullptr); }

    HRESULT CopyTo(T** pp) const noexcept
    {
        if (!pp) return E_POINTER;
        *pp = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept
    {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(IID_OF(Q), reinterpret_cast<void**>(pp));
    }
    // COM identity: both pointers answer the same IUnknown.
    bool IsEqualObject(IUnknown* other) const noexcept
    {
        if (!p || !other) return p == nullptr && other == nullptr;
        CComPtr<IUnknown> a, b;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        return a.p != nullptr && a.p == b.p;
    }

    T* p = nullptr;
};

template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(std::nullptr_t) noexcept {}
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
    CComQIPtr(CComQIPtr&& other) noexcept : CComPtr<T>(std::move(other)) {}
    // Any other interface of the object: ask it for T (no interface leaves the pointer empty).
    CComQIPtr(IUnknown* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        Query(lp);
    }

    CComQIPtr& operator=(T* lp) noexcept
    {
        CComPtr<T>::operator=(lp);
        return *this;
    }
    CComQIPtr& operator=(const CComQIPtr& other) noexcept { return *this = other.p; }
    CComQIPtr& operator=(CComQIPtr&& other) noexcept
    {
        CComPtr<T>::operator=(std::move(other));
        return *this;
    }
    CComQIPtr& operator=(IUnknown* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        CComPtr<T> old(std::move(*this));
        Query(lp);
        return *this;
    }

private:
    void Query(IUnknown* lp) noexcept
    {
        if (lp) lp->QueryInterface(IID_OF(T), reinterpret_cast<void**>(&this->p));
    }
};
