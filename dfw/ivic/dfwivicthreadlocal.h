#pragma once
// CThreadLocal<T>: one value per thread behind one thread-local storage slot. A thread's value is
// made on its first use and freed when the thread ends.
#include <pthread.h>

#include <new>

template <class T>
class CThreadLocal {
public:
    explicit CThreadLocal(const T& initial)
    {
        if (pthread_key_create(&m_key, [](void* value) { delete static_cast<T*>(value); }) != 0)
            throw std::bad_alloc();
        SetValue(initial);
    }
    // Frees the running thread's value; other threads' values go when those threads end.
    ~CThreadLocal()
    {
        delete static_cast<T*>(pthread_getspecific(m_key));
        pthread_setspecific(m_key, nullptr);
        pthread_key_delete(m_key);
    }
    CThreadLocal(const CThreadLocal&) = delete;
    CThreadLocal& operator=(const CThreadLocal&) = delete;

    T& GetValue()
    {
        auto* value = static_cast<T*>(pthread_getspecific(m_key));
        if (!value) {
            value = new T{};
            if (pthread_setspecific(m_key, value) != 0) {
                delete value;
                throw std::bad_alloc();
            }
        }
        return *value;
    }
    void SetValue(const T& value) { GetValue() = value; }

private:
    pthread_key_t m_key{};
};
