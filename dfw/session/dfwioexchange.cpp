// The exchange's deadline, size limit and step: the transfers of the byte buffer, and the recovery
// before a command that finds the device out of step.
#include "dfw/session/dfwioexchange.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "dfw/session/dfwiosession.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

CIoExchange::CIoExchange(CIoSession& session, IErrorReporter* pReporter) : m_session(session), m_pReporter(pReporter)
{
}

void CIoExchange::BeginCall()
{
    if (m_callDepth++ > 0) return;
    m_bCallHasRead = false;
    m_bCallDeadlineKnown = false;
    m_bCallHasDeadline = false;
    m_callStart = Clock::now();
}

void CIoExchange::EndCall()
{
    if (m_callDepth > 0) --m_callDepth;
}

LONG CIoExchange::SessionTimeout()
{
    LONG lTimeout = -1;
    return SUCCEEDED(m_session.GetTimeout(&lTimeout)) ? lTimeout : -1;
}

// The first transfer of a call runs under the session's time-out as it stands, which the call
// began with; every later one gets only what is left of it.
HRESULT CIoExchange::CallTimeLeft(LONG* plTimeout)
{
    *plTimeout = kIoKeepTimeout;
    if (m_callDepth == 0 || !m_bCallHasRead) return S_OK;
    if (!m_bCallDeadlineKnown) {
        // Most calls transfer once; the deadline is settled only for those that go on.
        m_bCallDeadlineKnown = true;
        const LONG lCallTimeout = SessionTimeout();
        m_bCallHasDeadline = lCallTimeout >= 0;
        if (m_bCallHasDeadline) m_callDeadline = m_callStart + std::chrono::milliseconds(lCallTimeout);
    }
    if (!m_bCallHasDeadline) return S_OK;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_callDeadline - Clock::now()).count();
    if (left <= 0) {
        MarkOutOfStep();
        return m_session.ReportCallTimeout();
    }
    *plTimeout = static_cast<LONG>(std::min<int64_t>(left, INT32_MAX));
    return S_OK;
}

HRESULT CIoExchange::ResponseTooLong()
{
    char text[160];
    std::snprintf(text, sizeof text, "The response is longer than the session's maximum response size of %lld bytes.",
                  static_cast<long long>(m_cbMaxResponse));
    return m_pReporter->ReportIoError(text);
}

int64_t CIoExchange::ResponseRoom() const
{
    return m_cbMaxResponse + m_cbReadTerm - (m_bNextReadStartsResponse ? 0 : m_cbResponseSoFar);
}

HRESULT CIoExchange::ReadResponse(char* pBuf, LONG cbCount, LONG* pcbArrived)
{
    *pcbArrived = 0;
    if (m_bNextReadStartsResponse) m_cbResponseSoFar = 0;
    // The maximum counts data: the terminator of a response of the maximum size is still taken.
    const int64_t cbLimit = m_cbMaxResponse + m_cbReadTerm;
    if (m_cbResponseSoFar >= cbLimit) {
        // What is left of it is the recovery's to drop.
        MarkOutOfStep();
        return ResponseTooLong();
    }
    LONG lTimeout = kIoKeepTimeout;
    HRESULT hr = CallTimeLeft(&lTimeout);
    if (FAILED(hr)) return hr;
    m_bCallHasRead = true;
    hr = m_session.LowLevelReadArrivedNoPoll(pBuf, cbCount, pcbArrived, lTimeout);
    if (FAILED(hr)) {
        // The response's rest, or all of it, is still to come.
        MarkOutOfStep();
        return hr;
    }
    m_cbResponseSoFar += std::max<LONG>(*pcbArrived, 0);
    m_bNextReadStartsResponse = hr != S_IO_MORE_DATA;
    // A response read to its end leaves nothing behind that could answer a later command, unless
    // a marker's answer is still on its way.
    if (m_bNextReadStartsResponse && m_markersUnanswered == 0) m_bOutOfStep = false;
    // One that ended past the limit within this read is too long all the same.
    if (m_bNextReadStartsResponse && m_cbResponseSoFar > cbLimit) {
        *pcbArrived = 0;
        return ResponseTooLong();
    }
    return hr;
}

