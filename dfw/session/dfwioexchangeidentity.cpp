// The recovery of a raw socket or serial line, which has no device clear, by the instrument's
// identity, and the look at the first line of each reply. CIdentityRealign decides; this file does
// the I/O: the probe out, bytes in, a line kept whole until it can be told.
#include <algorithm>
#include <deque>

#include "dfw/session/dfwioexchange.h"
#include "platform/com/errorinfo.h"

namespace {

constexpr const char* kIdentityQuery = "*IDN?";

// The command's text without the terminator that ended it.
std::string_view CommandText(std::string_view command)
{
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.remove_suffix(1);
    return command;
}

bool IsExactlyIdentityQuery(std::string_view command)
{
    command = CommandText(command);
    while (!command.empty() && (command.front() == ' ' || command.front() == '\t')) command.remove_prefix(1);
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t')) command.remove_suffix(1);
    if (command.size() != 5) return false;
    return std::equal(command.begin(), command.end(), kIdentityQuery,
                      [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b; });
}

}  // namespace

HRESULT CIoExchange::ReportNoIdentity()
{
    constexpr const char* kText =
        "The instrument's replies are out of step with the commands, and the session cannot bring them back "
        "before it has read the instrument's identity (*IDN?). Close the session and initialize it again.";
    return m_pReporter != nullptr ? m_pReporter->ReportIoError(kText) : E_FAIL;
}

HRESULT CIoExchange::RecoverByIdentity()
{
    const LONG lTimeout = SessionTimeout();
    const bool bTimed = lTimeout >= 0;
    const auto quiet = bTimed ? std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(lTimeout))
                              : std::chrono::duration_cast<Clock::duration>(kUntimedQuietWindow);
    // The probe's wait and the command end within the call's time-out and the session's from the
    // call's start (a direct command's call is the session's time-out: its write, which has a
    // time-out of its own, goes at once after the probe, or not at all).
    const IoDeadline callDeadline = CallDeadline();
    const IoDeadline budgetEnd = !bTimed ? IoDeadline::Never()
                                         : (m_callDepth > 0 ? m_callFirstDeadline : callDeadline).Plus(
                                               std::chrono::milliseconds(lTimeout));

    BYTE termChar = '\n';
    bool bTermCharWasEnabled = true;
    HRESULT hr = LineReadsOn(&termChar, &bTermCharWasEnabled);
    if (FAILED(hr)) return hr;
    m_step.SetTerminator(static_cast<char>(termChar));

    bool bProbed = false;
    while (SUCCEEDED(hr)) {
        if (!m_step.HasIdentity()) {
            // Before the session's first command nothing of its own is owed: what waits is dropped.
            if (m_bAnythingSent) {
                hr = ReportNoIdentity();
                break;
            }
            constexpr int kMostReads = 1024;
            for (int i = 0; i < kMostReads && SUCCEEDED(hr) && m_line.InputWaiting(); ++i)
                hr = ReadWhileOutOfStep(IoDeadline::At(Clock::now()));
            if (SUCCEEDED(hr)) m_step.NothingOwed();
            break;
        }
        if ((m_step.WantsProbe() || m_bProbeOpen) && !bProbed) {
            // What arrived before the probe is no answer to it: it is read first (a line that keeps
            // coming only as far as it has come, since the probe is what ends it).
            constexpr int kMostReadsBefore = 16;
            for (int i = 0; i < kMostReadsBefore && SUCCEEDED(hr) && m_line.InputWaiting(); ++i)
                hr = ReadWhileOutOfStep(IoDeadline::At(Clock::now()));
            if (FAILED(hr)) break;
            bProbed = true;
            hr = SendProbe(budgetEnd);
            continue;
        }
        const auto now = Clock::now();
        const bool bLate = bTimed && now >= budgetEnd.When();
        // The command never goes out in front of bytes that arrived before it.
        if (m_line.InputWaiting() && !bLate) {
            hr = ReadWhileOutOfStep(IoDeadline::At(now));
            continue;
        }
        // (A probe left open would glue the command to its query.)
        const bool bLineOpen = m_step.LineOpen();
        if (!m_line.InputWaiting() && !m_bProbeOpen && m_step.ComesBack(now, quiet)) {
            // The rest of a line still coming is no reply: the next read drops it first.
            m_bOpenLineOwed = bLineOpen;
            break;
        }
        if (bLate) {
            hr = m_line.ReportCallTimeout();
            break;
        }
        hr = ReadWhileOutOfStep(budgetEnd.EarlierOf(IoDeadline::At(m_step.QuietEnds(quiet))));
    }
    hr = LineReadsOff(bTermCharWasEnabled, hr);
    if (FAILED(hr)) return hr;
    // Everything sent before the probe is answered or lost: nothing of direct commands is owed.
    m_bDirectAtLineStart = true;
    m_directOwed = 0;
    m_bDirectReadMidLine = false;
    m_directLine.clear();
    if (m_callDepth > 0) {
        // The command gets the call's time-out from here, within a time-out more than the call's.
        m_bCallHasRead = true;
        if (bTimed && !m_callFirstDeadline.IsNever()) {
            const IoDeadline fromNow = IoDeadline::After(Clock::now(), m_lCallTimeout);
            m_callDeadline = fromNow.EarlierOf(m_callFirstDeadline.Plus(std::chrono::milliseconds(lTimeout)));
        }
    }
    return S_OK;
}

