// The realignment of a raw socket or serial line over a scripted instrument that answers in order:
// the marker tracker fed as the exchange feeds it (every byte while realigning, until it says the
// line is realigned; the reads that start a reply, which it may drop), the exchange's rules of when
// to send a marker and when to take a quiet line as in step, under a clock of ticks.
//
// Checks that every reply the session takes is its own query's: the line it takes for the start of
// a reply is the first line of its query's answer, and the reply it returns is that answer whole.
// Then, once the instrument is prompt again and everything it held back has come, that calls two
// time-outs apart return their replies again within a few calls.
//
// Input, one byte a choice (0 once it runs out: the prompt, plain choice): the instrument's answer
// to a marker and its line end, the session's read room; then per call an idle time, the query (its
// answer tagged "<n>|0", or a look-alike: "1;1", "21;1;1", "R11;1;1", "+5.001;1", "1", "+1",
// "+1;+1", a block "#15" holding "\n1;1\n"), and for every message the instrument takes, when its
// answer comes: at once, trickling, late, or cut by a pause.
//
// Answers come at most two time-outs late and cuts last at most two, and markers are answered on
// one line, signed or not. TDC_FUZZ_MARKER_LONG=1 lifts that (answers up to twenty time-outs late,
// cuts up to ten, markers answered one line per query, by the first query only, or never); the
// tracker does not hold there yet: lines "1" are counted toward the oldest marker, so that a reply
// "1", or the lines of markers it no longer keeps, shift what it owes.
//
// Left out, as no tracker can tell them from a reply: answers nobody asked for (or asked by a
// command whose write failed), a reply that is exactly a marker's answer, a block cut before its
// payload ended (the rest of a line whose start the tracker never saw may hold line ends), and
// runs with more markers in flight than the tracker keeps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dfw/session/dfwioexchange.h"
#include "dfw/session/dfwmarkertracker.h"

namespace {

// The session's time-out, in ticks.
constexpr int64_t kTimeout = 100;
constexpr int kQuietTimeoutsBeforeTrust = CIoExchange::kQuietTimeoutsBeforeTrust;
// The exchange's own room for the reads while realigning.
constexpr size_t kMarkerReadRoom = 4096;

// TDC_FUZZ_MARKER_LONG=1 in the environment: answers up to twenty time-outs late and cuts of up
// to ten, and every marker answer shape; see the file's comment for what that run finds.
bool g_bLong = false;

class Script {
public:
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    unsigned Pick(unsigned choices) { return m_pos < m_size ? m_data[m_pos++] % choices : 0; }
    bool Done() const { return m_pos >= m_size; }
    // From here on every choice is the plain one.
    void Finish() { m_pos = m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

enum class Shape { Joined, Signed, LinePerQuery, FirstOnly, Never };

// Replies of the session's own queries that look like a marker's answer, or hold one; 0 is the
// tagged reply.
const char* const kReplies[] = {nullptr, "1;1", "21;1;1", "R11;1;1", "+5.001;1", "1", "+1", "+1;+1", "#15\n1;1\n"};
constexpr unsigned kBlockReply = 8;

// The instrument: what it has answered, byte by byte, with whose answer each byte is (a query's
// number, or minus a marker's) and when it comes out. In order: no byte comes before the one
// before it.
struct Instrument {
    Shape shape = Shape::Joined;
    std::string lineEnd = "\n";
    std::string out;
    std::vector<int> owner;
    std::vector<int64_t> at;

    void Answer(int who, const std::string& text, int64_t now, Script& script, bool bWhole = false)
    {
        const int64_t last = at.empty() ? 0 : at.back();
        int64_t t = std::max(last, now + 1 + script.Pick(10));
        unsigned timing = script.Pick(8);
        if (bWhole && (timing == 3 || timing >= 6)) timing = 4;
        if (timing == 4 || timing == 7) t += (1 + script.Pick(g_bLong ? 40 : 4)) * kTimeout / 2;
        if (timing == 5) t += script.Pick(8) * kTimeout / 4;
        const size_t cut =
            (timing == 6 || timing == 7) && text.size() > 1 ? 1 + script.Pick(static_cast<unsigned>(text.size() - 1)) : 0;
        const int64_t pause = cut > 0 ? (1 + script.Pick(g_bLong ? 40 : 8)) * kTimeout / 4 : 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (timing == 3 && i > 0) t += script.Pick(kTimeout / 8);
            if (i == cut && cut > 0) t += pause;
            out += text[i];
            owner.push_back(who);
            at.push_back(t);
        }
    }
    std::string MarkerAnswer(int queries) const
    {
        switch (shape) {
        case Shape::Joined: return CMarkerTracker::MarkerAnswer(queries) + lineEnd;
        case Shape::Signed: {
            std::string answer = "+1";
            for (int i = 1; i < queries; ++i) answer += ";+1";
            return answer + lineEnd;
        }
        case Shape::LinePerQuery: {
            std::string answer;
            for (int i = 0; i < queries; ++i) answer += "1" + lineEnd;
            return answer;
        }
        case Shape::FirstOnly: return "1" + lineEnd;
        case Shape::Never: return "";
        }
        return "";
    }
};

struct Forgotten {};

struct Read {
    size_t begin = 0;
    std::string bytes;
    bool full = false;      // the room filled: the response goes on
    bool timedOut = false;  // a failed read, with what had come by then
};

// The session and its exchange, as far as the realignment goes.
class Rig {
public:
    explicit Rig(Script& script) : m_script(script)
    {
        m_instrument.shape = static_cast<Shape>(script.Pick(g_bLong ? 5 : 2));
        if (script.Pick(4) == 3) m_instrument.lineEnd = "\r\n";
        static const size_t kRooms[] = {4096, 4096, 4096, 4096, 64};
        m_room = kRooms[script.Pick(std::size(kRooms))];
        static const char* const kShapes[] = {"joined", "signed", "one line per query", "first query only", "never"};
        m_log = std::string("marker answers: ") + kShapes[static_cast<int>(m_instrument.shape)] +
                (m_instrument.lineEnd == "\n" ? ", LF" : ", CR LF") + ", read room " + std::to_string(m_room) + "\n";
    }

