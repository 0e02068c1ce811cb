// The recovery of a raw socket or serial line, which has no device clear: a marker query that
// every IEEE 488.2 instrument answers in order, and every byte up to and including its answer
// dropped. "*OPC?" is answered "1" once all pending operations are complete and changes no
// setting; the queries of one message are answered as one line, their answers joined by ';'. So
// "*OPC?;*OPC?" is answered "1;1", which no reply of the driver's own commands can be (its one
// query of "*OPC?" goes alone), and a marker of more queries ends in an answer that the shorter
// ones cannot be mistaken for: a ';' stands before their answer's place in it.
#include <algorithm>
#include <climits>
#include <string_view>

#include "dfw/session/dfwioexchange.h"
#include "dfw/session/dfwiosession.h"

namespace {

// The bytes a marker's answer is looked for in: the longest answer, the byte before it, and a
// carriage return and the termination character after it.
const size_t kMarkerTailLength = CIoExchange::MarkerAnswer(CIoExchange::kMarkerKinds - 1).size() + 3;

}  // namespace

std::string CIoExchange::MarkerQuery(int kind)
{
    std::string query = "*OPC?";
    for (int i = 0; i <= kind; ++i) query += ";*OPC?";
    return query;
}

std::string CIoExchange::MarkerAnswer(int kind)
{
    std::string answer = "1";
    for (int i = 0; i <= kind; ++i) answer += ";1";
    return answer;
}

HRESULT CIoExchange::RecoverByMarker()
{
    const LONG lTimeout = SessionTimeout();
    const bool bHasDeadline = lTimeout >= 0;
    const auto timeout = std::chrono::milliseconds(std::max<LONG>(lTimeout, 0));
    const auto now = Clock::now();
    // The wait for the answer comes on top of the call's own time-out, at most one time-out.
    const auto until = (m_callDepth > 0 ? m_callStart : now) + 2 * timeout;
    // A marker is never sent blindly behind another: only when none is unanswered, or when nothing
    // at all has arrived for a whole time-out since the last one went out (the instrument lost it,
    // or took it for something else); the new one's answer differs from the last one's.
    const bool bLost = m_markersUnanswered > 0 && bHasDeadline && now - m_markerQuietSince >= timeout &&
                       !m_session.InputWaiting();
    for (bool bSend = m_markersUnanswered == 0 || bLost;; bSend = true) {
        if (bSend) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (bHasDeadline && left <= 0) return m_session.ReportCallTimeout();
            const int kind = m_markersUnanswered == 0 ? 0 : (m_markerKind + 1) % kMarkerKinds;
            const HRESULT hr = SendMarker(kind, bHasDeadline ? static_cast<LONG>(std::min<int64_t>(left, INT32_MAX))
                                                             : kIoKeepTimeout);
            if (FAILED(hr)) return hr;
        }
        const HRESULT hr = AwaitMarkerAnswer(bHasDeadline, until);
        if (FAILED(hr)) return hr;
        // Bytes already behind the answer answer nothing the session asked for, and could be taken
        // for the next command's reply: another marker, whose answer they cannot be.
        if (!m_session.InputWaiting()) break;
    }
    // Every marker sent before the last one was answered before it, or never will be.
    m_bOutOfStep = false;
    m_markersUnanswered = 0;
    m_markerTail.clear();
    if (m_callDepth > 0) {
        // The command gets its own time-out from here, within two time-outs of the call's start.
        m_bCallHasRead = true;
        m_bCallDeadlineKnown = false;
        if (bHasDeadline) m_callStart = std::min(Clock::now(), m_callStart + timeout);
    }
    return S_OK;
}

HRESULT CIoExchange::SendMarker(int kind, LONG lTimeout)
{
    const std::string terminator = m_session.GetWriteTerminator();
    const std::string message = MarkerQuery(kind) + (terminator.empty() ? std::string("\n") : terminator);
    LONG cbSent = 0;
    const HRESULT hr = m_session.LowLevelWriteNoPoll(message.data(), static_cast<LONG>(message.size()), &cbSent,
                                                     lTimeout);
    // A marker that went out in part may still be answered, or may be lost: it counts either way.
    if (FAILED(hr) && cbSent <= 0) return hr;
    ++m_markersUnanswered;
    m_markerKind = kind;
    m_markerQuietSince = Clock::now();
    return hr;
}

HRESULT CIoExchange::AwaitMarkerAnswer(bool bHasDeadline, Clock::time_point until)
{
    constexpr LONG kReadRoom = 4096;
    BYTE termChar = '\n';
    bool bTermCharEnabled = true;
    HRESULT hr = GetTerminationCharacter(&termChar);
    if (SUCCEEDED(hr)) hr = GetTerminationCharacterEnabled(&bTermCharEnabled);
    // Each read ends at the termination character, whatever the bytes before it hold (a stray "#"
    // must not open a block that swallows the answer), and the answer ends with one.
    if (SUCCEEDED(hr) && !bTermCharEnabled) hr = SetTerminationCharacterEnabled(true);
    if (FAILED(hr)) return hr;
    char room[kReadRoom];
    for (;;) {
        LONG lWait = kIoKeepTimeout;
        if (bHasDeadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) {
                hr = m_session.ReportCallTimeout();
                break;
            }
            lWait = static_cast<LONG>(std::min<int64_t>(left, INT32_MAX));
        }
        LONG cbArrived = 0;
        hr = m_session.LowLevelReadArrivedNoPoll(room, kReadRoom, &cbArrived, lWait);
        const size_t cbSeen = static_cast<size_t>(std::clamp<LONG>(cbArrived, 0, kReadRoom));
        if (cbSeen > 0) {
            m_markerQuietSince = Clock::now();
            const size_t cbKept = std::min(cbSeen, kMarkerTailLength);
            m_markerTail.append(room + cbSeen - cbKept, cbKept);
            if (m_markerTail.size() > kMarkerTailLength)
                m_markerTail.erase(0, m_markerTail.size() - kMarkerTailLength);
        }
        if (FAILED(hr) || (hr == S_OK && EndsWithMarkerAnswer(termChar))) break;
    }
    if (!bTermCharEnabled) {
        const HRESULT hrOff = SetTerminationCharacterEnabled(false);
        if (SUCCEEDED(hr)) hr = hrOff;
    }
    return FAILED(hr) ? hr : S_OK;
}

bool CIoExchange::EndsWithMarkerAnswer(BYTE termChar) const
{
    std::string_view seen = m_markerTail;
    if (seen.empty() || static_cast<BYTE>(seen.back()) != termChar) return false;
    seen.remove_suffix(1);
    // An instrument may put a carriage return before the line feed.
    if (!seen.empty() && seen.back() == '\r') seen.remove_suffix(1);
    const std::string answer = MarkerAnswer(m_markerKind);
    if (!seen.ends_with(answer)) return false;
    seen.remove_suffix(answer.size());
    return seen.empty() || seen.back() != ';';
}