HRESULT CIoExchange::SendProbe(const IoDeadline& deadline)
{
    // The write terminator first ends any command the instrument holds cut. A probe whose query went
    // out but not its end is ended alone: the instrument then holds that query whole, already
    // counted, and a second would be a second probe.
    std::string terminator = m_session.GetWriteTerminator();
    if (terminator.empty()) terminator.assign(1, '\n');
    const bool bEndsOpenProbe = m_bProbeOpen;
    const std::string message = bEndsOpenProbe ? terminator : terminator + kIdentityQuery + terminator;
    LONG cbSent = 0;
    const HRESULT hr =
        m_io.LowLevelWriteSentNoPoll(message.data(), static_cast<LONG>(message.size()), &cbSent, deadline);
    const size_t cbWent = static_cast<size_t>(std::max<LONG>(cbSent, 0));
    if (cbWent > 0) m_bAnythingSent = true;
    if (bEndsOpenProbe) {
        m_bProbeOpen = cbWent < message.size();
    } else if (cbWent >= terminator.size() + 5) {
        // Its query went out whole: it is answered once its end comes, by this write or the next.
        m_step.ProbeSent();
        m_bProbeOpen = cbWent < message.size();
        // An echoing instrument's echo of it may come after the line is back in step.
        KeepEcho(kIdentityQuery);
    }
    return hr;
}

HRESULT CIoExchange::ReadWhileOutOfStep(const IoDeadline& waitUntil)
{
    constexpr LONG kReadRoom = 4096;
    char room[kReadRoom];
    LONG cbArrived = 0;
    HRESULT hr = m_io.LowLevelReadArrivedNoPoll(room, kReadRoom, &cbArrived, waitUntil);
    const size_t cbSeen = static_cast<size_t>(std::clamp<LONG>(cbArrived, 0, kReadRoom));
    m_step.Feed(std::string_view(room, cbSeen), Clock::now());
    // A read that ran out of time is what the wait is made of; only what breaks the line ends it.
    if (FAILED(hr) && m_line.IsTimeout(hr)) {
        SetErrorInfo(0, nullptr);
        hr = S_OK;
    }
    return hr;
}

bool CIoExchange::IsNoReply(std::string_view line) const
{
    if (m_step.EndsWithIdentity(line)) return !m_bCommandAsksIdentity;
    // An instrument that echoes sends each message back before its answers.
    const std::string_view text = CIdentityRealign::WithoutCr(line);
    const std::string_view command = CommandText(m_commandHead);
    if (!command.empty() && m_cbCommand == m_commandHead.size() && text == command) return true;
    return std::find(m_echoes.begin(), m_echoes.end(), text) != m_echoes.end();
}

void CIoExchange::FirstLineTaken(std::string_view line)
{
    m_echoes.clear();
    if (!m_step.EndsWithIdentity(line)) m_step.ReplyLineTaken();
    // The first kept is Initialize's; a later reply to "*IDN?" changes nothing (one that came
    // garbled must not leave the session a marker no line ends with).
    if (!m_step.HasIdentity() && m_step.InStep() && m_cbCommand == m_commandHead.size() &&
        IsExactlyIdentityQuery(m_commandHead))
        m_step.SetIdentity(line);
}

