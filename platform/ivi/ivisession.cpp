#include "platform/ivi/ivisession.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/ivi/ivibufferrule.h"

namespace {

struct ErrorRecord {
    ViStatus code = VI_SUCCESS;
    std::string description;
};

struct Session : std::enable_shared_from_this<Session> {
    std::mutex mutex;  // guards the fields below; held only for a moment, never while waiting
    std::condition_variable released;
    std::thread::id owner;
    unsigned depth = 0;
    unsigned waiting = 0;  // threads waiting for the lock
    bool disposed = false;
    ViAddr data = nullptr;
    ErrorRecord error;
};

class SessionTable {
public:
    ViStatus Add(ViSession* vi)
    {
        auto session = std::make_shared<Session>();
        std::lock_guard lock(m_mutex);
        // Handles are never reused: once the 32-bit space is spent, no session can be made.
        if (m_next == 0) return IVI_SESSION_ERROR_OUT_OF_MEMORY;
        m_sessions.emplace(m_next, std::move(session));
        *vi = m_next++;
        return VI_SUCCESS;
    }
    std::shared_ptr<Session> Find(ViSession vi)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(vi);
        return it == m_sessions.end() ? nullptr : it->second;
    }
    // The session with its mutex taken, or null. The session lives while its mutex is held: a
    // Dispose removes it from the table first and then needs the mutex before it lets it go.
    Session* FindLocked(ViSession vi, std::unique_lock<std::mutex>* sessionLock)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(vi);
        if (it == m_sessions.end()) return nullptr;
        *sessionLock = std::unique_lock(it->second->mutex);
        return it->second.get();
    }
    std::shared_ptr<Session> Remove(ViSession vi)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(vi);
        if (it == m_sessions.end()) return nullptr;
        auto session = std::move(it->second);
        m_sessions.erase(it);
        return session;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<ViSession, std::shared_ptr<Session>> m_sessions;
    ViSession m_next = 1;
};

SessionTable& Table()
{
    // Never destroyed: sessions may still be closed from other threads while the process exits.
    static auto* table = new SessionTable;
    return *table;
}

ErrorRecord& ThreadRecord()
{
    thread_local ErrorRecord record;
    return record;
}

// Runs action on the record of vi (the calling thread's for VI_NULL) under the session's mutex.
template <class Action>
ViStatus WithRecord(ViSession vi, Action action)
{
    try {
        if (vi == VI_NULL) return action(ThreadRecord());
        auto session = Table().Find(vi);
        if (!session) return IVI_SESSION_ERROR_INVALID_SESSION;
        std::lock_guard lock(session->mutex);
        if (session->disposed) return IVI_SESSION_ERROR_INVALID_SESSION;
        return action(session->error);
    } catch (const std::bad_alloc&) {
        return IVI_SESSION_ERROR_OUT_OF_MEMORY;
    }
}

// A session's mutex, taken; an action that waits (and so lets the mutex go for a while) holds the
// session alive, declared first so that the mutex is let go before the session can be.
struct SessionHold {
    std::shared_ptr<Session> alive;
    std::unique_lock<std::mutex> lock;
};

// Runs action on a live session under its mutex.
template <class Action>
ViStatus WithSession(ViSession vi, Action action)
{
    SessionHold hold;
    Session* session = Table().FindLocked(vi, &hold.lock);
    if (session == nullptr || session->disposed) return IVI_SESSION_ERROR_INVALID_SESSION;
    return action(*session, hold);
}

}  // namespace

extern "C" {

ViStatus IviSession_New(ViSession* vi)
{
    if (vi == nullptr) return IVI_SESSION_ERROR_NULL_POINTER;
    *vi = VI_NULL;
    try {
        return Table().Add(vi);
    } catch (const std::bad_alloc&) {
        return IVI_SESSION_ERROR_OUT_OF_MEMORY;
    }
}

ViStatus IviSession_Dispose(ViSession vi)
{
    auto session = Table().Remove(vi);
    if (!session) return IVI_SESSION_ERROR_INVALID_SESSION;
    std::lock_guard lock(session->mutex);
    session->disposed = true;
    session->released.notify_all();
    return VI_SUCCESS;
}

ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr dataPtr)
{
    return WithSession(vi, [&](Session& session, auto&) {
        session.data = dataPtr;
        return VI_SUCCESS;
    });
}

ViStatus IviSession_GetDataPtr(ViSession vi, ViAddr* dataPtr)
{
    if (dataPtr == nullptr) return IVI_SESSION_ERROR_NULL_POINTER;
    return WithSession(vi, [&](Session& session, auto&) {
        *dataPtr = session.data;
        return VI_SUCCESS;
    });
}

ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock)
{
    return WithSession(vi, [&](Session& session, SessionHold& hold) -> ViStatus {
        if (callerHasLock != nullptr && *callerHasLock) return VI_SUCCESS;
        const auto self = std::this_thread::get_id();
        if (session.depth > 0 && session.owner == self) {
            ++session.depth;
        } else {
            if (session.depth > 0) {
                // Waiting lets the mutex go, so the wait holds the session alive itself.
                hold.alive = session.shared_from_this();
                ++session.waiting;
                session.released.wait(hold.lock, [&] { return session.disposed || session.depth == 0; });
                --session.waiting;
                if (session.disposed) return IVI_SESSION_ERROR_INVALID_SESSION;
            }
            session.owner = self;
            session.depth = 1;
        }
        if (callerHasLock != nullptr) *callerHasLock = VI_TRUE;
        return VI_SUCCESS;
    });
}

ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock)
{
    return WithSession(vi, [&](Session& session, auto&) -> ViStatus {
        if (callerHasLock != nullptr && !*callerHasLock) return VI_SUCCESS;
        if (session.depth == 0 || session.owner != std::this_thread::get_id()) return IVI_SESSION_ERROR_NOT_LOCKED;
        if (--session.depth == 0) {
            session.owner = {};
            if (session.waiting > 0) session.released.notify_one();
        }
        if (callerHasLock != nullptr) *callerHasLock = VI_FALSE;
        return VI_SUCCESS;
    });
}

ViStatus IviSession_SetError(ViSession vi, ViStatus code, ViConstString description)
{
    return WithRecord(vi, [&](ErrorRecord& record) {
        std::string text = description ? description : "";
        record.code = code;
        record.description = std::move(text);
        return VI_SUCCESS;
    });
}

// IVI's convention: the record is retrieved and then cleared, except by a size query (no buffer),
// so that asking for the size first loses nothing.
ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* code, ViChar description[])
{
    return WithRecord(vi, [&](ErrorRecord& record) {
        if (code != nullptr) *code = record.code;
        const ViStatus status = IviCopyTextToBuffer(record.description, bufferSize, description);
        if (bufferSize != 0 && description != nullptr) record = ErrorRecord{};
        return status;
    });
}

ViStatus IviSession_ClearError(ViSession vi)
{
    return WithRecord(vi, [&](ErrorRecord& record) {
        record = ErrorRecord{};
        return VI_SUCCESS;
    });
}

}  // extern "C"
