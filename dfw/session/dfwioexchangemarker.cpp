// The recovery of a raw socket or serial line, which has no device clear, and the reads of a reply
// that something may still stand in front of. CRealignPolicy makes every decision; this file only
// does the I/O it decides: markers out, bytes in, the reply's line kept until the policy knows
// whose it is.
#include <algorithm>

#include "dfw/session/dfwioexchange.h"
#include "platform/com/errorinfo.h"

HRESULT CIoExchange::RecoverByMarker(bool bDirect)
{
    // The wait is measured by the session's own time-out, also where the call runs under another
    // (a reset under a long one); the wait and the command end within both from the call's start.
    const LONG lTimeout = SessionTimeout();
    const IoDeadline current = CallDeadline();
    const IoDeadline callDeadline = m_callDepth > 0 ? m_callFirstDeadline : current;
    const bool bTimed = lTimeout >= 0 && !callDeadline.IsNever();
    const auto timeout = std::chrono::milliseconds(std::max<LONG>(lTimeout, 0));
    // A line in step that is only probed, or only shown in step by a marker, gets no time beyond
    // the call's own, and the probe at most half of what is left: the command then goes, and what
    // the probe still owes is owed.
    // (So does one whose step is only in doubt: nothing known is owed.)
    const bool bOnlyDoubt = m_policy.OnlyDoubtOwed();
    const bool bOnlyProbe = m_policy.InStep() || bOnlyDoubt;
    const auto start = Clock::now();
    const IoDeadline budgetEnd = !bTimed      ? IoDeadline::Never()
                                 : bOnlyProbe ? IoDeadline::At(start + (callDeadline.When() - start) / 2)
                                              : callDeadline.Plus(timeout);
    m_policy.SetQuietWindow(bTimed ? timeout : kUntimedQuietWindow);

    BYTE termChar = '\n';
    bool bTermCharWasEnabled = true;
    HRESULT hr = LineReadsOn(&termChar, &bTermCharWasEnabled);
    if (FAILED(hr)) return hr;
    m_policy.SetTerminator(static_cast<char>(termChar));

    while (SUCCEEDED(hr)) {
        // What has already arrived tells the policy what it needs before it decides.
        constexpr int kMostDrainReads = 16;
        for (int i = 0; i < kMostDrainReads && SUCCEEDED(hr) && m_line.InputWaiting(); ++i)
            hr = ReadForMarker(IoDeadline::At(Clock::now()));
        if (FAILED(hr)) break;
        const auto now = Clock::now();
        const CRealignPolicy::Decision decision = m_policy.Decide(now, bDirect);
        if (decision.action == CRealignPolicy::Action::Proceed) {
            // A burst longer than the reads before the decision may still wait: the command never
            // goes out in front of lines that arrived before it. The policy reads them first, and
            // on a line in step they are stale.
            if (!m_line.InputWaiting()) break;
            if (bTimed && now >= budgetEnd.When()) {
                if (!bOnlyProbe) hr = m_line.ReportCallTimeout();
                break;
            }
            if (m_policy.InStep()) m_policy.UnreadInput();
            continue;
        }
        if (decision.action == CRealignPolicy::Action::SendMarker) {
            hr = SendMarker(decision.queries, budgetEnd);
            continue;
        }
        if (decision.action == CRealignPolicy::Action::SendProbe) {
            // Lines that came before the probe went must not be read in front of its answers.
            if (!m_line.InputWaiting()) hr = SendProbe(decision.queries, budgetEnd);
            continue;
        }
        if (bTimed && now >= budgetEnd.When()) {
            // Only a driver's command goes behind a probe left unanswered: its read tells the
            // probe's answers from its reply. (A direct read takes what comes, as any does.)
            if (!bOnlyProbe || (bDirect && !bOnlyDoubt)) hr = m_line.ReportCallTimeout();
            if (SUCCEEDED(hr) && !bDirect) m_policy.GoesWithStepUnshown();
            break;
        }
        hr = ReadForMarker(IoDeadline::At(decision.waitUntil).EarlierOf(budgetEnd));
    }
    hr = LineReadsOff(bTermCharWasEnabled, hr);
    if (FAILED(hr)) return hr;
    m_bCallRealigned = true;
    if (m_callDepth > 0) {
        // The command gets the call's time-out from here, within two time-outs of the call's start.
        m_bCallHasRead = true;
        if (bTimed && !bOnlyProbe) {
            const IoDeadline fromNow = IoDeadline::After(Clock::now(), m_lCallTimeout);
            m_callDeadline = fromNow.EarlierOf(m_callFirstDeadline.Plus(timeout));
        }
    }
    return S_OK;
}

