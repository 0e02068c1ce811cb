#include "dfw/session/dfwtimeoutoverride.h"

CTimeoutOverride::CTimeoutOverride(IIoSession* pSession, LONG lTimeout) : m_pSession(pSession)
{
    if (lTimeout <= kKeep) return;
    LONG lCurrent = kKeep;
    if (FAILED(m_pSession->GetTimeout(&lCurrent))) return;
    m_lSavedTimeout = lCurrent;
    m_pSession->SetTimeout(lTimeout);
}

CTimeoutOverride::~CTimeoutOverride()
{
    if (m_lSavedTimeout != kKeep) m_pSession->SetTimeout(m_lSavedTimeout);
}