HRESULT CIoExchange::DropOpenLine(const IoDeadline& deadline)
{
    if (!m_bOpenLineOwed) return S_OK;
    return WithLineReads([&] {
        constexpr LONG kRoom = 4096;
        char room[kRoom];
        HRESULT hr;
        do {
            LONG cbArrived = 0;
            hr = m_io.LowLevelReadArrivedNoPoll(room, kRoom, &cbArrived, deadline);
        } while (hr == S_IO_MORE_DATA);
        if (SUCCEEDED(hr)) m_bOpenLineOwed = false;
        return hr;
    });
}

HRESULT CIoExchange::ReadFirstLine(char* pBuf, LONG cbCount, const IoDeadline& deadline, LONG* pcbArrived)
{
    *pcbArrived = 0;
    if (!m_bStashing) {
        const HRESULT hrDrop = DropOpenLine(deadline);
        if (FAILED(hrDrop)) return hrDrop;
    }
    const size_t most = m_step.LookedAt(m_commandHead.size());
    for (;;) {
        *pcbArrived = 0;
        HRESULT hr;
        if (!m_bStashing && cbCount >= 0 && static_cast<size_t>(cbCount) >= most) {
            // A room that holds any line that could be told takes the line straight in.
            hr = m_io.LowLevelReadArrivedNoPoll(pBuf, cbCount, pcbArrived, deadline);
            if (FAILED(hr)) return hr;
            const size_t cbGot = static_cast<size_t>(std::clamp<LONG>(*pcbArrived, 0, cbCount));
            if (hr == S_IO_MORE_DATA || cbGot == 0) {
                if (cbGot > 0) m_step.ReplyLineTaken();
                return hr;
            }
            const std::string_view line(pBuf, cbGot - 1);
            if (!IsNoReply(line)) {
                FirstLineTaken(line);
                return hr;
            }
            DroppedAsNoReply(line);
        } else {
            if (!m_bStashing) {
                m_bStashing = true;
                hr = StashLine(most, deadline);
                if (FAILED(hr)) {
                    DropStash();
                    return hr;
                }
                const std::string_view line(m_stash.data(), m_stash.size() - (m_bStashEnded ? 1 : 0));
                if (m_bStashEnded && IsNoReply(line)) {
                    DroppedAsNoReply(line);
                    DropStash();
                    if (deadline.WaitMs(Clock::now()) == 0) return m_line.ReportCallTimeout();
                    continue;
                }
                if (m_bStashEnded)
                    FirstLineTaken(line);
                else
                    m_step.ReplyLineTaken();
            }
            return HandOutStash(pBuf, cbCount, pcbArrived);
        }
        // Lines that keep coming must not hold the read past its deadline.
        if (deadline.WaitMs(Clock::now()) == 0) return m_line.ReportCallTimeout();
    }
}

bool CIoExchange::StaleInputWaiting()
{
    if (!m_line.InputWaiting()) return false;
    BYTE termChar = '\n';
    bool bTermCharWasEnabled = true;
    if (FAILED(LineReadsOn(&termChar, &bTermCharWasEnabled))) {
        SetErrorInfo(0, nullptr);
        return true;
    }
    bool bStale = false;
    constexpr LONG kRoom = static_cast<LONG>(kMostKept + 2);
    char room[kRoom];
    while (!bStale && m_line.InputWaiting()) {
        LONG cbArrived = 0;
        const HRESULT hr = m_io.LowLevelReadArrivedNoPoll(room, kRoom, &cbArrived, IoDeadline::At(Clock::now()));
        const size_t cbGot = static_cast<size_t>(std::clamp<LONG>(cbArrived, 0, kRoom));
        // Only a whole line that is an echo goes unnoticed; whatever else was read, the probe drops.
        bStale = FAILED(hr) || hr == S_IO_MORE_DATA || cbGot == 0 ||
                 std::find(m_echoes.begin(), m_echoes.end(),
                           CommandText(std::string_view(room, cbGot))) == m_echoes.end();
    }
    if (FAILED(LineReadsOff(bTermCharWasEnabled, S_OK))) bStale = true;
    SetErrorInfo(0, nullptr);
    return bStale;
}

