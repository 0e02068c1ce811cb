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
        m_callStart = Clock::now();
        m_callFirstDeadline = IoDeadline::After(m_callStart, m_lCallTimeout);
        m_callDeadline = m_callFirstDeadline;
    }
    return m_callDeadline;
}

bool CIoExchange::WaitedPast(const IoDeadline& deadline) const
{
    return m_bCallHasRead && m_callDepth > 0 && deadline.WaitMs() == 0;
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
    const bool bFirstReport = !bResponseOpen || !m_bResponseLeftOpen;
    if (bResponseOpen) m_bResponseLeftOpen = true;
    if (m_recovery != Recovery::Identity) {
        m_bOutOfStep = true;
        return;
    }
    m_bOpenLineOwed = false;
    // A "*IDN?" whose reply never came whole owes its identity, which a probe's then follows.
    if (bFirstReport && bResponseOpen && m_bCommandAsksIdentity && !m_bResponseEnded)
        m_step.IdentityQueryFailed();
    else
        m_step.LoseStep();
}

void CIoExchange::ReadOperationEnded(HRESULT hr, bool bResponseOpen)
{
    if (SUCCEEDED(hr)) return;
    // A response that came whole owes nothing more, but one that does not serve its command (it
    // does not parse) may be another command's: on a stream line its own may still be coming.
    if (bResponseOpen && !m_bResponseEnded) {
        LoseStep(true);
        return;
    }
    if (bResponseOpen) m_bOutOfStep = m_bOutOfStep || m_recovery == Recovery::DeviceClear;
    if (m_bResponseEnded && m_recovery == Recovery::Identity) LoseStep(false);
}

void CIoExchange::DirectReadEnded(HRESULT hr)
{
    if (FAILED(hr)) {
        m_bDirectAtLineStart = false;
        m_directLine.clear();
        LoseStep(false);
        return;
    }
    m_bDirectAtLineStart = hr != S_IO_MORE_DATA;
    m_bDirectReadMidLine = !m_bDirectAtLineStart;
    if (m_bDirectAtLineStart) {
        // The response a formatted read left unfinished has ended under a direct read: the next
        // command has nothing of it to drop. A line that is a command's echo answers nothing.
        m_bResponseEndedDirectly = true;
        std::string_view line(m_directLine);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        const bool bEcho = std::find(m_echoes.begin(), m_echoes.end(), line) != m_echoes.end();
        if (m_directOwed > 0 && !bEcho) --m_directOwed;
        // A reply: every echo of a command before it has come or never will.
        if (!bEcho && !m_directLine.empty()) m_echoes.clear();
        m_directLine.clear();
    }
}

void CIoExchange::DirectBytesSeen(std::string_view bytes)
{
    if (m_directLine.size() < kMostKept + 2) m_directLine.append(bytes.substr(0, kMostKept + 2 - m_directLine.size()));
}

void CIoExchange::KeepCommandEcho()
{
    // The last command's echo may still come in front of a later reply.
    if (m_recovery != Recovery::Identity || !m_bCommandStarted || m_bCommandEchoKept) return;
    m_bCommandEchoKept = true;
    if (m_cbCommand != m_commandHead.size()) return;
    const std::string_view last(m_commandHead);
    size_t end = last.size();
    while (end > 0 && (last[end - 1] == '\n' || last[end - 1] == '\r')) --end;
    KeepEcho(last.substr(0, end));
}

void CIoExchange::KeepEcho(std::string_view text)
{
    if (text.empty()) return;
    m_echoes.emplace_back(text);
    if (m_echoes.size() > kMostEchoes) m_echoes.pop_front();
}

void CIoExchange::DirectWriteCut() { LoseStep(false); }

namespace {

// Looks only behind each '?', which a search finds fast, so that a long write costs little more.
template <class Char>
CIoExchange::DirectCommand CommandOf(std::basic_string_view<Char> text)
{
    constexpr char kQuery[] = "IDN";
    constexpr size_t kLength = sizeof(kQuery) - 1;
    CIoExchange::DirectCommand command{false, false, {}};
    for (size_t mark = text.find(Char('?')); mark != text.npos; mark = text.find(Char('?'), mark + 1)) {
        command.mayAsk = true;
        if (mark < kLength) continue;
        size_t j = 0;
        for (; j < kLength; ++j) {
            Char c = text[mark - kLength + j];
            if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 'a' + 'A');
            if (c != static_cast<Char>(kQuery[j])) break;
        }
        if (j == kLength) {
            command.asksIdentity = true;
            break;
        }
    }
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == Char('\n') || text[end - 1] == Char('\r'))) --end;
    if (end <= CIoExchange::kMostEchoText)
        for (size_t i = 0; i < end; ++i) command.text.push_back(static_cast<char>(text[i]));
    return command;
}

}  // namespace

CIoExchange::DirectCommand CIoExchange::DirectCommandOf(std::string_view text) { return CommandOf(text); }

CIoExchange::DirectCommand CIoExchange::DirectCommandOf(std::u16string_view text) { return CommandOf(text); }

