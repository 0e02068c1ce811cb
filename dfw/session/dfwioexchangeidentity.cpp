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

HRESULT CIoExchange::RecoverByIdentity(bool bDirect)
{
    const LONG lTimeout = SessionTimeout();
    const bool bTimed = lTimeout >= 0;
    const auto quiet = bTimed ? std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(lTimeout))
                              : std::chrono::duration_cast<Clock::duration>(kUntimedQuietWindow);
    // The probe's wait and the command end within the call's time-out and the session's from the
    // call's start; a direct command's probe has the session's alone.
    const IoDeadline callDeadline = CallDeadline();
    const auto start = m_callDepth > 0 ? m_callStart : Clock::now();
    const IoDeadline budgetEnd = !bTimed ? IoDeadline::Never()
                                 : bDirect ? IoDeadline::At(start + quiet)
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
        if (m_step.WantsProbe() && !bProbed) {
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
        if (!m_line.InputWaiting() && m_step.ComesBack(now, quiet)) break;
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
    // The write terminator first ends any command the instrument holds cut.
    std::string terminator = m_session.GetWriteTerminator();
    if (terminator.empty()) terminator.assign(1, '\n');
    const std::string message = terminator + kIdentityQuery + terminator;
    LONG cbSent = 0;
    const HRESULT hr =
        m_io.LowLevelWriteSentNoPoll(message.data(), static_cast<LONG>(message.size()), &cbSent, deadline);
    if (cbSent > 0) m_bAnythingSent = true;
    // A query whose text went out whole is answered, even where its end came with the next
    // probe's first terminator.
    if (static_cast<size_t>(std::max<LONG>(cbSent, 0)) >= terminator.size() + 5) m_step.ProbeSent();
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
    if (m_step.InStep() && m_cbCommand == m_commandHead.size() && IsExactlyIdentityQuery(m_commandHead))
        m_step.SetIdentity(line);
}

HRESULT CIoExchange::ReadFirstLine(char* pBuf, LONG cbCount, const IoDeadline& deadline, LONG* pcbArrived)
{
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

bool CIoExchange::DirectGateUp() const
{
    return m_recovery == Recovery::Identity && m_step.IdentityMayCome() && !m_bDirectAsksIdentity;
}

void CIoExchange::DroppedAsNoReply(std::string_view line)
{
    if (m_step.EndsWithIdentity(line)) m_step.IdentityLineDropped();
}

HRESULT CIoExchange::DirectRead(BYTE* pBuf, LONG cbCount, LONG* pcbArrived, const IoDeadline& deadline)
{
    *pcbArrived = 0;
    char* const pChars = reinterpret_cast<char*>(pBuf);
    HRESULT hr = S_OK;
    if (m_bStashing && (m_bStashEnded || !DirectGateUp())) {
        hr = HandOutStash(pChars, cbCount, pcbArrived);
    } else if (!m_bStashing && (!DirectGateUp() || !m_bDirectAtLineStart || cbCount <= 0)) {
        hr = m_io.LowLevelReadArrivedNoPoll(pChars, cbCount, pcbArrived, deadline);
    } else {
        // A line is looked at whole before any of it goes out: a probe's identity is dropped.
        // What a failed read stashed waits for the next read, as VISA keeps a late reply.
        for (;;) {
            m_bStashing = true;
            hr = StashLine(m_step.LookedAt(0), deadline);
            if (FAILED(hr)) break;
            const std::string_view line(m_stash.data(), m_stash.size() - (m_bStashEnded ? 1 : 0));
            if (!m_bStashEnded || !m_step.EndsWithIdentity(line)) {
                if (!m_stash.empty()) m_step.ReplyLineTaken();
                hr = HandOutStash(pChars, cbCount, pcbArrived);
                break;
            }
            m_step.IdentityLineDropped();
            DropStash();
            if (deadline.WaitMs(Clock::now()) == 0) {
                hr = m_line.ReportCallTimeout();
                break;
            }
        }
    }
    if (SUCCEEDED(hr)) DirectBytesSeen(std::string_view(pChars, static_cast<size_t>(std::max<LONG>(*pcbArrived, 0))));
    DirectReadEnded(hr);
    return hr;
}

HRESULT CIoExchange::BeforeDirectResponse(const IoDeadline& deadline, std::string& first, bool* pbLineEnded)
{
    first.clear();
    *pbLineEnded = false;
    if (!m_bStashing && (!DirectGateUp() || !m_bDirectAtLineStart)) return S_OK;
    for (;;) {
        if (!m_bStashing || (!m_bStashEnded && DirectGateUp())) {
            m_bStashing = true;
            const HRESULT hr = StashLine(m_step.LookedAt(0), deadline);
            if (FAILED(hr)) return hr;
        }
        const std::string_view line(m_stash.data(), m_stash.size() - (m_bStashEnded ? 1 : 0));
        if (m_bStashEnded && DirectGateUp() && m_step.EndsWithIdentity(line)) {
            m_step.IdentityLineDropped();
            DropStash();
            if (deadline.WaitMs(Clock::now()) == 0) return m_line.ReportCallTimeout();
            continue;
        }
        if (!m_stash.empty()) m_step.ReplyLineTaken();
        first.assign(m_stash, m_cbStashOut);
        *pbLineEnded = m_bStashEnded;
        DropStash();
        return S_OK;
    }
}

HRESULT CIoExchange::StashLine(size_t most, const IoDeadline& deadline)
{
    BYTE termChar = '\n';
    bool bTermCharWasEnabled = true;
    HRESULT hr = LineReadsOn(&termChar, &bTermCharWasEnabled);
    if (FAILED(hr)) return hr;
    constexpr size_t kRoom = 512;
    char room[kRoom];
    while (!m_bStashEnded && m_stash.size() < most) {
        const LONG want = static_cast<LONG>(std::min(most - m_stash.size(), kRoom));
        LONG cbArrived = 0;
        hr = m_io.LowLevelReadArrivedNoPoll(room, want, &cbArrived, deadline);
        m_stash.append(room, static_cast<size_t>(std::clamp<LONG>(cbArrived, 0, want)));
        if (FAILED(hr)) break;
        m_bStashEnded = hr != S_IO_MORE_DATA;
    }
    return LineReadsOff(bTermCharWasEnabled, hr);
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