bool CIoExchange::DirectGateUp() const
{
    return m_recovery == Recovery::Identity && m_step.HasIdentity();
}

bool CIoExchange::DirectLineIsNoReply(std::string_view line) const
{
    if (m_step.EndsWithIdentity(line)) return !m_bDirectAsksIdentity;
    // Another command's echo; the direct command's own is the caller's to read, as VISA has it.
    const std::string_view text = CIdentityRealign::WithoutCr(line);
    return text != m_directText && std::find(m_echoes.begin(), m_echoes.end(), text) != m_echoes.end();
}

void CIoExchange::DirectLineTaken()
{
    m_step.ReplyLineTaken();
    m_echoes.clear();
}

void CIoExchange::DroppedAsNoReply(std::string_view line)
{
    if (m_step.EndsWithIdentity(line)) m_step.IdentityLineDropped();
}

HRESULT CIoExchange::DirectRead(BYTE* pBuf, LONG cbCount, LONG* pcbArrived, const IoDeadline& deadline)
{
    *pcbArrived = 0;
    char* const pChars = reinterpret_cast<char*>(pBuf);
    HRESULT hr = m_bStashing ? S_OK : DropOpenLine(deadline);
    if (FAILED(hr)) {
        DirectReadEnded(hr);
        return hr;
    }
    const size_t most = m_step.LookedAt(m_directText.size());
    if (m_bStashing && (m_bStashEnded || !DirectGateUp())) {
        hr = HandOutStash(pChars, cbCount, pcbArrived);
    } else if (!m_bStashing && (!DirectGateUp() || !m_bDirectAtLineStart || cbCount <= 0)) {
        hr = m_io.LowLevelReadArrivedNoPoll(pChars, cbCount, pcbArrived, deadline);
    } else if (!m_bStashing && static_cast<size_t>(cbCount) >= most) {
        // A room that holds any line that could be told takes the line straight in, and a line
        // that is no reply is read again in its place.
        for (;;) {
            hr = m_io.LowLevelReadArrivedNoPoll(pChars, cbCount, pcbArrived, deadline);
            const size_t cbGot = static_cast<size_t>(std::clamp<LONG>(*pcbArrived, 0, cbCount));
            if (FAILED(hr) || hr == S_IO_MORE_DATA || cbGot == 0) break;
            const std::string_view line(pChars, cbGot - 1);
            if (!DirectLineIsNoReply(line)) {
                if (CIdentityRealign::WithoutCr(line) != m_directText) DirectLineTaken();
                break;
            }
            DroppedAsNoReply(line);
            *pcbArrived = 0;
            if (deadline.WaitMs(Clock::now()) == 0) {
                hr = m_line.ReportCallTimeout();
                break;
            }
        }
    } else {
        // A line is looked at whole before any of it goes out: a probe's identity is dropped.
        // What a failed read stashed waits for the next read, as VISA keeps a late reply.
        for (;;) {
            m_bStashing = true;
            hr = StashLine(most, deadline);
            if (FAILED(hr)) break;
            const std::string_view line(m_stash.data(), m_stash.size() - (m_bStashEnded ? 1 : 0));
            if (!m_bStashEnded || !DirectLineIsNoReply(line)) {
                if (!m_stash.empty() && !(m_bStashEnded && CIdentityRealign::WithoutCr(line) == m_directText))
                    DirectLineTaken();
                hr = HandOutStash(pChars, cbCount, pcbArrived);
                break;
            }
            DroppedAsNoReply(line);
            DropStash();
            if (deadline.WaitMs(Clock::now()) == 0) {
                hr = m_line.ReportCallTimeout();
                break;
            }
        }
    }
    // A line handed out from the stash goes on straight from the line, as far as the room goes: a
    // read of a count takes all of it that has come.
    if (hr == S_IO_MORE_DATA && !m_bStashing && *pcbArrived > 0 && *pcbArrived < cbCount) {
        LONG cbMore = 0;
        hr = m_io.LowLevelReadArrivedNoPoll(pChars + *pcbArrived, cbCount - *pcbArrived, &cbMore, deadline);
        *pcbArrived += std::clamp<LONG>(cbMore, 0, cbCount - *pcbArrived);
    }
    if (SUCCEEDED(hr)) DirectBytesSeen(std::string_view(pChars, static_cast<size_t>(std::max<LONG>(*pcbArrived, 0))));
    DirectReadEnded(hr);
    return hr;
}

