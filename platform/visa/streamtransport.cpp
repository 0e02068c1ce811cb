#include "platform/visa/streamtransport.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace visa {

namespace {

// What one receive takes at most into the stage. A long reply read a little at a time streams in
// through it, and each receive costs far more than copying what it brings: a quarter megabyte a
// receive takes a reply of megabytes in few of them.
constexpr size_t kStageSize = size_t{1} << 18;
// Reads with this much room receive straight into the caller's buffer: a receive costs far more
// than copying this many bytes, so smaller reads gather through the stage.
constexpr size_t kDirectRoom = size_t{1} << 14;
// A receive into the stage this long shows a reply that streams: the stage's pages are then taken
// all at once.
constexpr size_t kStreamingReceive = size_t{1} << 16;

}  // namespace

StreamTransport::StreamTransport()
    : m_stage(std::make_unique_for_overwrite<uint8_t[]>(kStageSize)), m_stageSize(kStageSize)
{
}

StreamTransport::EndOfRead StreamTransport::EndRuleFor(const ReadEnd& end) const
{
    if (end.termCharEnabled) return {EndRule::TermChar, VI_SUCCESS_TERM_CHAR};
    return {EndRule::Framer, VI_SUCCESS};
}

ViStatus StreamTransport::BytesAvailable(int32_t& count)
{
    int n = 0;
    if (!IsOpen() || ::ioctl(Descriptor(), FIONREAD, &n) != 0) return Fail(VI_ERROR_IO, "Could not count the pending bytes.");
    count = n + static_cast<int32_t>(std::min<size_t>(StagedBytes(), INT32_MAX - n));
    return VI_SUCCESS;
}

ViStatus StreamTransport::GetAttribute(uint32_t id, AttrValue& value)
{
    if (id != VI_ATTR_ASRL_AVAIL_NUM) return Transport::GetAttribute(id, value);
    int32_t count = 0;
    ViStatus status = BytesAvailable(count);
    value.number = count;
    return status;
}

void StreamTransport::BeginReadAhead(uint8_t* end)
{
    EndReadAhead();
    m_aheadEnd = end;
}

void StreamTransport::EndReadAhead()
{
    m_aheadEnd = nullptr;
    if (m_aheadSize == 0) return;
    // A receive is made only once the stage is empty.
    StageRest(m_ahead, m_aheadSize);
    m_aheadSize = 0;
}

void StreamTransport::StageRest(const uint8_t* from, size_t size)
{
    if (size > m_stageSize) {
        m_stage = std::make_unique_for_overwrite<uint8_t[]>(size);
        m_stageSize = size;
        m_stageTaken = false;
    }
    std::memcpy(m_stage.get(), from, size);
    m_head = 0;
    m_tail = size;
}

void StreamTransport::DropStaged()
{
    m_head = m_tail = 0;
    m_aheadSize = 0;
    m_framer.Reset();
}

bool StreamTransport::Take(const uint8_t* from, size_t available, uint8_t* buffer, size_t max, size_t& count,
                           const ReadEnd& end, const EndOfRead& rule, size_t& used, ViStatus& status)
{
    size_t limit = std::min(available, max - count);
    bool atTermChar = false;
    if (rule.rule == EndRule::TermChar) {
        if (const void* hit = std::memchr(from, end.termChar, limit)) {
            limit = static_cast<size_t>(static_cast<const uint8_t*>(hit) - from) + 1;
            atTermChar = true;
        }
    }
    // The framer sees every byte handed out, so that it knows where the stream stands even when
    // another rule ended the read (a termination character inside a block).
    used = rule.rule == EndRule::None ? limit : m_framer.Scan(from, limit);
    if (from != buffer + count) std::memcpy(buffer + count, from, used);
    count += used;
    if (atTermChar || (rule.rule == EndRule::Framer && m_framer.MessageEnded())) {
        status = rule.status;
        return true;
    }
    if (count == max) {
        status = VI_SUCCESS_MAX_CNT;
        return true;
    }
    return false;
}