HRESULT CIoExchange::SendMarker(int queries, const IoDeadline& deadline)
{
    const std::string terminator = m_session.GetWriteTerminator();
    const std::string message =
        CRealignPolicy::MarkerQuery(queries) + (terminator.empty() ? std::string("\n") : terminator);
    LONG cbSent = 0;
    const HRESULT hr =
        m_io.LowLevelWriteSentNoPoll(message.data(), static_cast<LONG>(message.size()), &cbSent, deadline);
    // A marker that went out in part may still be answered, or may be lost: it counts either way.
    if (FAILED(hr) && cbSent <= 0) return hr;
    m_policy.MarkerSent(queries, cbSent == static_cast<LONG>(message.size()), Clock::now());
    return hr;
}

HRESULT CIoExchange::SendProbe(int queries, const IoDeadline& deadline)
{
    // The probe's messages end in the session's write terminator; the policy reads them by line
    // feeds.
    std::string terminator = m_session.GetWriteTerminator();
    // (assign, not "=": g++ 12 takes the literal's copy for one of 2^63 bytes and warns)
    if (terminator.empty()) terminator.assign(1, '\n');
    std::string message;
    std::string sentAsLines;
    const std::string lines = CRealignPolicy::ProbeMessages(queries);
    for (size_t at = 0; at < lines.size();) {
        const size_t end = lines.find('\n', at);
        message += lines.substr(at, end - at) + terminator;
        at = end + 1;
    }
    LONG cbSent = 0;
    const HRESULT hr =
        m_io.LowLevelWriteSentNoPoll(message.data(), static_cast<LONG>(message.size()), &cbSent, deadline);
    if (FAILED(hr) && cbSent <= 0) return hr;
    const size_t cbWhole = static_cast<size_t>(std::max<LONG>(cbSent, 0));
    // What went out, as the policy reads it: each terminator a line feed.
    for (size_t at = 0; at < cbWhole;) {
        const size_t end = message.find(terminator, at);
        if (end == std::string::npos || end + terminator.size() > cbWhole) {
            sentAsLines += message.substr(at, cbWhole - at);
            break;
        }
        sentAsLines += message.substr(at, end - at) + "\n";
        at = end + terminator.size();
    }
    bool bCompleted = false;
    if (cbWhole < message.size()) {
        // A probe cut short is ended where it stopped: it holds nothing of the caller's, and a
        // message left open would be glued to the next command.
        LONG cbEnd = 0;
        const IoDeadline endBy = IoDeadline::After(Clock::now(), kProbeEndWriteMs);
        (void)m_io.LowLevelWriteSentNoPoll(terminator.data(), static_cast<LONG>(terminator.size()), &cbEnd, endBy);
        bCompleted = cbEnd == static_cast<LONG>(terminator.size());
        SetErrorInfo(0, nullptr);
    }
    m_policy.ProbeSent(sentAsLines, bCompleted, Clock::now(), queries);
    return hr;
}

HRESULT CIoExchange::ReadForMarker(const IoDeadline& waitUntil)
{
    constexpr LONG kReadRoom = 4096;
    char room[kReadRoom];
    LONG cbArrived = 0;
    HRESULT hr = m_io.LowLevelReadArrivedNoPoll(room, kReadRoom, &cbArrived, waitUntil);
    const size_t cbSeen = static_cast<size_t>(std::clamp<LONG>(cbArrived, 0, kReadRoom));
    m_policy.Feed(room, cbSeen, Clock::now());
    // A read that ran out of time is what the wait is made of; only what breaks the line ends it.
    if (FAILED(hr) && m_line.IsTimeout(hr)) {
        SetErrorInfo(0, nullptr);
        hr = S_OK;
    }
    return hr;
}

