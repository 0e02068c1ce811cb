#pragma once
// CMarkerTracker: the bookkeeping of the realignment of a line that has no device clear (a raw
// socket, a serial line). After a failed exchange the session sends marker queries that every
// IEEE 488.2 instrument answers in order ("*OPC?" several times in one message, answered "1;1;1"
// and so on) and drops what comes before the answer. The tracker knows, from the raw bytes it is
// fed and what the exchange tells it, which markers are still unanswered, which lines the failed
// exchanges still owe, and whether a line is a marker's answer. It does no I/O and reads no clock,
// so that a table or a fuzzer can drive it through every ordering; the exchange owns the line and
// the time.
//
// Its rules:
// - It keeps, in the order they went out, what the line still owes: the unanswered markers, and
//   the replies of failed reads (the rest of a line a read stopped inside, or a whole reply that
//   never came). An instrument answers in order, so each line that comes settles the oldest of
//   them it can belong to.
// - Lines end at the terminator, except inside the payload of a definite-length block ("#15" and
//   five bytes) that starts a line whose start it saw: a late block reply is one reply.
// - Only a whole line is a marker's answer: one that really starts a line (after a line end the
//   tracker saw, or at a line start the exchange vouched for) and is exactly "1;1;1" or longer,
//   its elements "1" or "+1", a carriage return before the line end allowed. Such an answer
//   settles its marker and everything owed before it. A line that only ends like an answer, or
//   that began before the tracker could see its start, is none.
// - No two markers it knows share an answer: a new marker has a number of queries (never fewer
//   than three, so that a late "1;1" or "1" is no marker's answer) that no marker it knows has.
// - Instruments that answer a marker in another shape are met half-way: lines "1" (or "+1") that
//   come while a marker is the oldest thing owed are its answer, one line per query or only the
//   first; any other line shows that the oldest markers were lost, and is the next owed reply's.
//   A lost marker's answer stays known, and is dropped wherever it comes later.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

class CMarkerTracker {
public:
    // The fewest "*OPC?" queries of a marker, and how many markers are kept known (unanswered and
    // lost ones each; the oldest is forgotten to make room).
    static constexpr int kFewestQueries = 3;
    static constexpr size_t kMostKnown = 8;

    // How a line just seen was taken.
    enum class LineKind {
        Owed,          // the rest of a line, or a whole line, that a failed exchange owed
        MarkerAnswer,  // a marker's answer, or a line of it
        Other,         // anything else: a stale reply while realigning, or a reply
    };

    explicit CMarkerTracker(char terminator = '\n') : m_terminator(terminator) {}

    void SetTerminator(char terminator) { m_terminator = terminator; }

    // The message of a marker of `queries` queries (without terminator) and its answer.
    static std::string MarkerQuery(int queries);
    static std::string MarkerAnswer(int queries);
    // The number of queries of the next marker: one that no marker it knows has.
    int NextMarkerQueries() const;

    // ---- what the exchange tells it
    // A marker of `queries` queries went out (in part or whole).
    void MarkerSent(int queries);
    // A read failed before its response ended: bytes of it arrived without their line's end
    // (bMidLine), or none arrived. The rest of that line, or the whole reply, is owed.
    // bStillComing: the read gave up while the bytes still came (the response was too long).
    void ResponseLeftOpen(bool bMidLine, bool bStillComing = false);
    // What had arrived was dropped by the caller's clear, which is taken at its word: no reply is
    // owed any longer but the rest of a line that was still coming when its read gave up; the
    // markers' answers stay known. True when such a line is open.
    bool Cleared();
    // A read took the rest of a response that a failed read had left open, to its end. True when
    // that reply was all that was owed, which is then settled.
    bool OpenResponseEnded();

    // ---- the bytes as they come, line by line
    // While realigning: every byte is consumed. True when a line among them settled the last
    // thing owed, a marker's answer; *pcbBehind: the bytes that came after that line in the same
    // feed.
    bool FeedWhileRealigning(const char* data, size_t size, size_t* pcbBehind);
    // In front of a reply: the bytes of one read at the start of a response, which end at the
    // terminator or without one (the read's room filled, or its time ran out). True when they are
    // owed, a marker's answer, or may still begin one (a short read inside a line that only its
    // end can tell), and were consumed; false when they begin the reply (nothing consumed, and
    // nothing that came before is owed any longer).
    bool DropInFrontOfReply(const char* data, size_t size);

    // ---- what it knows
    size_t Unanswered() const;
    size_t OwedReplies() const { return m_pending.size() - Unanswered(); }
    // Something may still come in front of the next reply: lines owed, or a lost marker's answer.
    bool ExpectsStaleLines() const { return !m_pending.empty() || !m_lost.empty(); }
    bool OwesLines() const { return !m_pending.empty(); }
    // The instrument has answered a marker in a shape the tracker takes: an unanswered marker
    // ahead of a reply holds that reply back.
    bool AnswersMarkers() const { return m_bAnswersSeen; }
    // The last thing owed is a marker: its answer would show the line in step.
    bool NewestOwedIsMarker() const { return !m_pending.empty() && m_pending.back().queries > 0; }
    // The newest marker went out while a line was open, and that line has since ended without
    // being its answer: the answer may have been taken into it, and only a new marker can tell.
    bool NewestMayBeSwallowed() const { return m_bNewestSwallowed; }
    LineKind LastLine() const { return m_lastLine; }
    // The last line was the rest of one that a failed read left open.
    bool LastLineWasRest() const { return m_bLastLineWasRest; }

private:
    struct Owed {
        int queries;          // a marker's; 0 for a reply
        int linesSeen;        // a marker's: lines "1" of its answer seen
        bool sentInsideLine;  // a marker that went out while a line was open
        bool openLine;        // a reply whose line was open when its read failed
        bool stillComing;     // ... while its bytes still came
    };

    char m_terminator;
    std::deque<Owed> m_pending;  // oldest first
    std::deque<int> m_lost;      // the query counts of markers taken for lost
    // The line being seen: its bytes so far (up to one past the longest answer), and whether it
    // really started a line.
    std::string m_line;
    bool m_bLineOpen = false;
    bool m_bLineStartSeen = true;
    size_t m_blockLeft = 0;  // payload bytes of a block still to come in the line
    bool m_bNewestSwallowed = false;
    bool m_bAnswersSeen = false;
    bool m_bLastLineWasRest = false;
    LineKind m_lastLine = LineKind::Other;

    // The bytes go into the line being seen; lineEnded(kind, bytes up to and with the line end)
    // at each line's end.
    template <class LineEnded> void Feed(const char* data, size_t size, LineEnded lineEnded);
    LineKind EndLine();
    // The number of elements of a marker's answer that `line` is, or 0.
    static int AnswerElements(std::string_view line);
    static bool IsOneLine(std::string_view line);
    // The payload length when `line` is exactly a block's header, or 0.
    static size_t BlockPayload(std::string_view line);
    static constexpr size_t kLongestBlockSkipped = 64 * 1024;
    // Bytes that start a line and may still be the start of a known marker's answer.
    bool CouldBeginAnswer(std::string_view bytes) const;
    // The oldest markers are settled: answered (a line of theirs seen) or lost.
    void DropLeadingMarkers();
    void Lose(int queries);
    static size_t LongestAnswer();
};
