// The exchange's deadline, size limit and step: the transfers of the byte buffer, and the recovery
// before a command that finds the device out of step.
#include "dfw/session/dfwioexchange.h"

#include <algorithm>
#include <cstdio>

#include "platform/com/errorinfo.h"

CIoExchange::CIoExchange(IIoSession& session, ILowLevelIo& io, IExchangeLine& line, IErrorReporter* pReporter)
    : m_session(session), m_io(io), m_line(line), m_pReporter(pReporter)
{
}

void CIoExchange::BeginCall(LONG lTimeout)
{
    if (m_callDepth++ > 0) return;
    m_lCallTimeout = lTimeout;
    m_bCallDeadlineMade = false;
    m_bCallRealigned = false;
    m_bCallHasRead = false;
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

IoDeadline CIoExchange::CallDeadline()
{
    if (m_callDepth == 0) return IoDeadline::After(Clock::now(), SessionTimeout());
    if (!m_bCallDeadlineMade) {
        // A call that never reaches the device reads neither the clock nor the session's time-out.
        m_bCallDeadlineMade = true;
        if (m_lCallTimeout <= kIoKeepTimeout) m_lCallTimeout = SessionTimeout();
        m_callFirstDeadline = IoDeadline::After(Clock::now(), m_lCallTimeout);
        m_callDeadline = m_callFirstDeadline;
    }
    return m_callDeadline;
}

bool CIoExchange::WaitedPast(const IoDeadline& deadline) const
{
    return m_bCallHasRead && m_callDepth > 0 && deadline.WaitMs() == 0;
}

void CIoExchange::AllowForStaleLines()
{
    if (m_callDepth == 0 || m_bCallRealigned || CallDeadline().IsNever()) return;
    const LONG lRealign = SessionTimeout();
    if (lRealign < 0) return;
    m_bCallHasRead = true;
    m_callDeadline = m_callFirstDeadline.Plus(std::chrono::milliseconds(lRealign));
}

HRESULT CIoExchange::ReportResponseTooLong()
{
    char text[160];
    std::snprintf(text, sizeof text, "The response is longer than the session's maximum response size of %lld bytes.",
                  static_cast<long long>(m_cbMaxResponse));
    return m_pReporter != nullptr ? m_pReporter->ReportIoError(text) : E_FAIL;
}

void CIoExchange::LoseStep(bool bResponseOpen, bool bStillComing)
{
    m_bOutOfStep = true;
    if (!bResponseOpen || m_bResponseLeftOpen) return;
    m_bResponseLeftOpen = true;
    // A line came after the command and was taken for the rest of a cut line owed before it; when
    // nothing follows, that line may have been this reply (the cut line's rest never came), and
    // counting this one owed too would take every later reply for the one before. Not so where a marker that
    // went out before the command is unanswered and the instrument is known to answer markers:
    // this reply is behind that answer.
    const bool bHeldBehindMarker = m_markers.Unanswered() > 0 && m_markers.AnswersMarkers();
    if (m_bDroppedInFront && m_cbResponseSoFar == 0 && m_markers.OwedReplies() == 0 && !bHeldBehindMarker) return;
    m_markers.ResponseLeftOpen(m_cbResponseSoFar > 0, bStillComing);
}

void CIoExchange::BackInStep()
{
    m_bOutOfStep = false;
    m_quietTimeouts = 0;
}

void CIoExchange::ReadOperationEnded(HRESULT hr, bool bResponseOpen)
{
    if (FAILED(hr) && bResponseOpen) {
        // A response that came whole owes nothing more; but a reply its reader could not take may
        // belong to another command, so the line is brought back all the same.
        m_bOutOfStep = true;
        if (!m_bResponseEnded) LoseStep(true);
    }
}

void CIoExchange::DirectReadFailed(bool bBytesArrived, bool bStillComing)
{
    m_bOutOfStep = true;
    m_markers.ResponseLeftOpen(bBytesArrived, bStillComing);
}

int64_t CIoExchange::ResponseRoom() const
{
    return m_cbMaxResponse + m_cbReadTerm - (m_bNextReadStartsResponse ? 0 : m_cbResponseSoFar);
}

HRESULT CIoExchange::ReadResponse(char* pBuf, LONG cbCount, LONG* pcbArrived)
{
    *pcbArrived = 0;
    const bool bStartsResponse = m_bNextReadStartsResponse;
    if (bStartsResponse) {
        m_cbResponseSoFar = 0;
        m_bResponseLeftOpen = false;
        m_bDroppedInFront = false;
    }
    // The maximum counts data: the terminator of a response of the maximum size is still taken.
    if (ResponseTooLong(m_cbResponseSoFar + 1)) {
        // What is left of it is the recovery's to drop.
        LoseStep(true, true);
        return ReportResponseTooLong();
    }
    const bool bStaleLinesFirst =
        bStartsResponse && m_recovery == Recovery::Marker && m_markers.ExpectsStaleLines();
    if (bStaleLinesFirst && m_markers.OwesLines()) AllowForStaleLines();
    // A read of a call that has waited gives up at once when the deadline has passed, however the
    // bytes keep coming: the transport below ends only its own read by the deadline. The call's
    // first read takes what has arrived, as a time-out of 0 does.
    const IoDeadline deadline = CallDeadline();
    if (WaitedPast(deadline)) {
        LoseStep(true);
        return m_line.ReportCallTimeout();
    }
    m_bCallHasRead = true;
    m_bNextReadStartsResponse = false;
    m_bResponseEnded = false;
    HRESULT hr;
    if (bStaleLinesFirst)
        hr = ReadPastStaleLines(pBuf, cbCount, deadline, pcbArrived);
    else
        hr = m_io.LowLevelReadArrivedNoPoll(pBuf, cbCount, pcbArrived, deadline);
    m_cbResponseSoFar += std::max<LONG>(*pcbArrived, 0);
    if (FAILED(hr)) {
        // The response's rest, or all of it, is still to come.
        LoseStep(true);
        return hr;
    }
    m_bNextReadStartsResponse = hr != S_IO_MORE_DATA;
    m_bResponseEnded = m_bNextReadStartsResponse;
    // A response that a failed read left open, read to its end, leaves nothing behind, unless
    // more was owed.
    if (m_bResponseEnded && m_bOutOfStep && m_bResponseLeftOpen &&
        (m_recovery == Recovery::DeviceClear || m_markers.OpenResponseEnded()))
        BackInStep();
    // One that ended past the limit within this read is too long all the same.
    if (m_bNextReadStartsResponse && ResponseTooLong(m_cbResponseSoFar)) {
        *pcbArrived = 0;
        return ReportResponseTooLong();
    }
    return hr;
}

HRESULT CIoExchange::DiscardResponse()
{
    // Out of step, the recovery before the next command drops it; nothing is waited for here.
    if (m_bOutOfStep) return S_OK;
    constexpr LONG kDrainChunk = 1000;
    char discarded[kDrainChunk];
    const IoDeadline deadline = CallDeadline();
    int64_t cbDrained = 0;
    HRESULT hr;
    do {
        if (ResponseTooLong(m_cbResponseSoFar + cbDrained)) {
            LoseStep(true, true);
            return ReportResponseTooLong();
        }
        if (WaitedPast(deadline)) {
            m_cbResponseSoFar += cbDrained;
            LoseStep(true);
            return m_line.ReportCallTimeout();
        }
        m_bCallHasRead = true;
        LONG cbArrived = 0;
        hr = m_io.LowLevelReadArrivedNoPoll(discarded, kDrainChunk, &cbArrived, deadline);
        cbDrained += std::clamp<LONG>(cbArrived, 0, kDrainChunk);
        if (FAILED(hr)) {
            m_cbResponseSoFar += cbDrained;
            LoseStep(true);
            return hr;
        }
    } while (hr == S_IO_MORE_DATA);
    m_bNextReadStartsResponse = true;
    m_bResponseEnded = true;
    return hr;
}

HRESULT CIoExchange::WriteCommand(const char* pBuf, LONG cbCount, LONG* pcbSent)
{
    *pcbSent = 0;
    const IoDeadline deadline = CallDeadline();
    // A command that would go out after the deadline is not sent at all: one that never went out
    // disturbs nothing. Only a write after a wait of the call can find it passed.
    HRESULT hr = S_OK;
    if (WaitedPast(deadline)) hr = m_line.ReportCallTimeout();
    if (SUCCEEDED(hr)) hr = m_io.LowLevelWriteSentNoPoll(pBuf, cbCount, pcbSent, deadline);
    if (*pcbSent > 0) m_bCommandStarted = true;
    // The device holds part of the command: no reply can be counted on. One that got none of it
    // is as it was.
    if ((FAILED(hr) || *pcbSent < cbCount) && m_bCommandStarted) m_bOutOfStep = true;
    // A new reply may follow.
    if (*pcbSent > 0) m_bResponseEnded = false;
    return hr;
}

HRESULT CIoExchange::BeginCommand(bool bResponseUnfinished)
{
    m_bCommandStarted = false;
    if (!m_bOutOfStep && bResponseUnfinished && FAILED(DiscardResponse())) {
        // What could not be read and dropped is the recovery's; that failure is not this command's.
        LoseStep(true);
        SetErrorInfo(0, nullptr);
    }
    m_bNextReadStartsResponse = true;
    // The session never pipelines: a reply that no read has taken is stale.
    if (!m_bOutOfStep && m_line.InputWaiting()) m_bOutOfStep = true;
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
    if (FAILED(m_session.Clear())) {
        m_bOutOfStep = true;
        SetErrorInfo(0, nullptr);
    }
    return S_OK;
}

void CIoExchange::DeviceCleared(bool bResponseOpen)
{
    m_bNextReadStartsResponse = true;
    BackInStep();
    // A raw socket or serial line drops only what has arrived. The caller's clear is taken at its
    // word for whole replies still owed; the markers' answers stay known and are dropped when they
    // come. But the rest of a line already open would run into the next reply: that one the
    // marker must bring back.
    if (m_recovery != Recovery::Marker) return;
    bool bLineOpen = m_markers.Cleared();
    if (!bLineOpen && bResponseOpen && m_cbResponseSoFar > 0 && !m_bResponseEnded) {
        m_markers.ResponseLeftOpen(true);
        bLineOpen = true;
    }
    if (bLineOpen) m_bOutOfStep = true;
}

// ---------------------------------------------------------------- the device's settings

HRESULT CIoExchange::SetTerminationCharacterEnabled(bool bEnabled)
{
    return m_io.SetTerminationCharacterEnabled(bEnabled);
}

HRESULT CIoExchange::GetTerminationCharacterEnabled(bool* pbEnabled)
{
    return m_io.GetTerminationCharacterEnabled(pbEnabled);
}

HRESULT CIoExchange::GetTerminationCharacter(BYTE* pcTermChar) { return m_session.GetTerminationCharacter(pcTermChar); }

HRESULT CIoExchange::SetSendEndEnabled(bool bEnabled) { return m_io.SetSendEndEnabled(bEnabled); }

HRESULT CIoExchange::GetSendEndEnabled(bool* pbEnabled) { return m_io.GetSendEndEnabled(pbEnabled); }
