#pragma once
// CIoExchange: the exchange of commands and replies between the session and its device, between
// the session's byte buffer and the raw transfers below it. It owns the rules of an exchange, and
// it alone says whether the device is in step:
//
// - Deadline: the device reads and writes of one session call share one deadline, the call's
//   time-out from its start, made once when the call begins and handed down as a value to the
//   wait for bytes. A transfer never changes the session's time-out.
// - Size: a response may hold at most the maximum response size (its terminator not counted);
//   a longer one fails its read.
// - Step: the session never pipelines, so every reply belongs to the command just sent. A device
//   transfer that fails, a read that fails before its response was read whole, and a reply that
//   no read has taken when the next command begins (the look before each command, where the line
//   can tell without waiting) put the exchange out of step, since the rest of that reply, or a
//   late reply, may still arrive.
// - Recovery: a command that finds the exchange out of step first brings the device back. A
//   device with a clear (VXI-11) is cleared. A raw socket or serial line has none; there every
//   decision is CRealignPolicy's (which lines are owed, which marker goes out and when, which
//   line is the reply), and the exchange only does the I/O it decides (dfwioexchangemarker.cpp).
//   The wait comes on top of the call's own time-out, at most the session's time-out (its own,
//   where a call such as a reset runs under a longer one); when the line cannot be brought back
//   in that time the call fails with the time-out, its command not sent. A reply read while
//   something may still come in front of it is read a line at a time and kept until the policy
//   says whose it is; one it cannot tell apart fails its call.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "dfw/session/dfwrealignpolicy.h"
#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/shared/dfwiexchangeline.h"
#include "dfw/shared/dfwiioexchange.h"
#include "dfw/shared/dfwio.h"
#include "dfw/shared/dfwlowlevelio.h"

class CIoExchange final : public IIoExchange {
public:
    static constexpr int64_t kDefaultMaxResponseSize = int64_t{64} << 20;
    // What counts as a whole quiet time-out on a session without a time-out.
    static constexpr std::chrono::milliseconds kUntimedQuietWindow{2000};
    // The write that ends a probe cut short gets this long.
    static constexpr int64_t kProbeEndWriteMs = 100;

    // How the device is brought back in step after a failed exchange.
    enum class Recovery { DeviceClear, Marker };

    // The session's settings, raw transfers and reports serve the exchange; the session outlives
    // it.
    CIoExchange(IIoSession& session, ILowLevelIo& io, IExchangeLine& line, IErrorReporter* pReporter);
    CIoExchange(const CIoExchange&) = delete;
    CIoExchange& operator=(const CIoExchange&) = delete;

    void SetRecovery(Recovery recovery) { m_recovery = recovery; }
    // The most bytes one response may bring, and the length of the read terminator that may follow
    // them.
    void SetMaxResponseSize(int64_t cbMax) { m_cbMaxResponse = cbMax; }
    void SetReadTerminatorLength(size_t cbTerm) { m_cbReadTerm = static_cast<int64_t>(cbTerm); }
    // A response of cbResponse bytes so far, its terminator included, is past the maximum; and the
    // report of such a response.
    bool ResponseTooLong(int64_t cbResponse) const { return cbResponse > m_cbMaxResponse + m_cbReadTerm; }
    HRESULT ReportResponseTooLong();
    // The report of a reply that may be another command's, or its command's echo.
    HRESULT ReportReplyInDoubt();

    // A session call that the following transfers belong to, under lTimeout milliseconds (-1: none;
    // kIoKeepTimeout: the session's time-out). Calls nest; the outermost one's deadline holds,
    // made from one reading of the clock as the call first reaches the device. A realignment waits
    // by the session's own time-out, also where the call runs under a longer or shorter one.
    void BeginCall(LONG lTimeout = kIoKeepTimeout);
    void EndCall();
    // The deadline of the call in progress; outside a call, the session's time-out from now.
    IoDeadline CallDeadline();

    // The line is out of step, or the policy asks to learn how the instrument answers markers
    // before the next command.
    bool NeedsRecovery() const
    {
        return IsOutOfStep() ||
               (m_recovery == Recovery::Marker && (m_policy.WantsProbe() || m_policy.WantsStepShown()));
    }
    bool IsOutOfStep() const { return m_recovery == Recovery::Marker ? !m_policy.InStep() : m_bOutOfStep; }

