// The exchange's deadline, size limit and step: the transfers of the byte buffer, and the recovery
// before a command that finds the device out of step.
#include "dfw/session/dfwioexchange.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

HRESULT CIoExchange::ReportReplyInDoubt()
{
    constexpr const char* kText = "The response could not be told apart from what the instrument still owed for "
                                  "earlier commands, and was not taken.";
    return m_pReporter != nullptr ? m_pReporter->ReportIoError(kText) : E_FAIL;
}

HRESULT CIoExchange::ReportResponseTooLong()
{
    char text[160];
    std::snprintf(text, sizeof text, "The response is longer than the session's maximum response size of %lld bytes.",
                  static_cast<long long>(m_cbMaxResponse));
    return m_pReporter != nullptr ? m_pReporter->ReportIoError(text) : E_FAIL;
}

void CIoExchange::LoseStep(bool bResponseOpen)
{
    if (m_recovery != Recovery::Marker) m_bOutOfStep = true;
    if (!bResponseOpen || m_bResponseLeftOpen) return;
    m_bResponseLeftOpen = true;
    if (m_recovery != Recovery::Marker) return;
    if (m_bFiltering) {
        // What the filtered read kept was no reply as far as anyone knows: the policy sees it as
        // the line it began.
        DropStash();
        m_policy.ReplyFailed(false);
        return;
    }
    m_policy.ReplyFailed(m_cbResponseSoFar > 0);
}

void CIoExchange::DropStash()
{
    if (!m_bStashIsReply && !m_stash.empty()) m_policy.Feed(m_stash.data(), m_stash.size(), Clock::now());
    m_stash.clear();
    m_bFiltering = false;
    m_bStashEnded = false;
    m_bStashIsReply = false;
    m_cbStashOut = 0;
}

void CIoExchange::ReadOperationEnded(HRESULT hr, bool bResponseOpen)
{
    // A response that came whole owes nothing more. Where the device has a clear, a reply its
    // reader could not take is cleared away all the same; on a stream line the policy already
    // knows whose it was.
    if (FAILED(hr) && bResponseOpen) {
        if (m_recovery != Recovery::Marker) m_bOutOfStep = true;
        if (!m_bResponseEnded) {
            LoseStep(true);
            return;
        }
    }
    // A reply that came whole but does not serve its command may be another command's (an
    // instrument that sent one unasked puts the line one behind, which nothing else shows): on a
    // stream line its own may still be coming, and the next command realigns first.
    if (FAILED(hr) && m_bResponseEnded && m_recovery == Recovery::Marker && m_policy.InStep() &&
        !m_line.IsTimeout(hr))
        m_policy.ReplyFailed(false);
}

void CIoExchange::DirectReadFailed(bool bBytesArrived, bool /*bStillComing*/)
{
    if (m_recovery != Recovery::Marker) {
        m_bOutOfStep = true;
        return;
    }
    m_policy.ReplyFailed(bBytesArrived, m_bDirectAheadOfInput);
}

void CIoExchange::DirectRawReadEnded(HRESULT hr, bool bBytesArrived)
{
    // The response a formatted read left unfinished has ended under a direct read: the next
    // command has nothing of it to drop, and no wait for a rest that has gone by.
    if (SUCCEEDED(hr) && hr != S_IO_MORE_DATA) m_bResponseEndedDirectly = true;
    // Where a clear brings the device back, VISA's rule alone holds.
    if (m_recovery != Recovery::Marker) return;
    if (FAILED(hr)) {
        m_bDirectReadFailed = true;
        m_bDirectReadMidLine = m_bDirectReadMidLine || bBytesArrived;
        return;
    }
    // A read that reached the end of its reply ends it; one that filled its count leaves it open.
    const bool bOpen = hr == S_IO_MORE_DATA;
    m_bDirectReadFailed = false;
    m_bDirectReadMidLine = bOpen && (m_bDirectReadMidLine || bBytesArrived);
    if (!bOpen) m_policy.LineEndReadDirectly();
}

void CIoExchange::TakeDirectReadFailure()
{
    if (!m_bDirectReadFailed) return;
    m_bDirectReadFailed = false;
    m_policy.ReplyFailed(std::exchange(m_bDirectReadMidLine, false), m_bDirectAheadOfInput);
}

void CIoExchange::NoteDirectCommand(bool bAsksIdentity)
{
    if (m_recovery != Recovery::Marker) return;
    m_policy.DirectCommandStarts(bAsksIdentity);
    // A line that a direct read of a count stopped inside is as unread, whatever else is owed: the
    // realignment never saw it.
    if (m_bDirectReadMidLine) m_bDirectAheadOfInput = true;
}

