#pragma once
// Resource locks between the sessions of this process: one exclusive holder, or any number of
// holders of one shared key. A session that holds no lock is refused I/O while another holds one.
// Locks nest per session; a closing session gives up all of its own.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/visa/visastatus.h"

namespace visa {

enum class LockKind : int32_t { None = 0, Exclusive = 1, Shared = 2 };

// The locks of one resource, shared by every session open on it. A session finds them by the
// resource's name once, when it opens; the look before each of its operations is then one read of
// whether anyone holds a lock here, and takes the locks' mutex only when someone does.
class ResourceLock {
public:
    static std::shared_ptr<ResourceLock> Of(const std::string& resource);

    // Waits up to timeoutMs for the lock. A shared lock takes requestedKey when it is the first
    // (a generated key when that is empty) and must present the current key otherwise.
    ViStatus Acquire(const void* owner, LockKind kind, uint32_t timeoutMs, const std::string& requestedKey,
                     std::string& accessKey, std::string& why);
    // Gives up one level: the exclusive lock first, then the shared one.
    ViStatus Release(const void* owner, std::string& why);
    void ReleaseAll(const void* owner);
    // The strongest lock the owner holds.
    LockKind HeldBy(const void* owner) const;
    // Whether any session holds a lock here: only then can one keep another out.
    bool AnyHeld() const { return m_held.load(std::memory_order_acquire); }
    // VI_SUCCESS, or VI_ERROR_RSRC_LOCKED when another session's lock keeps the owner out.
    ViStatus CheckAccess(const void* owner, std::string& why) const
    {
        return m_held.load(std::memory_order_acquire) ? CheckHeld(owner, why) : VI_SUCCESS;
    }

private:
    ViStatus CheckHeld(const void* owner, std::string& why) const;
    bool OthersHold(const void* owner) const;
    // After every change, under the locks' mutex.
    void Changed();

    const void* m_exclusiveOwner = nullptr;
    int m_exclusiveDepth = 0;
    std::string m_sharedKey;
    std::map<const void*, int> m_sharedDepth;
    std::atomic<bool> m_held{false};
};

}  // namespace visa