    // What the session tells the exchange of its reads; the exchange draws the conclusion.
    // A buffered read operation ended (hr) while its response was still open (bResponseOpen).
    void ReadOperationEnded(HRESULT hr, bool bResponseOpen);
    // A direct read of a whole response failed, or was past the maximum; bBytesArrived: part of
    // the response had come; bStillComing: it was still coming (too long).
    void DirectReadFailed(bool bBytesArrived, bool bStillComing = false);
    // A device clear; bResponseOpen: bytes of a response were still to come. bReadOut: in place of
    // the transport's clear, what has arrived is read out and shown to the realignment (see
    // ClearsByReadingOut); else the transport's clear succeeded.
    HRESULT DeviceCleared(bool bResponseOpen, bool bReadOut = false);
    // A line without a device clear whose arrived bytes can be counted: a clear reads them out
    // rather than dropping them unseen, and what is owed stays exactly known.
    bool ClearsByReadingOut() { return m_recovery == Recovery::Marker && m_line.CountsInput(); }
    // Before a command that does not pass through the buffer (direct I/O): the device brought back
    // when the exchange is out of step; a failure is reported and the command must not go out.
    HRESULT RecoverIfOutOfStep() { return NeedsRecovery() ? Recover(true) : S_OK; }
    // A direct write sent only part of its bytes: the device holds the start of a command.
    void DirectWriteCut();
    // A direct read of a count of bytes ended (hr; bBytesArrived: it took bytes). One that failed
    // leaves its reply readable by the next read, but a command sent before one ends the reply
    // finds it owed in front of its own.
    void DirectRawReadEnded(HRESULT hr, bool bBytesArrived);
    // Before a command: a reply that a failed direct read left is owed.
    void TakeDirectReadFailure();
    // Before a direct command. One that goes out while a reply lies unread, whole or in part (sent
    // ahead of its reads, as VISA lets it, or one the instrument sent unasked, which puts the line
    // a reply behind) leaves the driver's next command behind a marker, whose answer shows where
    // the line stands. NoteDirectCommand goes before any realignment of the direct command, and
    // NoteInputAheadOfDirect after it.
    // (bAsksIdentity: the direct command's text may ask for the instrument's identity; see
    // AsksIdentity.)
    void NoteDirectCommand(bool bAsksIdentity = false);
    void NoteInputAheadOfDirect();
    // Bytes that a direct read took, in order. Where identities that a fall-back gave up may still
    // come, a whole line among them exactly like the identity is one of those; DirectBytesUnseen:
    // a direct read took bytes that nobody saw, so the line they were in was not seen whole.
    void DirectBytesRead(std::string_view bytes);
    void DirectBytesUnseen();
    // The text has "IDN?" in it, in any case: a query of the identity, whose reply is exactly the
    // identity.
    static bool AsksIdentity(std::string_view text);
    static bool AsksIdentity(std::u16string_view text);

    // IIoExchange.
    HRESULT BeginCommand(bool bResponseUnfinished) override;
    HRESULT ReadResponse(char* pBuf, LONG cbCount, LONG* pcbArrived) override;
    void ContinueResponse() override { m_bNextReadStartsResponse = false; }
    int64_t ResponseRoom() const override;
    HRESULT DiscardResponse() override;
    HRESULT WriteCommand(const char* pBuf, LONG cbCount, LONG* pcbSent) override;
    HRESULT SetTerminationCharacterEnabled(bool bEnabled) override;
    HRESULT GetTerminationCharacterEnabled(bool* pbEnabled) override;
    HRESULT GetTerminationCharacter(BYTE* pcTermChar) override;
    HRESULT SetSendEndEnabled(bool bEnabled) override;
    HRESULT GetSendEndEnabled(bool* pbEnabled) override;


private:
    using Clock = IoClock;

    IIoSession& m_session;
    ILowLevelIo& m_io;
    IExchangeLine& m_line;
    IErrorReporter* m_pReporter;
    Recovery m_recovery = Recovery::DeviceClear;
    bool m_bOutOfStep = false;

