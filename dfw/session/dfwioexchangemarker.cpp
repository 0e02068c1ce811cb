// The recovery of a raw socket or serial line, which has no device clear: marker queries that
// every IEEE 488.2 instrument answers in order, and every byte up to the answer of the newest one
// dropped. "*OPC?" is answered "1" once all pending operations are complete and changes no
// setting; the queries of one message are answered as one line, their answers joined by ';'. A
// marker is three or more of them, so that no reply of the driver's own commands (its one "*OPC?"
// goes alone) and no late "1;1" can be its answer; CMarkerTracker keeps the counts of unanswered
// markers apart and says which line answers which.
//
// The wait for the answer comes on top of the call's own time-out, at most one time-out. Markers
// are not sent blindly behind each other: one goes out when the last thing owed is no marker,
// when the newest may have been taken into a line that was open when it went out, or when the
// line was quiet for a whole time-out after it (it was lost, or answered in a shape the tracker
// does not know), no more than kMostSilentMarkers of these while nothing arrives: a line that
// stays silent is holding its answers back (a pending operation, a late reply) or does not answer
// markers at all. Once kQuietTimeoutsBeforeTrust whole quiet time-outs have passed, the line is
// taken as in step, and what it still owes is dropped in front of the next replies as it comes.
#include <algorithm>

#include "dfw/session/dfwioexchange.h"
#include "platform/com/errorinfo.h"

HRESULT CIoExchange::RecoverByMarker()
{
    // The wait is measured by the session's own time-out, also where the call runs under another
    // (a reset under a long one); the wait and the command end within both from the call's start.
    const LONG lTimeout = SessionTimeout();
    const IoDeadline current = CallDeadline();
    const IoDeadline callDeadline = m_callDepth > 0 ? m_callFirstDeadline : current;
    const bool bTimed = lTimeout >= 0 && !callDeadline.IsNever();
    const auto quietWindow = bTimed ? std::chrono::milliseconds(lTimeout) : kUntimedQuietWindow;
    const auto timeout = std::chrono::milliseconds(std::max<LONG>(lTimeout, 0));
    const IoDeadline budgetEnd = bTimed ? callDeadline.Plus(timeout) : IoDeadline::Never();

    BYTE termChar = '\n';
    bool bTermCharWasEnabled = true;
    HRESULT hr = LineReadsOn(&termChar, &bTermCharWasEnabled);
    if (FAILED(hr)) return hr;
    m_markers.SetTerminator(static_cast<char>(termChar));

    // What has already arrived tells whether a line is open before a marker goes out.
    bool bRealigned = false;
    size_t cbBehind = 0;
    constexpr int kMostDrainReads = 16;
    for (int i = 0; i < kMostDrainReads && SUCCEEDED(hr) && m_line.InputWaiting(); ++i)
        hr = ReadForMarker(IoDeadline::At(Clock::now()), &bRealigned, &cbBehind);

    while (SUCCEEDED(hr)) {
        if (bRealigned) {
            // Bytes already behind the answer answer nothing the session asked for, and could be
            // taken for the next command's reply: another marker, whose answer they cannot be.
            if (cbBehind == 0 && !m_line.InputWaiting()) {
                BackInStep();
                break;
            }
            bRealigned = false;
            hr = SendMarker(budgetEnd);
            continue;
        }
        if (m_markers.NewestMayBeSwallowed() || !m_markers.NewestOwedIsMarker()) {
            hr = SendMarker(budgetEnd);
            continue;
        }
        const auto now = Clock::now();
        const auto quietFrom = std::max(m_markerSentAt, m_quietSince);
        if (now - quietFrom >= quietWindow) {
            m_quietSince = now;
            if (++m_quietTimeouts >= kQuietTimeoutsBeforeTrust) {
                // What the line still owes, the markers' answers included, is dropped in front of
                // the next replies as it comes.
                BackInStep();
                break;
            }
            if (m_silentMarkers < kMostSilentMarkers) hr = SendMarker(budgetEnd);
            continue;
        }
        if (bTimed && now >= budgetEnd.When()) {
            hr = m_line.ReportCallTimeout();
            break;
        }
        const IoDeadline waitUntil = IoDeadline::At(quietFrom + quietWindow).EarlierOf(budgetEnd);
        hr = ReadForMarker(waitUntil, &bRealigned, &cbBehind);
    }
    hr = LineReadsOff(bTermCharWasEnabled, hr);
    if (FAILED(hr)) return hr;
    m_bCallRealigned = true;
    if (m_callDepth > 0) {
        // The command gets the call's time-out from here, within two time-outs of the call's start.
        m_bCallHasRead = true;
        if (bTimed) {
            const IoDeadline fromNow = IoDeadline::After(Clock::now(), m_lCallTimeout);
            m_callDeadline = fromNow.EarlierOf(m_callFirstDeadline.Plus(timeout));
        }
    }
    return S_OK;
}

