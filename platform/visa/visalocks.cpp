#include "platform/visa/visalocks.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace visa {

namespace {

struct LockState {
    const void* exclusiveOwner = nullptr;
    int exclusiveDepth = 0;
    std::string sharedKey;
    std::map<const void*, int> sharedDepth;

    bool Empty() const { return !exclusiveOwner && sharedDepth.empty(); }
    bool OthersHold(const void* owner) const
    {
        if (exclusiveOwner && exclusiveOwner != owner) return true;
        for (auto& [holder, depth] : sharedDepth)
            if (holder != owner) return true;
        return false;
    }
};

std::mutex g_mutex;
std::condition_variable g_released;
std::map<std::string, LockState> g_locks;
uint64_t g_nextKey = 0;

const char* kLockedText = "The resource is locked by another session.";

}  // namespace

ViStatus ResourceLocks::Acquire(const std::string& resource, const void* owner, LockKind kind, uint32_t timeoutMs,
                                const std::string& requestedKey, std::string& accessKey, std::string& why)
{
    std::unique_lock lock(g_mutex);
    auto grantable = [&] {
        LockState& s = g_locks[resource];
        if (s.exclusiveOwner && s.exclusiveOwner != owner) return false;
        if (kind == LockKind::Exclusive) return !s.OthersHold(owner);
        return s.sharedDepth.empty() || s.sharedDepth.count(owner) || requestedKey == s.sharedKey;
    };
    bool granted = timeoutMs == 0xFFFFFFFFu
                       ? (g_released.wait(lock, grantable), true)
                       : g_released.wait_for(lock, std::chrono::milliseconds(timeoutMs), grantable);
    if (!granted) {
        if (g_locks[resource].Empty()) g_locks.erase(resource);
        why = kLockedText;
        return VI_ERROR_RSRC_LOCKED;
    }
    LockState& s = g_locks[resource];
    if (kind == LockKind::Exclusive) {
        s.exclusiveOwner = owner;
        return ++s.exclusiveDepth > 1 ? VI_SUCCESS_NESTED_EXCLUSIVE : VI_SUCCESS;
    }
    if (s.sharedDepth.empty())
        s.sharedKey = requestedKey.empty() ? "tdc-shared-" + std::to_string(++g_nextKey) : requestedKey;
    accessKey = s.sharedKey;
    return ++s.sharedDepth[owner] > 1 ? VI_SUCCESS_NESTED_SHARED : VI_SUCCESS;
}

ViStatus ResourceLocks::Release(const std::string& resource, const void* owner, std::string& why)
{
    std::lock_guard lock(g_mutex);
    auto it = g_locks.find(resource);
    if (it == g_locks.end()) {
        why = "The session holds no lock on the resource.";
        return VI_ERROR_SESN_NLOCKED;
    }
    LockState& s = it->second;
    if (s.exclusiveOwner == owner) {
        if (--s.exclusiveDepth == 0) s.exclusiveOwner = nullptr;
    } else if (auto held = s.sharedDepth.find(owner); held != s.sharedDepth.end()) {
        if (--held->second == 0) s.sharedDepth.erase(held);
    } else {
        why = "The session holds no lock on the resource.";
        return VI_ERROR_SESN_NLOCKED;
    }
    if (s.Empty()) g_locks.erase(it);
    g_released.notify_all();
    return VI_SUCCESS;
}

void ResourceLocks::ReleaseAll(const std::string& resource, const void* owner)
{
    std::lock_guard lock(g_mutex);
    auto it = g_locks.find(resource);
    if (it == g_locks.end()) return;
    if (it->second.exclusiveOwner == owner) {
        it->second.exclusiveOwner = nullptr;
        it->second.exclusiveDepth = 0;
    }
    it->second.sharedDepth.erase(owner);
    if (it->second.Empty()) g_locks.erase(it);
    g_released.notify_all();
}

LockKind ResourceLocks::HeldBy(const std::string& resource, const void* owner)
{
    std::lock_guard lock(g_mutex);
    auto it = g_locks.find(resource);
    if (it == g_locks.end()) return LockKind::None;
    if (it->second.exclusiveOwner == owner) return LockKind::Exclusive;
    return it->second.sharedDepth.count(owner) ? LockKind::Shared : LockKind::None;
}

ViStatus ResourceLocks::CheckAccess(const std::string& resource, const void* owner, std::string& why)
{
    std::lock_guard lock(g_mutex);
    auto it = g_locks.find(resource);
    if (it == g_locks.end()) return VI_SUCCESS;
    const LockState& s = it->second;
    bool allowed = s.exclusiveOwner ? s.exclusiveOwner == owner : s.sharedDepth.count(owner) > 0;
    if (allowed) return VI_SUCCESS;
    why = kLockedText;
    return VI_ERROR_RSRC_LOCKED;
}

}  // namespace visa
