#pragma once
// State-cache entries: one per property of a node, keyed by the property's method id, holding the
// value a simulated property was last set to.
#include "platform/com/types.h"

class CCacheEntryBase {
public:
    virtual ~CCacheEntryBase() = default;
    virtual void Invalidate() { m_bValid = false; }
    virtual void MarkValid() { m_bValid = true; }
    virtual bool IsValid() const { return m_bValid; }

private:
    bool m_bValid = false;
};

// How a value is copied into and out of an entry and released; a plain value is its own copy.
template <class T>
struct CacheEntryTraits {
    static void Copy(T& to, const T& from) { to = from; }
};
template <class T>
struct SimpleCacheEntryTraits {
    static void Release(T&) {}
};

template <class T>
class CCacheEntry : public CCacheEntryBase, private CacheEntryTraits<T>, private SimpleCacheEntryTraits<T> {
public:
    void Invalidate() override
    {
        if (IsValid()) SimpleCacheEntryTraits<T>::Release(m_value);
        CCacheEntryBase::Invalidate();
    }
    void SetValue(const T& value)
    {
        if (IsValid()) SimpleCacheEntryTraits<T>::Release(m_value);
        CacheEntryTraits<T>::Copy(m_value, value);
        MarkValid();
    }
    // False, leaving *out alone, while the entry holds no value.
    bool GetValue(T* out) const
    {
        if (!IsValid() || out == nullptr) return false;
        CacheEntryTraits<T>::Copy(*out, m_value);
        return true;
    }

private:
    T m_value{};
};