void CIoExchange::DirectBytesRead(std::string_view bytes)
{
    if (m_recovery != Recovery::Marker || bytes.empty()) return;
    if (!m_policy.WatchesDirectLines()) {
        m_bDirectLineWatched = false;
        return;
    }
    if (!m_bDirectLineWatched) {
        // A line begun before the watch was begun unseen: the next one is seen from its start.
        m_bDirectLineWatched = true;
        m_directLine.clear();
        m_bDirectLineStartSeen = !m_policy.LineOpen() && !m_bDirectReadMidLine;
    }
    const size_t most = m_policy.DirectLineLooked();
    for (;;) {
        const size_t end = bytes.find(m_policy.Terminator());
        const std::string_view part = bytes.substr(0, end);
        if (m_directLine.size() < most) m_directLine.append(part.substr(0, most - m_directLine.size()));
        if (end == std::string_view::npos) return;
        m_policy.LineReadDirectly(m_directLine, m_bDirectLineStartSeen);
        m_directLine.clear();
        m_bDirectLineStartSeen = true;
        bytes.remove_prefix(end + 1);
        if (bytes.empty()) return;
        if (!m_policy.WatchesDirectLines()) {
            m_bDirectLineWatched = false;
            return;
        }
    }
}

void CIoExchange::DirectBytesUnseen()
{
    m_bDirectLineWatched = true;
    m_directLine.clear();
    m_bDirectLineStartSeen = false;
}

namespace {

// Looks only behind each '?', which a search finds fast, so that a long write costs little more.
template <class Char>
bool HasIdentityQuery(std::basic_string_view<Char> text)
{
    constexpr char kQuery[] = "IDN";
    constexpr size_t kLength = sizeof(kQuery) - 1;
    for (size_t mark = text.find(Char('?')); mark != text.npos; mark = text.find(Char('?'), mark + 1)) {
        if (mark < kLength) continue;
        size_t j = 0;
        for (; j < kLength; ++j) {
            Char c = text[mark - kLength + j];
            if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 'a' + 'A');
            if (c != static_cast<Char>(kQuery[j])) break;
        }
        if (j == kLength) return true;
    }
    return false;
}

}  // namespace

bool CIoExchange::AsksIdentity(std::string_view text) { return HasIdentityQuery(text); }

bool CIoExchange::AsksIdentity(std::u16string_view text) { return HasIdentityQuery(text); }

void CIoExchange::NoteInputAheadOfDirect()
{
    // Input still waiting on a line in step when the direct command goes (what a realignment before
    // it found, it read itself), or a line still coming, whose end its read takes first.
    if (m_recovery == Recovery::Marker && ((m_policy.InStep() && m_line.InputWaiting()) || m_policy.LineOpen()))
        m_bDirectAheadOfInput = true;
}

void CIoExchange::NoteUnreadInput()
{
    // The session never pipelines: a reply that no read has taken is stale.
    if (IsOutOfStep() || !m_line.InputWaiting()) return;
    if (m_recovery == Recovery::Marker)
        m_policy.UnreadInput();
    else
        m_bOutOfStep = true;
}