HRESULT CIoExchange::BeforeDirectResponse(const IoDeadline& deadline, std::string& first, bool* pbLineEnded)
{
    first.clear();
    *pbLineEnded = false;
    if (!m_bStashing) {
        const HRESULT hrDrop = DropOpenLine(deadline);
        if (FAILED(hrDrop)) return hrDrop;
    }
    if (!m_bStashing && (!DirectGateUp() || !m_bDirectAtLineStart)) return S_OK;
    for (;;) {
        if (!m_bStashing || (!m_bStashEnded && DirectGateUp())) {
            // A whole read's worth: a short reply comes whole in the look, as in one read.
            m_bStashing = true;
            const HRESULT hr = StashLine(std::max<size_t>(m_step.LookedAt(m_directText.size()), kLookedAtWhole), deadline);
            if (FAILED(hr)) return hr;
        }
        const std::string_view line(m_stash.data(), m_stash.size() - (m_bStashEnded ? 1 : 0));
        if (m_bStashEnded && DirectGateUp() && DirectLineIsNoReply(line)) {
            DroppedAsNoReply(line);
            DropStash();
            if (deadline.WaitMs(Clock::now()) == 0) return m_line.ReportCallTimeout();
            continue;
        }
        if (!m_stash.empty() && !(m_bStashEnded && CIdentityRealign::WithoutCr(line) == m_directText)) DirectLineTaken();
        first.assign(m_stash, m_cbStashOut);
        *pbLineEnded = m_bStashEnded;
        DropStash();
        return S_OK;
    }
}

HRESULT CIoExchange::StashLine(size_t most, const IoDeadline& deadline)
{
    return WithLineReads([&] {
        constexpr size_t kRoom = kLookedAtWhole;
        char room[kRoom];
        HRESULT hr = S_OK;
        while (!m_bStashEnded && m_stash.size() < most) {
            const LONG want = static_cast<LONG>(std::min(most - m_stash.size(), kRoom));
            LONG cbArrived = 0;
            hr = m_io.LowLevelReadArrivedNoPoll(room, want, &cbArrived, deadline);
            m_stash.append(room, static_cast<size_t>(std::clamp<LONG>(cbArrived, 0, want)));
            if (FAILED(hr)) break;
            m_bStashEnded = hr != S_IO_MORE_DATA;
        }
        return hr;
    });
}

HRESULT CIoExchange::HandOutStash(char* pBuf, LONG cbCount, LONG* pcbArrived)
{
    const size_t cbOut = std::min(m_stash.size() - m_cbStashOut, static_cast<size_t>(std::max<LONG>(cbCount, 0)));
    std::copy_n(m_stash.data() + m_cbStashOut, cbOut, pBuf);
    m_cbStashOut += cbOut;
    *pcbArrived = static_cast<LONG>(cbOut);
    if (m_cbStashOut < m_stash.size()) return S_IO_MORE_DATA;
    const bool bEnded = m_bStashEnded;
    // The rest of a line not yet ended comes straight from the line.
    DropStash();
    return bEnded ? S_OK : S_IO_MORE_DATA;
}

void CIoExchange::DropStash()
{
    m_stash.clear();
    m_bStashing = false;
    m_bStashEnded = false;
    m_cbStashOut = 0;
}

HRESULT CIoExchange::LineReadsOn(BYTE* pTermChar, bool* pbWasEnabled)
{
    HRESULT hr = GetTerminationCharacter(pTermChar);
    if (SUCCEEDED(hr)) hr = GetTerminationCharacterEnabled(pbWasEnabled);
    // Each read ends at the termination character, whatever the bytes before it hold (a stray "#"
    // must not open a block that swallows the identity).
    if (SUCCEEDED(hr) && !*pbWasEnabled) hr = SetTerminationCharacterEnabled(true);
    return hr;
}

HRESULT CIoExchange::LineReadsOff(bool bWasEnabled, HRESULT hr)
{
    if (bWasEnabled) return hr;
    const HRESULT hrOff = SetTerminationCharacterEnabled(false);
    return FAILED(hr) ? hr : hrOff;
}
