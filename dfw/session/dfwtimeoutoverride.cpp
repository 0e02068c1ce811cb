/*
 * Reads the session's time-out before replacing it, and uses the saved value itself as the flag
 * that tells the destructor whether to restore.
 */
#include "dfw/session/dfwtimeoutoverride.h"

CTimeoutOverride::CTimeoutOverride(IIoSession* pSession, LONG lTimeout) : m_pSession(pSession)
{
    if (lTimeout <= kIoKeepTimeout) return;
    LONG lCurrent = kIoKeepTimeout;
    if (FAILED(m_pSession->GetTimeout(&lCurrent))) return;
    m_lSavedTimeout = lCurrent;
    m_pSession->SetTimeout(lTimeout);
}

CTimeoutOverride::~CTimeoutOverride()
{
    if (m_lSavedTimeout != kIoKeepTimeout) m_pSession->SetTimeout(m_lSavedTimeout);
}