ViStatus StreamTransport::Read(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline,
                               const ReadEnd& end)
{
    count = 0;
    if (!IsOpen()) return Fail(VI_ERROR_CONN_LOST, "The connection is closed.");
    if (max == 0) return VI_SUCCESS_MAX_CNT;
    const EndOfRead rule = EndRuleFor(end);
    if (rule.rule == EndRule::None) m_framer.Reset();
    m_framer.SetTerminator(end.termChar);
    bool received = false;
    for (;;) {
        ViStatus status = VI_SUCCESS;
        size_t used = 0;
        if (m_aheadSize > 0 && m_ahead != buffer + count) {
            // Not where this read goes on: set aside like any other bytes received early.
            uint8_t* endOfRun = m_aheadEnd;
            EndReadAhead();
            m_aheadEnd = endOfRun;
        }
        if (m_aheadSize > 0) {
            bool done = Take(m_ahead, m_aheadSize, buffer, max, count, end, rule, used, status);
            m_ahead += used;
            m_aheadSize -= used;
            if (done) return status;
        }
        if (m_head < m_tail) {
            bool done = Take(m_stage.get() + m_head, m_tail - m_head, buffer, max, count, end, rule, used, status);
            m_head += used;
            if (done) return status;
        }
        m_head = m_tail = 0;
        if (m_lost) {
            if (count == 0) return Fail(VI_ERROR_CONN_LOST, m_lostWhy);
            return Fail(VI_ERROR_CONN_LOST, m_lostWhy + " It happened in the middle of a message; " +
                                                std::to_string(count) + " bytes of it arrived.");
        }
        // Every receive looks at the deadline, not only one that finds nothing: a stream that keeps
        // coming must not hold the read past it. The first receive still takes what is there.
        const int waitMs = deadline.WaitMs();
        if (received && waitMs == 0) return ReadTimedOut(count);
        received = true;
        // Large reads receive straight into the caller's buffer; bytes past the message's end
        // are staged for the next read. In a run of reads the room is the whole run's, and bytes
        // past this read's count wait where the next read starts. A receive takes all that has
        // come, as a client's one receive of a reply would: the kernel sizes a connection's
        // receive buffer by what a receive takes, and one held to a few hundred kilobytes a receive
        // by chance stays at a few megabytes, so that a longer reply crosses it with a wait and a
        // wake-up for every window's worth.
        uint8_t* const at = buffer + count;
        const bool ahead =
            m_aheadEnd != nullptr && at < m_aheadEnd && m_aheadEnd - at >= static_cast<ptrdiff_t>(max - count);
        const size_t room = ahead ? static_cast<size_t>(m_aheadEnd - at) : max - count;
        const bool direct = room >= kDirectRoom;
        uint8_t* into = direct ? at : m_stage.get();
        size_t got = 0;
        status = ReceiveSome(into, direct ? room : m_stageSize, deadline, waitMs, got);
        if (status == VI_ERROR_CONN_LOST) {
            m_lost = true;
            m_lostWhy = LastError();
            continue;
        }
        if (status == VI_ERROR_TMO) return ReadTimedOut(count);
        if (VisaFailed(status)) return status;
        if (!direct) {
            m_tail = got;
            // Left to the receives, the stage's pages would be taken a few at a time over many
            // replies, whenever one receive happened to bring more than any before it.
            if (!m_stageTaken && got >= kStreamingReceive) {
                std::memset(m_stage.get() + got, 0, m_stageSize - got);
                m_stageTaken = true;
            }
            continue;
        }
        bool done = Take(into, got, buffer, max, count, end, rule, used, status);
        if (used < got && ahead) {
            m_ahead = into + used;
            m_aheadSize = got - used;
        } else if (used < got) {
            StageRest(into + used, got - used);
        }
        if (done) return status;
    }
}

}  // namespace visa