HRESULT CIoExchange::SendMarker(const IoDeadline& deadline)
{
    const int queries = m_markers.NextMarkerQueries();
    const std::string terminator = m_session.GetWriteTerminator();
    const std::string message =
        CMarkerTracker::MarkerQuery(queries) + (terminator.empty() ? std::string("\n") : terminator);
    LONG cbSent = 0;
    const HRESULT hr =
        m_io.LowLevelWriteSentNoPoll(message.data(), static_cast<LONG>(message.size()), &cbSent, deadline);
    // A marker that went out in part may still be answered, or may be lost: it counts either way.
    if (FAILED(hr) && cbSent <= 0) return hr;
    m_markers.MarkerSent(queries);
    m_markerSentAt = Clock::now();
    ++m_silentMarkers;
    return hr;
}

HRESULT CIoExchange::ReadForMarker(const IoDeadline& waitUntil, bool* pbRealigned, size_t* pcbBehind)
{
    constexpr LONG kReadRoom = 4096;
    char room[kReadRoom];
    LONG cbArrived = 0;
    HRESULT hr = m_io.LowLevelReadArrivedNoPoll(room, kReadRoom, &cbArrived, waitUntil);
    const size_t cbSeen = static_cast<size_t>(std::clamp<LONG>(cbArrived, 0, kReadRoom));
    if (cbSeen > 0) {
        m_quietSince = Clock::now();
        m_silentMarkers = 0;
        *pbRealigned = m_markers.FeedWhileRealigning(room, cbSeen, pcbBehind);
    }
    // A read that ran out of time is what the wait is made of; only what breaks the line ends it.
    if (FAILED(hr) && m_line.IsTimeout(hr)) {
        SetErrorInfo(0, nullptr);
        hr = S_OK;
    }
    return hr;
}

HRESULT CIoExchange::ReadPastStaleLines(char* pBuf, LONG cbCount, const IoDeadline& deadline, LONG* pcbArrived)
{
    BYTE termChar = '\n';
    bool bTermCharWasEnabled = true;
    HRESULT hr = LineReadsOn(&termChar, &bTermCharWasEnabled);
    if (FAILED(hr)) return hr;
    m_markers.SetTerminator(static_cast<char>(termChar));
    for (;;) {
        hr = m_io.LowLevelReadArrivedNoPoll(pBuf, cbCount, pcbArrived, deadline);
        const size_t cbSeen = static_cast<size_t>(std::clamp<LONG>(*pcbArrived, 0, cbCount));
        if (cbSeen == 0 || !m_markers.DropInFrontOfReply(pBuf, cbSeen)) break;
        // The rest of a cut line, which this reply may have been.
        if (m_markers.LastLine() == CMarkerTracker::LineKind::Owed && m_markers.LastLineWasRest())
            m_bDroppedInFront = true;
        *pcbArrived = 0;
        if (FAILED(hr)) break;
        // Lines that keep coming must not hold the read past its deadline.
        if (deadline.WaitMs() == 0) {
            hr = m_line.ReportCallTimeout();
            break;
        }
    }
    return LineReadsOff(bTermCharWasEnabled, hr);
}

HRESULT CIoExchange::LineReadsOn(BYTE* pTermChar, bool* pbWasEnabled)
{
    HRESULT hr = GetTerminationCharacter(pTermChar);
    if (SUCCEEDED(hr)) hr = GetTerminationCharacterEnabled(pbWasEnabled);
    // Each read ends at the termination character, whatever the bytes before it hold (a stray "#"
    // must not open a block that swallows the answer).
    if (SUCCEEDED(hr) && !*pbWasEnabled) hr = SetTerminationCharacterEnabled(true);
    return hr;
}

HRESULT CIoExchange::LineReadsOff(bool bWasEnabled, HRESULT hr)
{
    if (bWasEnabled) return hr;
    const HRESULT hrOff = SetTerminationCharacterEnabled(false);
    return FAILED(hr) ? hr : hrOff;
}
