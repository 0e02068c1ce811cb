#pragma once
// The client of the realignment check: the driver's real VISA-COM session on a model line, making
// calls back to back, and the oracle that judges each call by stream position. A call that
// succeeds for a query is right only if its result is that query's own reply (its text, or the
// first line of a reply of several lines) and that reply had reached the session whole by the
// call's end; anything else (another query's reply, a marker's answer, a mix) is a wrong answer.
// Wrong answers after a reply the instrument sent unasked, until a call is right again, are
// counted apart: no client can tell such a reply from an answer. So are, for an instrument that
// never answers "*OPC?", wrong answers that can only be another query's reply sent more than
// kLateBeyondWaitTimeouts session time-outs after that query arrived: with nothing to mark where
// the line stands, a session must give up waiting for a reply at some point, and one that comes
// after that looks like the next reply.
#include <string>
#include <vector>

#include "dfw/session/dfwvisacomsession.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/core/fakereporter.h"
#include "tests/instrument/model/modelline.h"

namespace tdcmodel {

// What a call does. The queries ask "Q? <n>" with a number of their own.
enum class CallKind {
    QueryString,     // QueryString under the session's time-out
    QueryNumber,     // QueryNumber of a LONG
    Queryf,          // Queryf "Q? %d" / "%ld"
    OwnTimeout,      // QueryString under a time-out of its own (half or twice the session's)
    Write,           // "SET <n>", no reply
    Clear,           // the caller's device clear
    Reset,           // "*RST;*OPC?" as the driver's reset sends it, under a longer time-out
    DirectQuery,     // LowLevelWrite, then LowLevelRead of `room` bytes until a line ends
};
constexpr CallKind kCallKinds[] = {CallKind::QueryString, CallKind::QueryNumber, CallKind::Queryf,
                                   CallKind::OwnTimeout,  CallKind::Write,       CallKind::Clear,
                                   CallKind::Reset,       CallKind::DirectQuery};
const char* CallKindName(CallKind kind);

// The driver's reset, as it sends it.
constexpr const char* kResetCommand = "*RST;*OPC?";

// How late, in session time-outs after its query arrived, a reply of an instrument that never
// answers "*OPC?" must be for a wrong answer made of it to be counted apart.
constexpr int kLateBeyondWaitTimeouts = 3;

struct CallSpec {
    CallKind kind = CallKind::QueryString;
    int room = 64;          // DirectQuery: the room of each read
    bool longOwn = false;   // OwnTimeout: twice the session's time-out, else half
};

struct CallResult {
    CallKind kind = CallKind::QueryString;
    int query = -1;          // the client query's number; -1 for a call that asks nothing
    HRESULT hr = S_OK;
    std::string got;         // what a successful query returned
    bool judged = false;     // a query (or reset) that succeeded, held against the oracle
    bool right = false;      // it returned its own reply
    bool wrong = false;      // it returned something else, not excused by an unasked reply
    bool unaskedWrong = false;
    bool lateBeyondWait = false;  // another query's reply, sent past the wait (see above)
    bool echoed = false;     // an echoing instrument's echo of its own command (no client can use it)
    bool readAhead = false;  // a direct query that read a reply sent before it went out: a direct
                             // read takes what has arrived, as VISA has it
    int sessionCalls = 0;
    bool boundBroken = false;
    Duration longest{};      // its longest session call in virtual time, and that call's bound
    Duration longestBound{};
    std::string why;         // what the oracle found wrong
};

class RealignClient {
public:
    // The session on the model line's raw socket (or serial line), with the session's time-out.
    RealignClient(ModelLine& line, bool serial, LONG timeoutMs);
    ~RealignClient();
    HRESULT Open(LONG readBufferSize = 0);
    CallResult Call(const CallSpec& spec);

    LONG TimeoutMs() const { return m_timeoutMs; }
    LONG ResetTimeoutMs() const { return 4 * m_timeoutMs; }
    // Client commands that the session reported sent, by number.
    const std::vector<int>& SentCommands() const { return m_sentCommands; }
    // The virtual slack a session call may take beyond its bound.
    static constexpr Duration kSlack = std::chrono::milliseconds(1);

private:
    struct NoPoll : IInstrErrorPoller {
        HRESULT PollInstrErrors() override { return S_OK; }
    };
    // One session call, timed in virtual time against its bound (its time-out, and the session's
    // on top after a failure or a clear, or where bytes are left or still coming).
    template <class Body> HRESULT Timed(CallResult& result, LONG ownTimeoutMs, Body body);
    void Judge(CallResult& result, size_t recordsBefore);
    // The call's wrong answer is a reply the session could not have waited for (see above).
    bool LateBeyondWait(const CallResult& result) const;

    ModelLine& m_line;
    bool m_serial;
    LONG m_timeoutMs;
    FakeReporter m_reporter;
    FakeEnumFormatter m_enums;
    NoPoll m_poller;
    CVisaComSession m_session;
    int m_next = 1000;
    bool m_lastFailed = false;
    // The last call judged right found another query's reply in front of its own.
    bool m_lastFoundOutOfStep = false;
    int64_t m_rightUpTo = 0;  // the output that calls have taken as their own replies
    // A reply sent unasked stands in the output behind the last right answer.
    bool UnaskedSinceRight() const;
    // The number call's reply had come up to the separator that ends its first number.
    bool NumberTaken(const CallResult& result, const ReplyRecord& own) const;
    // A line sent before the direct query went out and not yet taken by any right answer, in
    // front of its own reply, reads the same as what the query got.
    bool EarlierLookAlikeUnread(const CallResult& result, const ReplyRecord& own) const;
    // The direct query's answer is a line of the client's own (a reply, the rest of one of its
    // lines, an echo) behind the last right answer, that the instrument had begun sending before
    // the query went out or that answers a message sent before it: a direct read takes what comes,
    // in order, as VISA has it.
    bool ReadAhead(const CallResult& result) const;
    bool ReadAheadWhole(const CallResult& result) const;
    // A line the instrument sent (a reply, an echo, one unasked) before the direct query went out,
    // or answering a message that had.
    bool SentBeforeDirect(const ReplyRecord& record) const;
    int64_t m_outputBeforeDirect = 0;
    Time m_directSentAt{};
    std::vector<int> m_sentCommands;
};

}  // namespace tdcmodel