HRESULT CIoExchange::DiscardResponse()
{
    // Out of step, the recovery before the next command drops it; nothing is waited for here.
    if (m_bOutOfStep) return S_OK;
    constexpr LONG kDrainChunk = 1000;
    const int64_t cbBudget = std::max<int64_t>(0, m_cbMaxResponse - m_cbResponseSoFar);
    int64_t cbDrained = 0;
    HRESULT hr;
    do {
        if (cbDrained > cbBudget) {
            MarkOutOfStep();
            return ResponseTooLong();
        }
        LONG lTimeout = kIoKeepTimeout;
        hr = CallTimeLeft(&lTimeout);
        if (FAILED(hr)) return hr;
        m_bCallHasRead = true;
        BSTR discarded = nullptr;
        hr = m_session.LowLevelReadStringNoPoll(&discarded, kDrainChunk, lTimeout);
        cbDrained += SysStringLen(discarded);
        SysFreeString(discarded);
        if (FAILED(hr)) {
            MarkOutOfStep();
            return hr;
        }
    } while (hr == S_IO_MORE_DATA);
    m_bNextReadStartsResponse = true;
    return hr;
}

HRESULT CIoExchange::WriteCommand(const char* pBuf, LONG cbCount, LONG* pcbSent)
{
    *pcbSent = 0;
    LONG lTimeout = kIoKeepTimeout;
    HRESULT hr = CallTimeLeft(&lTimeout);
    if (SUCCEEDED(hr)) hr = m_session.LowLevelWriteNoPoll(pBuf, cbCount, pcbSent, lTimeout);
    // The device holds part of the command or none of it: no reply can be counted on.
    if (FAILED(hr) || *pcbSent < cbCount) MarkOutOfStep();
    return hr;
}

HRESULT CIoExchange::BeginCommand(bool bResponseUnfinished)
{
    if (!m_bOutOfStep && bResponseUnfinished && FAILED(DiscardResponse())) {
        // What could not be read and dropped is the recovery's; that failure is not this command's.
        MarkOutOfStep();
        SetErrorInfo(0, nullptr);
    }
    m_bNextReadStartsResponse = true;
    // The session never pipelines: a reply that no read has taken is stale.
    if (!m_bOutOfStep && m_session.InputWaiting()) MarkOutOfStep();
    return m_bOutOfStep ? Recover() : S_OK;
}

HRESULT CIoExchange::Recover()
{
    m_bNextReadStartsResponse = true;
    if (m_recovery == Recovery::Marker) return RecoverByMarker();
    // The device clear counts toward the call's deadline, so the command after it gets only what
    // is left. A device that cannot be cleared now is tried again before the command after this
    // one; the command's own transfer reports what is wrong with the connection.
    m_bCallHasRead = true;
    m_bOutOfStep = FAILED(m_session.Clear());
    if (m_bOutOfStep) SetErrorInfo(0, nullptr);
    return S_OK;
}

void CIoExchange::DeviceCleared(bool bResponseOpen)
{
    m_bNextReadStartsResponse = true;
    m_markerTail.clear();
    if (m_recovery == Recovery::DeviceClear) {
        // The device dropped what it had pending for the session.
        m_bOutOfStep = false;
        return;
    }
    // A raw socket or serial line drops only what has arrived: the rest of a response, and every
    // marker's answer, may still come.
    if (bResponseOpen) m_bOutOfStep = true;
}

// ---------------------------------------------------------------- the device's settings

HRESULT CIoExchange::SetTerminationCharacterEnabled(bool bEnabled)
{
    return static_cast<ILowLevelIo&>(m_session).SetTerminationCharacterEnabled(bEnabled);
}

HRESULT CIoExchange::GetTerminationCharacterEnabled(bool* pbEnabled)
{
    return static_cast<ILowLevelIo&>(m_session).GetTerminationCharacterEnabled(pbEnabled);
}

HRESULT CIoExchange::GetTerminationCharacter(BYTE* pcTermChar)
{
    return static_cast<IIoSession&>(m_session).GetTerminationCharacter(pcTermChar);
}

HRESULT CIoExchange::SetSendEndEnabled(bool bEnabled)
{
    return static_cast<ILowLevelIo&>(m_session).SetSendEndEnabled(bEnabled);
}

HRESULT CIoExchange::GetSendEndEnabled(bool* pbEnabled)
{
    return static_cast<ILowLevelIo&>(m_session).GetSendEndEnabled(pbEnabled);
}
