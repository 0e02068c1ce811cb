#pragma once
// CTimeoutOverride: the time-out argument of a session operation, in force for the length of one
// scope. A value below -1 leaves the session's time-out alone; -1 or more is set when the scope
// opens and the previous value set again when it closes, on every path. Failures to read or set
// the time-out do not change the operation's result: when the current value cannot be read,
// nothing is set and nothing restored.
#include "dfw/shared/dfwio.h"

class CTimeoutOverride {
public:
    CTimeoutOverride(IIoSession* pSession, LONG lTimeout);
    ~CTimeoutOverride();
    CTimeoutOverride(const CTimeoutOverride&) = delete;
    CTimeoutOverride& operator=(const CTimeoutOverride&) = delete;
    // The session's own time-out that the scope stands in for; kIoKeepTimeout when it set none.
    LONG SavedTimeout() const { return m_lSavedTimeout; }

private:
    LONG m_lSavedTimeout = kIoKeepTimeout;  // kIoKeepTimeout: nothing to restore
    IIoSession* m_pSession;
};