    // The size limit: bytes the device sent of the current response so far.
    int64_t m_cbMaxResponse = kDefaultMaxResponseSize;
    int64_t m_cbReadTerm = 1;
    int64_t m_cbResponseSoFar = 0;
    bool m_bNextReadStartsResponse = true;
    // The current response is already known to be left open (counted once, however many report
    // it); the last read ended a response on the line, and no command went out since.
    bool m_bResponseLeftOpen = false;
    bool m_bResponseEnded = false;
    // Bytes of the current command went out.
    bool m_bCommandStarted = false;
    // A direct read of a count failed since the last one that ended its reply; the line of that
    // reply had begun coming.
    bool m_bDirectReadFailed = false;
    bool m_bDirectReadMidLine = false;
    // A direct command went out while a reply lay unread.
    bool m_bDirectAheadOfInput = false;
    // A direct read reached the end of a line since the last response began.
    bool m_bResponseEndedDirectly = false;
    // The line that direct reads are taking, while the policy watches their lines: its first
    // bytes, and whether it was taken from its start. Anything else that reads ends the watch.
    std::string m_directLine;
    bool m_bDirectLineWatched = false;
    bool m_bDirectLineStartSeen = false;
    // The current response is read a line at a time, while something may still come in front of
    // it; the line read so far (its terminator not kept), whether it ended, and whether the policy
    // has found it the reply (its bytes then go to the buffer from m_cbStashOut on).
    bool m_bFiltering = false;
    std::string m_stash;
    bool m_bStashEnded = false;
    bool m_bStashIsReply = false;
    size_t m_cbStashOut = 0;
    BYTE m_terminatorKept = '\n';

    // The current call: its time-out, the deadline it began with, and the one that holds now
    // (later by a realignment's wait); a write after a read or a recovery of the call looks at
    // the deadline before any byte goes out.
    int m_callDepth = 0;
    LONG m_lCallTimeout = -1;
    bool m_bCallDeadlineMade = false;
    IoDeadline m_callFirstDeadline;
    IoDeadline m_callDeadline;
    bool m_bCallHasRead = false;
    bool m_bCallRealigned = false;

    // The realignment's decisions.
    CRealignPolicy m_policy;

    // The session's time-out in milliseconds; negative when there is none.
    LONG SessionTimeout();
    // The call has waited (a read, a clear, a realignment) and its deadline has passed: a transfer
    // now gives up without touching the device. A call's first transfer still goes, as a time-out
    // of 0 takes what has arrived.
    bool WaitedPast(const IoDeadline& deadline) const;
    // A reply that owed lines or markers' answers may still stand in front of gets the time a
    // realignment would have had: the call ends within its time-out and the realignment's.
    void AllowForStaleLines();
    // The device can no longer be trusted to be in step; bResponseOpen: the current response was
    // not read to its end, and its rest (or all of it) is owed; bStillComing: it was still coming
    // when the read gave up (it was too long).
    void LoseStep(bool bResponseOpen);
    void BackInStep() { m_bOutOfStep = false; }
    // Before the driver's own command: a reply that has arrived unread is owed (the session never
    // pipelines; direct I/O may, as VISA lets it).
    void NoteUnreadInput();
    // Brings the device back in step before a command; bDirect: a direct command, whose reply no
    // line filter reads.
    HRESULT Recover(bool bDirect = false);

    // The marker's side (dfwioexchangemarker.cpp).
    HRESULT RecoverByMarker(bool bDirect);
    HRESULT SendMarker(int queries, const IoDeadline& deadline);
    HRESULT SendProbe(int queries, const IoDeadline& deadline);
    // One raw read of what the line brings until waitUntil, fed to the policy.
    HRESULT ReadForMarker(const IoDeadline& waitUntil);
    // What has arrived, fed to the policy: a clear of a line without a device clear. Bytes that
    // keep coming are read for at most the session's time-out; the rest is read later.
    HRESULT ReadOutArrived();
    // A read of the response while something may still come in front of it: lines the policy
    // finds owed are dropped, and the reply's bytes are handed out once it is sure of them.
    HRESULT ReadFiltered(char* pBuf, LONG cbCount, const IoDeadline& deadline, LONG* pcbArrived);
    // Hands out what the stash holds of the reply.
    HRESULT HandOutStash(char* pBuf, LONG cbCount, LONG* pcbArrived);
    // The filtered read failed: what it kept was not the reply's, as far as anyone knows.
    void DropStash();
    // The termination character, switched on around the reads that must end at each line.
    HRESULT LineReadsOn(BYTE* pTermChar, bool* pbWasEnabled);
    HRESULT LineReadsOff(bool bWasEnabled, HRESULT hr);
};
