#pragma once
// The client of the realignment check: the driver's real VISA-COM session on a model line, making
// calls back to back, and the oracle that judges each call by stream position.
//
// Answers. A call that succeeds for a query is right only if its result is that query's own reply
// (the line the instrument sent for the very message the call wrote, or the first line of a reply
// of several lines), and that reply had reached the session whole by the call's end. A line that
// ends with the instrument's identity is never the answer to anything but "*IDN?"; a "*IDN?" query
// takes the identity whichever message it answers. Anything else is a wrong answer, with one
// excuse, for what no client can tell: a line the instrument sent unasked (a copy of a reply, a
// stray line) whose first byte went out after the call's command was written, so that no look
// before the command could have found it; such a line takes the place of the call's reply, and
// the reply, coming later, may likewise take the next call's place. Such answers are counted apart
// ("excused"), in a row from the unasked line until a call is right, fails or clears.
//
// Bounds. Every session call ends within 2T from its start, T the session's time-out (a call
// under a longer time-out of its own, within that and T more), plus a small slack in virtual time;
// within its own time-out where it starts with the line in step, which the oracle says
// conservatively from the outside: the client's last call was the driver's own (not a clear, not
// direct I/O) and succeeded with its own answer, the instrument has sent all it owed and holds
// nothing back, and every byte it sent was taken as a right answer.
//
// Probes. At most one session probe reaches the wire in one session call: messages asking "*IDN?"
// that the instrument received during the call (lost on the way or not), the call's own "*IDN?"
// query not counted; and at most one in the probe's form (an empty message, then "*IDN?").
#include <string>
#include <vector>

#include "dfw/session/dfwvisacomsession.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/instrument/model/modelline.h"

namespace tdcmodel {

// What a call does. The queries ask "Q? <n>" with a number of their own.
enum class CallKind {
    QueryString,  // QueryString under the session's time-out
    QueryNumber,  // QueryNumber of a LONG
    Queryf,       // Queryf "Q? %d" / "%ld"
    OwnTimeout,   // QueryString under a time-out of its own (half or twice the session's)
    IdnQuery,     // QueryString("*IDN?"), as the driver asks the identity
    Write,        // "SET <n>", no reply
    Clear,        // the caller's clear
    Reset,        // "*RST;*OPC?" as the driver's reset sends it, under a longer time-out
    DirectQuery,  // LowLevelWrite, then LowLevelReads of `room` bytes until a line ends (past its
                  // command's echo: direct I/O is raw, and its client knows an echoing instrument)
};
constexpr CallKind kCallKinds[] = {CallKind::QueryString, CallKind::QueryNumber, CallKind::Queryf,
                                   CallKind::OwnTimeout,  CallKind::IdnQuery,    CallKind::Write,
                                   CallKind::Clear,       CallKind::Reset,       CallKind::DirectQuery};
const char* CallKindName(CallKind kind);
// The call asks the instrument something and is judged when it succeeds.
bool AsksReply(CallKind kind);

// The driver's reset, as it sends it.
constexpr const char* kResetCommand = "*RST;*OPC?";

struct CallSpec {
    CallKind kind = CallKind::QueryString;
    int room = 64;         // DirectQuery: the room of each read
    bool longOwn = false;  // OwnTimeout: twice the session's time-out, else half
};

struct CallResult {
    CallKind kind = CallKind::QueryString;
    int query = -1;         // the client query's number; -1 for a call that asks no "Q? <n>"
    HRESULT hr = S_OK;
    std::string got;        // what a successful query returned
    bool judged = false;    // a query that succeeded, held against the oracle
    bool right = false;     // it returned its own reply
    bool wrong = false;     // it returned something else, not excused
    bool excused = false;   // a line sent unasked after its command, or what such a line shifted
    std::string why;        // what the oracle found wrong
    int sessionCalls = 0;
    bool boundBroken = false;
    Duration took{};        // the whole call, in virtual time
    Duration longest{};     // its session call furthest past (or nearest to) its bound, and that bound
    Duration longestBound{};
    int probes = 0;         // probes that reached the wire in its session calls
    int mostProbes = 0;     // the most in one of them
    bool tooManyProbes = false;
    int messages = 0;       // messages the instrument received during the call
    std::string error;      // the failure's description, as the session reported it
};

class RealignClient {
public:
    // The session on the model line's raw socket (or serial line), with the session's time-out;
    // the queries are numbered from firstQuery on.
    RealignClient(ModelLine& line, bool serial, LONG timeoutMs, int firstQuery = 1000);
    ~RealignClient();
    // Opens the session and asks the identity, as the driver's Initialize does.
    HRESULT Open(LONG readBufferSize = 0);
    // What the session reported when Open failed.
    const std::string& OpenError() const { return m_openError; }
    CallResult Call(const CallSpec& spec);

    LONG TimeoutMs() const { return m_timeoutMs; }
    LONG ResetTimeoutMs() const { return 4 * m_timeoutMs; }
    // The message the last call wrote as its command reached the instrument whole (not lost).
    bool CommandReached() const;
    // A fault dropped the last call's command on its way.
    bool CommandLost() const;
    // The virtual slack a session call may take beyond its bound.
    static constexpr Duration kSlack = std::chrono::milliseconds(1);

private:
    struct NoPoll : IInstrErrorPoller {
        HRESULT PollInstrErrors() override { return S_OK; }
    };
    // One session call, timed in virtual time against its bound, its probes counted.
    template <class Body> HRESULT Timed(CallResult& result, LONG ownTimeoutMs, Body body);
    HRESULT DirectQuery(CallResult& result, const CallSpec& spec, const std::string& command);
    void Judge(CallResult& result);
    // The identity, or the reply of a "*IDN?" asked in this call, reached the session: a
    // "*IDN?" query's answer; null when none did.
    const ReplyRecord* IdentityTaken(const CallResult& result) const;
    // The record of the reset's reply: to a reset received in this call.
    const ReplyRecord* ResetReply() const;
    // The wrong answer is a line that no client could tell from its reply (see above).
    bool ShiftedByUnasked(const CallResult& result) const;
    bool ProbeAnsweredByUnasked(const ReceivedMessage& command, const CallResult& result) const;
    // An identity was sent unasked from this output position on.
    bool UnaskedIdentitySince(int64_t position) const;
    bool ShiftedByIdentityLookAlike(const CallResult& result) const;
    // The number call's reply had come up to the separator that ends its first number.
    bool NumberTaken(const CallResult& result, const ReplyRecord& own) const;
    bool ReachedWhole(const ReplyRecord& record) const;
    // The message the call wrote as its command, if the instrument received it (lost or not).
    const ReceivedMessage* CommandMessage() const;

    ModelLine& m_line;
    bool m_serial;
    LONG m_timeoutMs;
    FakeReporter m_reporter;
    FakeEnumFormatter m_enums;
    NoPoll m_poller;
    CVisaComSession m_session;
    int m_next;
    // The command text of the call in progress (the last call).
    std::string m_command;
    // The messages the instrument received from this one on belong to the call in progress.
    int64_t m_callMessages = 0;
    // The last call left the line in step as far as anyone outside can tell (see above).
    bool m_lastClean = false;
    // The last answer was excused; no call was right, failed or cleared since.
    bool m_shifted = false;
    int64_t m_rightUpTo = 0;  // the output that calls have taken as their own replies
    std::string m_openError;
};

}  // namespace tdcmodel