void CIoExchange::DirectWriteCut()
{
    if (m_recovery == Recovery::Marker)
        m_policy.CommandCut();
    else
        m_bOutOfStep = true;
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
        m_bResponseEndedDirectly = false;
        m_cbResponseSoFar = 0;
        m_bResponseLeftOpen = false;
        DropStash();
        if (m_recovery == Recovery::Marker) {
            m_policy.ReplyStarts();
            m_bFiltering = !m_policy.ReplyIsNext();
        }
    }
    // The maximum counts data: the terminator of a response of the maximum size is still taken.
    if (ResponseTooLong(m_cbResponseSoFar + 1)) {
        // What is left of it is the recovery's to drop.
        LoseStep(true);
        return ReportResponseTooLong();
    }
    // A reply that owed lines may still stand in front of gets the time a realignment would have
    // had: the call ends within its time-out and the realignment's.
    // (An echoing instrument's echo of the command comes with the reply: it needs no more time.)
    if (bStartsResponse && m_bFiltering && !m_policy.OnlyEchoesOwed()) AllowForStaleLines();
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
    if (m_bFiltering)
        hr = ReadFiltered(pBuf, cbCount, deadline, pcbArrived);
    else
        hr = m_io.LowLevelReadArrivedNoPoll(pBuf, cbCount, pcbArrived, deadline);
    m_cbResponseSoFar += std::max<LONG>(*pcbArrived, 0);
    if (FAILED(hr)) {
        // The response's rest, or all of it, is still to come; a reply the policy could not tell
        // apart is already owed.
        if (!m_bResponseLeftOpen) LoseStep(true);
        return hr;
    }
    m_bNextReadStartsResponse = hr != S_IO_MORE_DATA;
    m_bResponseEnded = m_bNextReadStartsResponse;
    if (m_bResponseEnded && m_recovery == Recovery::Marker) {
        // A reply that is exactly its command may be the command's echo, not its answer; one that
        // is a given-up marker's answer fails too, and what is owed the probe then shows.
        if (bStartsResponse && !m_bFiltering) {
            const std::string_view line(pBuf, static_cast<size_t>(*pcbArrived));
            const bool bEcho = m_policy.MayBeEchoOfCommand(line);
            if (bEcho) m_policy.EchoOfCommand();
            const bool bGivenUp = !bEcho && m_policy.AnswerOfGivenUpMarker(line);
            if (bEcho || bGivenUp) {
                m_bResponseLeftOpen = true;
                *pcbArrived = 0;
                return ReportReplyInDoubt();
            }
        }
        m_policy.ReplyEnded();
    }
    // A response that a failed read left open, read to its end, leaves nothing behind.
    if (m_bResponseEnded && m_bOutOfStep && m_bResponseLeftOpen && m_recovery == Recovery::DeviceClear) BackInStep();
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
    if (IsOutOfStep()) return S_OK;
    constexpr LONG kDrainChunk = 1000;
    char discarded[kDrainChunk];
    const IoDeadline deadline = CallDeadline();
    int64_t cbDrained = 0;
    HRESULT hr;
    do {
        if (ResponseTooLong(m_cbResponseSoFar + cbDrained)) {
            LoseStep(true);
            return ReportResponseTooLong();
        }
        if (WaitedPast(deadline)) {
            m_cbResponseSoFar += cbDrained;
            LoseStep(true);
            return m_line.ReportCallTimeout();
        }
        m_bCallHasRead = true;
        LONG cbArrived = 0;
        if (m_bFiltering)
            hr = ReadFiltered(discarded, kDrainChunk, deadline, &cbArrived);
        else
            hr = m_io.LowLevelReadArrivedNoPoll(discarded, kDrainChunk, &cbArrived, deadline);
        cbDrained += std::clamp<LONG>(cbArrived, 0, kDrainChunk);
        if (FAILED(hr)) {
            m_cbResponseSoFar += cbDrained;
            if (!m_bResponseLeftOpen) LoseStep(true);
            return hr;
        }
    } while (hr == S_IO_MORE_DATA);
    m_bNextReadStartsResponse = true;
    m_bResponseEnded = true;
    if (m_recovery == Recovery::Marker) m_policy.ReplyEnded();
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
    if (*pcbSent > 0) {
        m_bCommandStarted = true;
        if (m_recovery == Recovery::Marker) m_policy.CommandBytes(std::string_view(pBuf, static_cast<size_t>(*pcbSent)));
    }
    // The device holds part of the command: no reply can be counted on. One that got none of it
    // is as it was.
    if ((FAILED(hr) || *pcbSent < cbCount) && m_bCommandStarted) {
        if (m_recovery == Recovery::Marker)
            m_policy.CommandCut();
        else
            m_bOutOfStep = true;
    }
    // A new reply may follow.
    if (*pcbSent > 0) m_bResponseEnded = false;
    return hr;
}

HRESULT CIoExchange::BeginCommand(bool bResponseUnfinished)
{
    m_bCommandStarted = false;
    m_bDirectLineWatched = false;
    TakeDirectReadFailure();
    // The driver's own command never pipelines: the rest of a line that a direct read of a count
    // left open is owed in front of its reply.
    if (std::exchange(m_bDirectReadMidLine, false) && m_recovery == Recovery::Marker) m_policy.ReplyFailed(true);
    if (std::exchange(m_bResponseEndedDirectly, false)) bResponseUnfinished = false;
    if (!IsOutOfStep() && bResponseUnfinished && FAILED(DiscardResponse())) {
        // What could not be read and dropped is the recovery's; that failure is not this command's.
        LoseStep(true);
        SetErrorInfo(0, nullptr);
    }
    m_bNextReadStartsResponse = true;
    if (m_recovery == Recovery::Marker) DropStash();
    NoteUnreadInput();
    if (std::exchange(m_bDirectAheadOfInput, false)) m_policy.StepInDoubt();
    const HRESULT hr = NeedsRecovery() ? Recover() : S_OK;
    if (SUCCEEDED(hr) && m_recovery == Recovery::Marker) m_policy.CommandStarts(Clock::now());
    return hr;
}

HRESULT CIoExchange::Recover(bool bDirect)
{
    m_bNextReadStartsResponse = true;
    m_bDirectLineWatched = false;
    if (m_recovery == Recovery::Marker) return RecoverByMarker(bDirect);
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

HRESULT CIoExchange::DeviceCleared(bool bResponseOpen, bool bReadOut)
{
    m_bNextReadStartsResponse = true;
    m_bDirectLineWatched = false;
    if (m_recovery != Recovery::Marker) {
        BackInStep();
        return S_OK;
    }
    // A raw socket or serial line drops only what has arrived: the clear cannot reach the
    // instrument, and what it still owes is kept. A response the caller left open is owed too.
    if (bResponseOpen && !m_bResponseEnded && !m_bResponseLeftOpen) LoseStep(true);
    DropStash();
    if (!bReadOut) {
        m_policy.Cleared();
        return S_OK;
    }
    return ReadOutArrived();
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
