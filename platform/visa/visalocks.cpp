/*
 * Grants, nests and gives up the session locks of named resources, all of it under one
 * process-wide mutex. A session gets its resource's shared lock object from a registry that only
 * remembers it weakly. Acquire then sleeps on a condition variable until the request fits the
 * present holders, and the release methods lower the nesting counts. Each change ends in a step
 * that refreshes the atomic flag read without the mutex and wakes the sleepers.
 */
#include "platform/visa/visalocks.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace visa {

namespace {

// One mutex for every resource's locks: they change only when a session locks, unlocks or closes.
std::mutex g_mutex;
// Shared by all resources, so a release on one also wakes waiters of the others; each re-tests its
// own condition and goes back to sleep.
std::condition_variable g_released;
// Weak pointers leave ownership with the sessions: an entry expires when the last holder lets go.
std::map<std::string, std::weak_ptr<ResourceLock>> g_resources;
uint64_t g_nextKey = 0;

const char* kLockedText = "The resource is locked by another session.";
const char* kNotLockedText = "The session holds no lock on the resource.";

}  // namespace

std::shared_ptr<ResourceLock> ResourceLock::Of(const std::string& resource)
{
    std::lock_guard lock(g_mutex);
    // Resources whose sessions have all gone are forgotten here, where sessions open.
    std::erase_if(g_resources, [](const auto& known) { return known.second.expired(); });
    // A new name gets an empty weak pointer here, so new and expired entries take the same path
    // below.
    std::weak_ptr<ResourceLock>& known = g_resources[resource];
    std::shared_ptr<ResourceLock> locks = known.lock();
    if (!locks) known = locks = std::make_shared<ResourceLock>();
    return locks;
}

// The caller must already hold g_mutex, which cannot be locked twice by one thread.
bool ResourceLock::OthersHold(const void* owner) const
{
    if (m_exclusiveOwner && m_exclusiveOwner != owner) return true;
    for (auto& [holder, depth] : m_sharedDepth)
        if (holder != owner) return true;
    return false;
}

void ResourceLock::Changed()
{
    m_held.store(m_exclusiveOwner != nullptr || !m_sharedDepth.empty(), std::memory_order_release);
    g_released.notify_all();
}

ViStatus ResourceLock::Acquire(const void* owner, LockKind kind, uint32_t timeoutMs, const std::string& requestedKey,
                               std::string& accessKey, std::string& why)
{
    std::unique_lock lock(g_mutex);
    // An exclusive request needs every other session gone, shared holders included. A shared one
    // joins when there are no sharers, when the owner is already among them, or when its key
    // matches.
    auto grantable = [&] {
        if (m_exclusiveOwner && m_exclusiveOwner != owner) return false;
        if (kind == LockKind::Exclusive) return !OthersHold(owner);
        return m_sharedDepth.empty() || m_sharedDepth.count(owner) || requestedKey == m_sharedKey;
    };
    // This one value waits without limit. Any other tests the condition first, so a timeout of 0
    // grants or refuses at once.
    bool granted = timeoutMs == 0xFFFFFFFFu
                       ? (g_released.wait(lock, grantable), true)
                       : g_released.wait_for(lock, std::chrono::milliseconds(timeoutMs), grantable);
    if (!granted) {
        why = kLockedText;
        return VI_ERROR_RSRC_LOCKED;
    }
    ViStatus status;
    if (kind == LockKind::Exclusive) {
        m_exclusiveOwner = owner;
        status = ++m_exclusiveDepth > 1 ? VI_SUCCESS_NESTED_EXCLUSIVE : VI_SUCCESS;
    } else {
        if (m_sharedDepth.empty())
            m_sharedKey = requestedKey.empty() ? "tdc-shared-" + std::to_string(++g_nextKey) : requestedKey;
        accessKey = m_sharedKey;
        status = ++m_sharedDepth[owner] > 1 ? VI_SUCCESS_NESTED_SHARED : VI_SUCCESS;
    }
    Changed();
    return status;
}

ViStatus ResourceLock::Release(const void* owner, std::string& why)
{
    std::lock_guard lock(g_mutex);
    if (m_exclusiveOwner == owner) {
        // After two nested exclusive locks the depth is 2, so the first release leaves the owner
        // in place and the second clears it.
        if (--m_exclusiveDepth == 0) m_exclusiveOwner = nullptr;
    } else if (auto held = m_sharedDepth.find(owner); held != m_sharedDepth.end()) {
        // The entry must go at zero, because an empty map is what means that nobody shares the
        // lock.
        if (--held->second == 0) m_sharedDepth.erase(held);
    } else {
        why = kNotLockedText;
        return VI_ERROR_SESN_NLOCKED;
    }
    Changed();
    return VI_SUCCESS;
}

// Drops all levels at once. Owners are bare addresses, so a lock left behind would outlive its
// session and could match a later object at the same address.
void ResourceLock::ReleaseAll(const void* owner)
{
    std::lock_guard lock(g_mutex);
    if (m_exclusiveOwner == owner) {
        m_exclusiveOwner = nullptr;
        m_exclusiveDepth = 0;
    }
    m_sharedDepth.erase(owner);
    Changed();
}

// An owner can hold both kinds, so the exclusive one is looked at first.
LockKind ResourceLock::HeldBy(const void* owner) const
{
    std::lock_guard lock(g_mutex);
    if (m_exclusiveOwner == owner) return LockKind::Exclusive;
    return m_sharedDepth.count(owner) ? LockKind::Shared : LockKind::None;
}

ViStatus ResourceLock::CheckHeld(const void* owner, std::string& why) const
{
    std::lock_guard lock(g_mutex);
    const bool allowed = m_exclusiveOwner ? m_exclusiveOwner == owner : m_sharedDepth.count(owner) > 0;
    if (allowed) return VI_SUCCESS;
    why = kLockedText;
    return VI_ERROR_RSRC_LOCKED;
}

}  // namespace visa