    void Idle(int64_t ticks) { m_now += ticks; }
    int64_t Now() const { return m_now; }
    int64_t LastOut() const { return m_instrument.at.empty() ? 0 : m_instrument.at.back(); }

    // One query of the session; true when it returned its reply.
    bool Call(unsigned reply)
    {
        const int id = static_cast<int>(m_starts.size());
        m_callStart = m_now;
        m_callHasRead = false;
        // The command.
        m_nextReadStartsResponse = true;
        if (!m_outOfStep && InputWaiting()) m_outOfStep = true;
        if (m_outOfStep && !RecoverByMarker()) {
            Note("call %d: the recovery timed out", id);
            return false;
        }
        int64_t deadline = 0;
        if (!CallTimeLeft(&deadline)) {
            Note("call %d: no time left for the command", id);
            return false;
        }
        const std::string text = reply == 0 ? std::to_string(id) + "|0" : kReplies[reply];
        Note("call %d: its query goes out", id);
        NoteBytes("  its answer will be", text);
        m_starts.push_back(m_instrument.out.size());
        m_instrument.Answer(id, text + m_instrument.lineEnd, m_now, m_script, reply == kBlockReply);
        const size_t end = m_instrument.out.size();

        // The reply: a line, or a block's header line, its payload and its line end.
        std::string taken;
        size_t begin = std::string::npos;
        size_t payloadLeft = 0;
        bool bHeaderDone = false;
        for (;;) {
            Read read;
            if (!ReadResponse(payloadLeft > 0 ? std::min(payloadLeft, m_room) : m_room, payloadLeft == 0, &read)) {
                Note("call %d: fails", id);
                return false;
            }
            if (begin == std::string::npos && !read.bytes.empty()) begin = read.begin;
            taken += read.bytes;
            if (payloadLeft > 0) {
                payloadLeft -= read.bytes.size();
                if (payloadLeft == 0) m_nextReadStartsResponse = false;
                continue;
            }
            if (read.full) continue;
            if (!bHeaderDone) {
                bHeaderDone = true;
                CheckOwn(id, begin, taken);
                if (reply == kBlockReply) {
                    // The block reader goes on past the line end inside the payload ("#15" and
                    // its first byte, "\n", are in).
                    payloadLeft = 4;
                    m_nextReadStartsResponse = false;
                    continue;
                }
            }
            if (begin + taken.size() != end) Fail("call %d took a reply that ends where its own does not", id);
            Note("call %d: returns a reply", id);
            NoteBytes("  the reply", taken);
            return true;
        }
    }

    [[noreturn]] void Fail(const char* format, int id)
    {
        Note(format, id);
        std::fputs(m_log.c_str(), stderr);
        std::abort();
    }

private:
    Script& m_script;
    Instrument m_instrument;
    CMarkerTracker m_markers;
    size_t m_room = 4096;
    int64_t m_now = 0;
    size_t m_readPos = 0;
    std::vector<size_t> m_starts;  // where each query's answer begins in the instrument's output
    int m_markersSent = 0;
    std::vector<std::pair<int, size_t>> m_markersInFlight;  // each marker's count and where its answer ends
    std::string m_log;

