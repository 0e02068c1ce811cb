#pragma once
// CIoExchange: the exchange of commands and replies between the session and its device, between
// the session's byte buffer and the raw transfers below it. It owns the rules of an exchange:
//
// - Deadline: the device reads and writes of one session call share one deadline, the session's
//   time-out from the call's start. The first transfer of a call runs under the time-out as it
//   stands; the deadline is settled only for calls that need a second one.
// - Size: a response may hold at most the maximum response size (its terminator not counted);
//   a longer one fails its read.
// - Step: the session never pipelines, so every reply belongs to the command just sent. A device
//   transfer that fails, a read that fails before its response was read whole, and a reply that
//   no read has taken when the next command begins (the look before each command, where the line
//   can tell without waiting) put the exchange out of step, since the rest of that reply, or a
//   late reply, may still arrive. A read that instead resumes the response and reads it to its
//   end puts it back in step, unless a marker's answer is still to come.
// - Recovery: a command that finds the exchange out of step first brings the device back. A
//   device with a clear (VXI-11) is cleared. A raw socket or serial line has none; there the exchange sends a
//   marker query that every IEEE 488.2 instrument answers in order and that changes nothing in it,
//   and drops every byte up to and including the marker's answer, looked for in the raw bytes.
//   Every late reply, however late, comes before that answer, so after it the line is in step.
//   The wait for the answer comes on top of the call's own time-out, at most one time-out; when
//   the answer does not come, the call fails with the time-out, its command is not sent, and the
//   next call waits for the same marker. Another marker, whose answer can be told apart, is sent
//   only when nothing at all has arrived for a whole time-out (a marker the instrument lost or did
//   not understand).
#include <chrono>
#include <cstdint>
#include <string>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/shared/dfwioexchange.h"
#include "dfw/shared/dfwlowlevelio.h"

class CIoSession;

class CIoExchange : public IIoExchange {
public:
    static constexpr int64_t kDefaultMaxResponseSize = int64_t{64} << 20;

    // How the device is brought back in step after a failed exchange.
    enum class Recovery { DeviceClear, Marker };

    // The session's time-out, device clear, termination character, raw transfers and reports
    // serve the exchange; the session outlives it.
    CIoExchange(CIoSession& session, IErrorReporter* pReporter);
    CIoExchange(const CIoExchange&) = delete;
    CIoExchange& operator=(const CIoExchange&) = delete;

    void SetRecovery(Recovery recovery) { m_recovery = recovery; }
    // The most bytes one response may bring, and the length of the read terminator that may follow
    // them.
    void SetMaxResponseSize(int64_t cbMax) { m_cbMaxResponse = cbMax; }
    void SetReadTerminatorLength(size_t cbTerm) { m_cbReadTerm = static_cast<int64_t>(cbTerm); }

    // A session call that the following transfers belong to. Calls nest; the outermost one's
    // deadline holds.
    void BeginCall();
    void EndCall();

    bool IsOutOfStep() const { return m_bOutOfStep; }
    // The device cannot be trusted to be in step until the next command brings it back.
    void MarkOutOfStep() { m_bOutOfStep = true; }
    // After a device clear that succeeded; bResponseOpen: bytes of a response were still to come.
    void DeviceCleared(bool bResponseOpen);
    // Before a command that does not pass through the buffer (direct I/O): the device brought back
    // when the exchange is out of step; a failure is reported and the command must not go out.
    HRESULT RecoverIfOutOfStep() { return m_bOutOfStep ? Recover() : S_OK; }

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

    // The marker query of the given kind ("*OPC?" joined kind + 2 times by ';') and its answer
    // without the terminator ("1" as many times).
    static std::string MarkerQuery(int kind);
    static std::string MarkerAnswer(int kind);
    // Markers of this many kinds are told apart by their answers.
    static constexpr int kMarkerKinds = 4;

private:
    using Clock = std::chrono::steady_clock;

    CIoSession& m_session;
    IErrorReporter* m_pReporter;
    Recovery m_recovery = Recovery::DeviceClear;
    bool m_bOutOfStep = false;

    // The size limit: bytes the device sent of the current response so far.
    int64_t m_cbMaxResponse = kDefaultMaxResponseSize;
    int64_t m_cbReadTerm = 1;
    int64_t m_cbResponseSoFar = 0;
    bool m_bNextReadStartsResponse = true;

    // The current call's deadline, which holds from its second transfer on, or from the recovery
    // that brought the device back in step before its command.
    int m_callDepth = 0;
    bool m_bCallHasRead = false;
    bool m_bCallDeadlineKnown = false;
    bool m_bCallHasDeadline = false;
    Clock::time_point m_callStart;
    Clock::time_point m_callDeadline;

    // Markers sent and not yet answered; the kind of the last one, whose answer ends the wait;
    // when it went out or, if later, when the last byte arrived while its answer was awaited.
    int m_markersUnanswered = 0;
    int m_markerKind = 0;
    Clock::time_point m_markerQuietSince;
    // The last bytes looked at for a marker's answer, which may begin in one read and end in the
    // next.
    std::string m_markerTail;

    // What is left of the call's deadline for its next transfer: the session's time-out as it
    // stands (kIoKeepTimeout) until the deadline holds; a report of the call's time-out once it has
    // passed.
    HRESULT CallTimeLeft(LONG* plTimeout);
    // The session's time-out in milliseconds; negative when there is none.
    LONG SessionTimeout();
    HRESULT ResponseTooLong();
    // Brings the device back in step before a command.
    HRESULT Recover();

    // The marker's side of the recovery (dfwioexchangemarker.cpp): a marker sent when none is
    // unanswered or the line has been quiet for a whole time-out since the last one, then its
    // answer looked for until `until` (no deadline when the time-out is negative).
    HRESULT RecoverByMarker();
    HRESULT SendMarker(int kind, LONG lTimeout);
    HRESULT AwaitMarkerAnswer(bool bHasDeadline, Clock::time_point until);
    // The bytes looked at so far end with the last marker's answer and its terminator.
    bool EndsWithMarkerAnswer(BYTE termChar) const;
};
