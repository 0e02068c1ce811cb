#pragma once
// Resource locks between the sessions of this process: one exclusive holder, or any number of
// holders of one shared key. A session that holds no lock is refused I/O while another holds one.
// Locks nest per session; a closing session gives up all of its own.
#include <cstdint>
#include <string>

#include "platform/visa/visastatus.h"

namespace visa {

enum class LockKind : int32_t { None = 0, Exclusive = 1, Shared = 2 };

class ResourceLocks {
public:
    // Waits up to timeoutMs for the lock. A shared lock takes requestedKey when it is the first
    // (a generated key when that is empty) and must present the current key otherwise.
    static ViStatus Acquire(const std::string& resource, const void* owner, LockKind kind, uint32_t timeoutMs,
                            const std::string& requestedKey, std::string& accessKey, std::string& why);
    // Gives up one level: the exclusive lock first, then the shared one.
    static ViStatus Release(const std::string& resource, const void* owner, std::string& why);
    static void ReleaseAll(const std::string& resource, const void* owner);
    // The strongest lock the owner holds.
    static LockKind HeldBy(const std::string& resource, const void* owner);
    // VI_SUCCESS, or VI_ERROR_RSRC_LOCKED when another session's lock keeps the owner out.
    static ViStatus CheckAccess(const std::string& resource, const void* owner, std::string& why);
};

}  // namespace visa