    // The exchange's state.
    bool m_outOfStep = false;
    int m_quietTimeouts = 0;
    bool m_arrivedSinceMarker = false;
    int64_t m_markerSentAt = 0;
    int64_t m_quietSince = 0;
    int64_t m_callStart = 0;
    bool m_callHasRead = false;
    bool m_nextReadStartsResponse = true;
    bool m_responseLeftOpen = false;
    size_t m_soFar = 0;

    static std::string Shown(const std::string& bytes)
    {
        std::string shown;
        for (char c : bytes) shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
        return shown;
    }
    void Note(const char* format, int id)
    {
        char line[160];
        std::snprintf(line, sizeof line, "t=%lld ", static_cast<long long>(m_now));
        m_log += line;
        std::snprintf(line, sizeof line, format, id);
        m_log += line;
        m_log += '\n';
    }
    void NoteBytes(const char* what, const std::string& bytes)
    {
        m_log += "t=" + std::to_string(m_now) + " " + what + " '" + Shown(bytes) + "'\n";
    }

    void CheckOwn(int id, size_t begin, const std::string& taken)
    {
        if (begin != m_starts[static_cast<size_t>(id)]) {
            NoteBytes("taken", taken);
            Fail("call %d took a line that is not the start of its own answer", id);
        }
        for (size_t i = 0; i < taken.size(); ++i)
            if (m_instrument.owner[begin + i] != id) Fail("call %d took bytes of another answer", id);
    }

    bool InputWaiting() const { return m_readPos < m_instrument.out.size() && m_instrument.at[m_readPos] <= m_now; }

    // A read of the line: it ends at the termination character (when on), when the room is full,
    // or at the deadline with what has come.
    Read ReadLine(size_t room, int64_t deadline, bool bTermChar)
    {
        Read read;
        read.begin = m_readPos;
        deadline = std::max(deadline, m_now);
        int64_t t = m_now;
        for (;;) {
            if (read.bytes.size() == room) {
                read.full = true;
                break;
            }
            if (m_readPos == m_instrument.out.size() || m_instrument.at[m_readPos] > deadline) {
                read.timedOut = true;
                t = deadline;
                break;
            }
            t = std::max(t, m_instrument.at[m_readPos]);
            const char c = m_instrument.out[m_readPos++];
            read.bytes += c;
            if (bTermChar && c == '\n') break;
        }
        m_now = std::max(m_now, t);
        return read;
    }

    bool CallTimeLeft(int64_t* pDeadline)
    {
        if (!m_callHasRead) {
            *pDeadline = m_now + kTimeout;
            return true;
        }
        *pDeadline = m_callStart + kTimeout;
        if (*pDeadline - m_now > 0) return true;
        m_outOfStep = true;
        return false;
    }

    void LoseStep()
    {
        m_outOfStep = true;
        if (m_responseLeftOpen) return;
        m_responseLeftOpen = true;
        m_markers.ResponseLeftOpen(m_soFar > 0);
        m_log += m_soFar > 0 ? "  the rest of the reply is owed\n" : "  the reply is owed\n";
    }

    void BackInStep()
    {
        m_outOfStep = false;
        m_quietTimeouts = 0;
    }

    bool ReadResponse(size_t room, bool bTermChar, Read* pRead)
    {
        const bool bStarts = m_nextReadStartsResponse;
        if (bStarts) {
            m_soFar = 0;
            m_responseLeftOpen = false;
        }
        int64_t deadline = 0;
        if (!CallTimeLeft(&deadline)) {
            LoseStep();
            return false;
        }
        m_callHasRead = true;
        m_nextReadStartsResponse = false;
        bool bOk;
        if (bStarts && m_markers.ExpectsStaleLines()) {
            bOk = ReadPastStaleLines(room, deadline, pRead);
        } else {
            *pRead = ReadLine(room, deadline, bTermChar);
            bOk = !pRead->timedOut;
        }
        m_soFar += pRead->bytes.size();
        if (!bOk) {
            LoseStep();
            return false;
        }
        m_nextReadStartsResponse = !pRead->full;
        return true;
    }

