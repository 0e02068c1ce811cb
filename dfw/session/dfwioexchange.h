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
//   transfer that fails, a reply that fails its read or does not serve its command, and a reply
//   that no read has taken when the next command begins (the look before each command, where the
//   line can tell without waiting) put the exchange out of step.
// - Recovery: a command that finds the exchange out of step first brings the device back. A
//   device with a clear (VXI-11) is cleared, within what is left of the call's time. A raw socket
//   or serial line has none: there the instrument's identity brings it back (CIdentityRealign;
//   the I/O is in dfwioexchangeidentity.cpp). The probe and the command share the call's
//   time-out and one session time-out more from the call's start (a direct command's probe, whose
//   write has a time-out of its own, the session's time-out alone); when the line cannot be
//   brought back in that time the call fails with the time-out, its command not sent. A line that ends with the identity is never the reply to anything but "*IDN?", nor
//   the echo of a command its reply: the first line of each reply is looked at whole.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "dfw/session/dfwidentityrealign.h"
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

    // How the device is brought back in step after a failed exchange.
    enum class Recovery { DeviceClear, Identity };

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

    // A session call that the following transfers belong to, under lTimeout milliseconds (-1: none;
    // kIoKeepTimeout: the session's time-out). Calls nest; the outermost one's deadline holds,
    // made from one reading of the clock as the call first reaches the device.
    void BeginCall(LONG lTimeout = kIoKeepTimeout);
    void EndCall();
    // The deadline of the call in progress; outside a call, the session's time-out from now.
    IoDeadline CallDeadline();

    bool IsOutOfStep() const { return m_recovery == Recovery::Identity ? !m_step.InStep() : m_bOutOfStep; }

    // What the session tells the exchange of its reads; the exchange draws the conclusion.
    // A buffered read operation ended (hr) while its response was still open (bResponseOpen).
    void ReadOperationEnded(HRESULT hr, bool bResponseOpen);
    // A device clear; bResponseOpen: bytes of a response were still to come. On a raw socket or
    // serial line the clear cannot reach the instrument: what it still owes may come, and the line
    // is out of step.
    HRESULT DeviceCleared(bool bResponseOpen);

    // Direct I/O (commands and reads that do not pass through the buffer).
    // Before a direct command: bAsksIdentity, its text asks "*IDN?", whose reply a direct read then
    // takes. Brought back first where the exchange is out of step; a failure is reported and the
    // command must not go out.
    struct DirectCommand {
        bool asksIdentity = true;  // its text asks "*IDN?" (or cannot be read)
        bool mayAsk = true;        // its text may ask anything: it holds a '?' (or cannot be read)
        std::string text;          // its text without its terminator, where short enough to echo
    };
    // The longest command text kept to know its echo by.
    static constexpr size_t kMostEchoText = 512;
    static DirectCommand DirectCommandOf(std::string_view text);
    static DirectCommand DirectCommandOf(std::u16string_view text);
    HRESULT BeforeDirectCommand(DirectCommand command);
    // A direct write sent only part of its bytes (or failed after some): the device holds the
    // start of a command.
    void DirectWriteCut();
    // A direct read ended (hr): S_OK at the end of a line, more data inside one. One that failed (a
    // whole response, or a count) leaves a late reply readable by the next direct read, as VISA
    // has it, but the next command goes behind a probe.
    void DirectReadEnded(HRESULT hr);
    // Bytes a direct read took, in order (the line being read is known by its first bytes).
    void DirectBytesSeen(std::string_view bytes);
    // A direct read of at most cbCount bytes, by the deadline: where a probe's identity may still
    // come and the last direct command did not ask for it, a line that ends with the identity is
    // dropped, never handed out (a line is looked at whole before any of it goes out).
    HRESULT DirectRead(BYTE* pBuf, LONG cbCount, LONG* pcbArrived, const IoDeadline& deadline);
    // Before a whole-response direct read: the same, and the first bytes of the line it looked at
    // (all of it where it ended: bLineEnded) wait in `first` for the read to take first.
    HRESULT BeforeDirectResponse(const IoDeadline& deadline, std::string& first, bool* pbLineEnded);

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
    // The current response is already known to be left open; the last read ended a response on
    // the line, and no command went out since.
    bool m_bResponseLeftOpen = false;
    bool m_bResponseEnded = false;
    // Bytes of the current command went out; the command's first bytes (as long as a line looked
    // at needs) and its length, and whether it asks "*IDN?" or is exactly that query.
    bool m_bCommandStarted = false;
    std::string m_commandHead;
    size_t m_cbCommand = 0;
    bool m_bCommandAsksIdentity = false;
    // The texts of the commands sent whole since the last reply was taken, the current one last
    // (at most kMostEchoes): an instrument that echoes sends each back before its answers, and a
    // write's echo may still come in front of the next command's reply.
    static constexpr size_t kMostEchoes = 16;
    static constexpr size_t kMostKept = 512;
    // What a whole-response direct read looks at of its line before it hands any of it out.
    static constexpr size_t kLookedAtWhole = 4096;
    void KeepEcho(std::string_view text);
    void KeepCommandEcho();
    bool m_bCommandEchoKept = false;
    std::deque<std::string> m_echoes;
    // The line came back in step while a line was still coming: its rest is dropped first.
    bool m_bOpenLineOwed = false;
    HRESULT DropOpenLine(const IoDeadline& deadline);
    // A probe's query went out whole but not the terminator that ends it.
    bool m_bProbeOpen = false;
    // Anything at all went out on this session.
    bool m_bAnythingSent = false;

    // The identity's rule, and the line looked at whole before any of it goes out: its bytes, its
    // terminator when it ended, and how much of it the reads took.
    CIdentityRealign m_step;
    bool m_bDirectAsksIdentity = false;
    // The last direct command's text (empty where too long to echo).
    std::string m_directText;
    // The next direct read starts a line; a direct command that may ask something went out and no
    // direct read has ended a line since (its reply may still come); a direct read stopped inside a
    // line; a response that a buffered read left open was ended by a direct read. Lines that direct
    // commands may still be owed: one for each that may ask, less each line (but an echo) that
    // direct reads ended; the first bytes of the line direct reads are taking.
    bool m_bDirectAtLineStart = true;
    uint32_t m_directOwed = 0;
    bool m_bDirectReadMidLine = false;
    std::string m_directLine;
    bool m_bResponseEndedDirectly = false;
    std::string m_stash;
    bool m_bStashEnded = false;
    size_t m_cbStashOut = 0;
    bool m_bStashing = false;

    // The current call: its time-out, the deadline it began with, and the one that holds now (after
    // a realignment, the command's); a write after a read or a recovery of the call looks at the
    // deadline before any byte goes out.
    int m_callDepth = 0;
    LONG m_lCallTimeout = -1;
    bool m_bCallDeadlineMade = false;
    IoClock::time_point m_callStart{};
    IoDeadline m_callFirstDeadline;
    IoDeadline m_callDeadline;
    bool m_bCallHasRead = false;

    // The session's time-out in milliseconds; negative when there is none.
    LONG SessionTimeout();
    // The call has waited (a read, a clear, a realignment) and its deadline has passed: a transfer
    // now gives up without touching the device. A call's first transfer still goes, as a time-out
    // of 0 takes what has arrived.
    bool WaitedPast(const IoDeadline& deadline) const;
    // The device can no longer be trusted to be in step; bResponseOpen: the current response was
    // not read to its end, and its rest (or all of it) is owed.
    void LoseStep(bool bResponseOpen);
    // Before the driver's own command: a reply that has arrived unread is stale (the session never
    // pipelines; direct I/O may, as VISA lets it).
    void NoteUnreadInput();
    // Bytes wait that no read has taken and that are no echo of a command sent since the last reply
    // (an echoing instrument's echo of a write is read and dropped here).
    bool StaleInputWaiting();
    // Brings the device back in step before a command.
    HRESULT Recover();

    // The identity's side (dfwioexchangeidentity.cpp).
    HRESULT RecoverByIdentity();
    HRESULT SendProbe(const IoDeadline& deadline);
    // One raw read of what the line brings until waitUntil, fed to the realignment.
    HRESULT ReadWhileOutOfStep(const IoDeadline& waitUntil);
    HRESULT ReportNoIdentity();
    // The line's gate for direct reads is up: a probe's identity may come that the direct command
    // did not ask for.
    bool DirectGateUp() const;
    // A line at a direct read's start is no reply: an identity the direct command did not ask for,
    // or another command's echo. DirectLineTaken: one that is.
    bool DirectLineIsNoReply(std::string_view line) const;
    void DirectLineTaken();
    // A line dropped as no reply: an identity pays one owed.
    void DroppedAsNoReply(std::string_view line);
    // The first line of a reply: a late identity or the command's echo is dropped, and the next
    // line read in its place.
    HRESULT ReadFirstLine(char* pBuf, LONG cbCount, const IoDeadline& deadline, LONG* pcbArrived);
    // The line is no reply to the current command: an identity it did not ask for, or its echo.
    bool IsNoReply(std::string_view line) const;
    // The reply's first line came whole: an exact "*IDN?" query's teaches the identity.
    void FirstLineTaken(std::string_view line);
    // Reads a line into the stash, until it ends or holds `most` bytes (a line that long can be
    // told already).
    HRESULT StashLine(size_t most, const IoDeadline& deadline);
    // Hands out what the stash holds: S_OK when that ended the line, else more data.
    HRESULT HandOutStash(char* pBuf, LONG cbCount, LONG* pcbArrived);
    void DropStash();
    // The termination character, switched on around the reads that must end at each line.
    HRESULT LineReadsOn(BYTE* pTermChar, bool* pbWasEnabled);
    HRESULT LineReadsOff(bool bWasEnabled, HRESULT hr);
    // body() with the reads ending at each line, and the setting as it was after it.
    template <class Body> HRESULT WithLineReads(Body body)
    {
        BYTE termChar = '\n';
        bool bWasEnabled = true;
        const HRESULT hr = LineReadsOn(&termChar, &bWasEnabled);
        return FAILED(hr) ? hr : LineReadsOff(bWasEnabled, body());
    }
};
