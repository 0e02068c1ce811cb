#pragma once
// Recursive locks: the CRITICAL_SECTION calls and a lock object for C++ owners.
#include <pthread.h>

#include <mutex>

#include "platform/win32/wintypes.h"
#include "platform/tdcplatformapi.h"

TDC_PLATFORM_API_BEGIN

// A recursive mutex; the owner may enter it again and must leave it as often as it entered.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
// The spin count has no meaning here; always succeeds.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// A recursive lock meant to be a member of the object it guards. It satisfies Lockable, so
// std::lock_guard / std::unique_lock work, and offers the Lock/Unlock spelling COM objects use.
class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

    void Lock() { lock(); }
    void Unlock() { unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a RecursiveLock for the lifetime of a scope.
class RecursiveLockGuard {
public:
    explicit RecursiveLockGuard(RecursiveLock& lock) : lock_(lock) { lock_.lock(); }
    ~RecursiveLockGuard() { lock_.unlock(); }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

private:
    RecursiveLock& lock_;
};

TDC_PLATFORM_API_END