    bool ReadPastStaleLines(size_t room, int64_t deadline, Read* pRead)
    {
        for (;;) {
            *pRead = ReadLine(room, deadline, true);
            const std::string& bytes = pRead->bytes;
            if (bytes.empty() || !m_markers.DropInFrontOfReply(bytes.data(), bytes.size()))
                return !pRead->timedOut;
            NoteBytes("  dropped in front of the reply", bytes);
            pRead->bytes.clear();
            if (pRead->timedOut || !CallTimeLeft(&deadline)) return false;
        }
    }

    void SendMarker()
    {
        const int queries = m_markers.NextMarkerQueries();
        // More markers in flight than the tracker keeps: it forgot one whose answer may still come,
        // and gives its count out again. No bounded tracker can tell those answers apart.
        for (const auto& [count, answerEnd] : m_markersInFlight)
            if (count == queries && answerEnd > m_readPos) throw Forgotten();
        m_instrument.Answer(-++m_markersSent, m_instrument.MarkerAnswer(queries), m_now, m_script);
        m_markers.MarkerSent(queries);
        m_markersInFlight.emplace_back(queries, m_instrument.out.size());
        m_markerSentAt = m_now;
        m_arrivedSinceMarker = false;
        Note("  marker of %d queries", queries);
    }

    void ReadForMarker(int64_t until, bool* pbRealigned, size_t* pcbBehind)
    {
        const Read read = ReadLine(kMarkerReadRoom, until, true);
        if (read.bytes.empty()) return;
        m_quietSince = m_now;
        m_arrivedSinceMarker = true;
        *pbRealigned = m_markers.FeedWhileRealigning(read.bytes.data(), read.bytes.size(), pcbBehind);
        NoteBytes(*pbRealigned ? "  realigned by" : "  fed", read.bytes);
    }

    bool RecoverByMarker()
    {
        const int64_t callStart = m_callStart;
        const int64_t budgetEnd = callStart + 2 * kTimeout;
        bool bRealigned = false;
        size_t cbBehind = 0;
        constexpr int kMostDrainReads = 16;
        for (int i = 0; i < kMostDrainReads && InputWaiting(); ++i) ReadForMarker(m_now, &bRealigned, &cbBehind);
        if (!bRealigned && (!m_markers.NewestOwedIsMarker() || m_arrivedSinceMarker)) SendMarker();
        for (;;) {
            if (bRealigned) {
                if (cbBehind == 0 && !InputWaiting()) {
                    BackInStep();
                    break;
                }
                bRealigned = false;
                SendMarker();
                continue;
            }
            if (m_markers.NewestMayBeSwallowed() || !m_markers.NewestOwedIsMarker()) {
                SendMarker();
                continue;
            }
            const int64_t quietFrom = std::max(m_markerSentAt, m_quietSince);
            if (m_now - quietFrom >= kTimeout) {
                m_quietSince = m_now;
                if (++m_quietTimeouts >= kQuietTimeoutsBeforeTrust) {
                    Note("  taken as in step after %d quiet time-outs", m_quietTimeouts);
                    BackInStep();
                    break;
                }
                if (m_arrivedSinceMarker) SendMarker();
                continue;
            }
            if (m_now >= budgetEnd) return false;
            ReadForMarker(std::min(quietFrom + kTimeout, budgetEnd), &bRealigned, &cbBehind);
        }
        m_callHasRead = true;
        m_callStart = std::min(m_now, callStart + kTimeout);
        return true;
    }
};

void Run(Script& script, Rig& rig)
{
    constexpr int kMostCalls = 40;
    for (int i = 0; i < kMostCalls && !script.Done(); ++i) {
        if (script.Pick(4) == 3) rig.Idle(script.Pick(8) * kTimeout / 2);
        const unsigned kind = script.Pick(24);
        rig.Call(kind < std::size(kReplies) ? kind : 0);
    }
    // Never dead: once everything held back has come out and the instrument answers at once, the
    // session is back within a few calls, and stays.
    script.Finish();
    rig.Idle(std::max<int64_t>(rig.LastOut() - rig.Now(), 0) + 1);
    constexpr int kCallsToComeBack = 3;
    constexpr int kCallsAfter = 4;
    for (int i = 0; i < kCallsToComeBack + kCallsAfter; ++i) {
        rig.Idle(2 * kTimeout);
        if (!rig.Call(0) && i >= kCallsToComeBack) rig.Fail("call %d failed after the instrument had long been prompt again", i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* value = std::getenv("TDC_FUZZ_MARKER_LONG");
    g_bLong = value != nullptr && value[0] == '1';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Script script(data, size);
    Rig rig(script);
    try {
        Run(script, rig);
    } catch (const Forgotten&) {
    }
    return 0;
}