HRESULT CIoExchange::ReadOutArrived()
{
    const LONG lTimeout = SessionTimeout();
    const auto most = lTimeout >= 0 ? std::chrono::milliseconds(lTimeout) : kUntimedQuietWindow;
    const IoDeadline until = IoDeadline::At(Clock::now() + most);
    BYTE termChar = '\n';
    bool bTermCharWasEnabled = true;
    HRESULT hr = LineReadsOn(&termChar, &bTermCharWasEnabled);
    if (FAILED(hr)) return hr;
    m_policy.SetTerminator(static_cast<char>(termChar));
    while (SUCCEEDED(hr) && m_line.InputWaiting() && until.WaitMs(Clock::now()) > 0)
        hr = ReadForMarker(IoDeadline::At(Clock::now()));
    return LineReadsOff(bTermCharWasEnabled, hr);
}

HRESULT CIoExchange::HandOutStash(char* pBuf, LONG cbCount, LONG* pcbArrived)
{
    // The line's terminator, which the stash does not keep, goes out after its bytes.
    const size_t cbLine = m_stash.size() + (m_bStashEnded ? 1 : 0);
    const size_t cbOut = std::min(cbLine - m_cbStashOut, static_cast<size_t>(std::max<LONG>(cbCount, 0)));
    for (size_t i = 0; i < cbOut; ++i) {
        const size_t at = m_cbStashOut + i;
        pBuf[i] = at < m_stash.size() ? m_stash[at] : static_cast<char>(m_terminatorKept);
    }
    m_cbStashOut += cbOut;
    *pcbArrived = static_cast<LONG>(cbOut);
    if (m_cbStashOut < cbLine) return S_IO_MORE_DATA;
    const bool bEnded = m_bStashEnded;
    // The rest of a reply not yet ended comes straight from the line.
    m_stash.clear();
    m_bFiltering = false;
    m_bStashEnded = false;
    m_bStashIsReply = false;
    m_cbStashOut = 0;
    return bEnded ? S_OK : S_IO_MORE_DATA;
}

HRESULT CIoExchange::ReadFiltered(char* pBuf, LONG cbCount, const IoDeadline& deadline, LONG* pcbArrived)
{
    *pcbArrived = 0;
    if (m_bStashIsReply) return HandOutStash(pBuf, cbCount, pcbArrived);
    BYTE termChar = '\n';
    bool bTermCharWasEnabled = true;
    HRESULT hr = LineReadsOn(&termChar, &bTermCharWasEnabled);
    if (FAILED(hr)) return hr;
    m_terminatorKept = termChar;
    m_policy.SetTerminator(static_cast<char>(termChar));
    constexpr LONG kReadRoom = 4096;
    char room[kReadRoom];
    for (;;) {
        LONG cbArrived = 0;
        hr = m_io.LowLevelReadArrivedNoPoll(room, kReadRoom, &cbArrived, deadline);
        const size_t cbSeen = static_cast<size_t>(std::clamp<LONG>(cbArrived, 0, kReadRoom));
        // A read that stops at the terminator ends the line, unless it stopped inside a block's
        // payload, whose bytes may hold it.
        bool bEnded = SUCCEEDED(hr) && hr != S_IO_MORE_DATA && cbSeen > 0 && room[cbSeen - 1] == static_cast<char>(termChar);
        m_stash.append(room, bEnded ? cbSeen - 1 : cbSeen);
        if (bEnded && CRealignPolicy::InsideBlock(m_stash)) {
            m_stash.push_back(static_cast<char>(termChar));
            bEnded = false;
        }
        if (FAILED(hr)) break;
        if (ResponseTooLong(static_cast<int64_t>(m_stash.size()))) {
            LoseStep(true);
            hr = ReportResponseTooLong();
            break;
        }
        const CRealignPolicy::Verdict verdict = m_policy.ReplyLine(m_stash, bEnded, Clock::now());
        if (verdict == CRealignPolicy::Verdict::Reply) {
            m_bStashIsReply = true;
            m_bStashEnded = bEnded;
            hr = HandOutStash(pBuf, cbCount, pcbArrived);
            break;
        }
        if (verdict == CRealignPolicy::Verdict::Ambiguous) {
            // The policy owes the reply already.
            m_stash.clear();
            m_bFiltering = false;
            m_bResponseLeftOpen = true;
            hr = ReportReplyInDoubt();
            break;
        }
        if (verdict == CRealignPolicy::Verdict::Stale) m_stash.clear();
        // Lines that keep coming must not hold the read past its deadline.
        if (deadline.WaitMs(Clock::now()) == 0) {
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