HRESULT CIoExchange::BeforeDirectCommand(DirectCommand command)
{
    KeepCommandEcho();
    m_bDirectAsksIdentity = command.asksIdentity;
    m_directText = command.text;
    HRESULT hr = S_OK;
    // A direct command may go ahead of replies a direct command is owed, as VISA lets it; bytes
    // nothing is owed are stale, as before the driver's own command.
    const bool bNothingOwed = m_directOwed == 0 && !m_bDirectReadMidLine && (m_bNextReadStartsResponse || m_bResponseEnded);
    if (m_recovery == Recovery::Identity && !IsOutOfStep() && bNothingOwed && StaleInputWaiting()) LoseStep(false);
    if (IsOutOfStep()) {
        m_bCommandAsksIdentity = false;
        hr = Recover();
    }
    if (SUCCEEDED(hr) && m_recovery == Recovery::Identity && std::exchange(m_bDirectReadMidLine, false)) {
        // A new message ends what the instrument was still sending of a line a direct read stopped
        // inside, as an IEEE 488.2 instrument discards a response nobody read: the next read drops
        // that line's rest rather than hand it out as this command's reply.
        m_bOpenLineOwed = true;
        m_directLine.clear();
        if (m_directOwed > 0) --m_directOwed;
    }
    if (SUCCEEDED(hr) && m_recovery == Recovery::Identity) {
        // The rest of a reply that a buffered read left open comes first, and ends a line too.
        if (!IsOutOfStep() && !m_bNextReadStartsResponse && !m_bResponseEnded && m_directOwed < UINT32_MAX)
            ++m_directOwed;
        if (command.mayAsk && m_directOwed < UINT32_MAX) ++m_directOwed;
        m_step.CommandSent();
        KeepEcho(command.text);
    }
    return hr;
}

void CIoExchange::NoteUnreadInput()
{
    if (IsOutOfStep()) return;
    // The session never pipelines: a reply that no read has taken is stale, and so is one a
    // direct command may still be owed, or the rest of a line a direct read stopped inside.
    const bool bDirectLeft = m_recovery == Recovery::Identity && (m_directOwed > 0 || m_bDirectReadMidLine);
    if (bDirectLeft || (m_recovery == Recovery::Identity ? StaleInputWaiting() : m_line.InputWaiting())) LoseStep(false);
    m_directOwed = 0;
    m_bDirectReadMidLine = false;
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
    }
    // The maximum counts data: the terminator of a response of the maximum size is still taken.
    if (ResponseTooLong(m_cbResponseSoFar + 1)) {
        // What is left of it is the recovery's to drop.
        LoseStep(true);
        return ReportResponseTooLong();
    }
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
    if (m_recovery == Recovery::Identity && (bStartsResponse || m_bStashing))
        hr = ReadFirstLine(pBuf, cbCount, deadline, pcbArrived);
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
    // A response that a failed read left open, read to its end, leaves nothing behind.
    if (m_bResponseEnded && m_bOutOfStep && m_bResponseLeftOpen && m_recovery == Recovery::DeviceClear)
        m_bOutOfStep = false;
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
    if (m_bStashing) {
        const bool bEnded = m_bStashEnded;
        DropStash();
        if (bEnded) {
            m_bNextReadStartsResponse = true;
            m_bResponseEnded = true;
            return S_OK;
        }
    }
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
    if (*pcbSent > 0) {
        if (!m_bCommandStarted) {
            m_bCommandEchoKept = false;
            m_step.CommandSent();
        }
        m_bCommandStarted = true;
        m_bAnythingSent = true;
        // What a reply's first line is held against: the command's first bytes and its length.
        const std::string_view sent(pBuf, static_cast<size_t>(*pcbSent));
        if (m_commandHead.size() < kMostKept) m_commandHead.append(sent.substr(0, kMostKept - m_commandHead.size()));
        m_cbCommand += sent.size();
        m_bCommandAsksIdentity = m_bCommandAsksIdentity || DirectCommandOf(m_commandHead).asksIdentity ||
                                 DirectCommandOf(sent).asksIdentity;
    }
    // The device holds part of the command: no reply can be counted on. One that got none of it
    // is as it was.
    if ((FAILED(hr) || *pcbSent < cbCount) && m_bCommandStarted) LoseStep(false);
    // A new reply may follow.
    if (*pcbSent > 0) m_bResponseEnded = false;
    return hr;
}

HRESULT CIoExchange::BeginCommand(bool bResponseUnfinished)
{
    KeepCommandEcho();
    m_bCommandStarted = false;
    m_commandHead.clear();
    m_cbCommand = 0;
    m_bCommandAsksIdentity = false;
    if (std::exchange(m_bResponseEndedDirectly, false)) bResponseUnfinished = false;
    if (!IsOutOfStep() && bResponseUnfinished && FAILED(DiscardResponse())) {
        // What could not be read and dropped is the recovery's; that failure is not this command's.
        LoseStep(true);
        SetErrorInfo(0, nullptr);
    }
    m_bNextReadStartsResponse = true;
    DropStash();
    NoteUnreadInput();
    return IsOutOfStep() ? Recover() : S_OK;
}

HRESULT CIoExchange::Recover()
{
    m_bNextReadStartsResponse = true;
    DropStash();
    if (m_recovery == Recovery::Identity) return RecoverByIdentity();
    // The device clear counts toward the call's deadline, so the command after it gets only what
    // is left. A device that cannot be cleared now is tried again before the command after this
    // one; the command's own transfer reports what is wrong with the connection.
    m_bCallHasRead = true;
    if (FAILED(m_line.ClearWithin(CallDeadline()))) {
        m_bOutOfStep = true;
        SetErrorInfo(0, nullptr);
    }
    return S_OK;
}

HRESULT CIoExchange::DeviceCleared(bool bResponseOpen)
{
    m_bNextReadStartsResponse = true;
    DropStash();
    if (m_recovery != Recovery::Identity) {
        m_bOutOfStep = false;
        return S_OK;
    }
    // A raw socket or serial line drops only what has arrived: the clear cannot reach the
    // instrument, and what it still owes may come.
    LoseStep(bResponseOpen && !m_bResponseEnded);
    return S_OK;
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
