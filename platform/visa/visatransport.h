#pragma once
// A byte transport under a VISA session: one per open resource. Transports know nothing of COM;
// the session objects above them turn statuses into HRESULTs and error descriptions.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/visa/iodeadline.h"
#include "platform/visa/visaattribute.h"
#include "platform/visa/visastatus.h"
#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

constexpr uint32_t VI_TMO_INFINITE = 0xFFFFFFFFu;

// How a read recognises the end of a message.
struct ReadEnd {
    uint8_t termChar = '\n';
    bool termCharEnabled = false;
};

using TransportClock = IoClock;

// Milliseconds left of a time-out that began at `start`, for poll(): -1 waits for ever.
int RemainingMs(uint32_t timeoutMs, TransportClock::time_point start);
// The deadline timeoutMs from now (VI_TMO_INFINITE: none).
inline IoDeadline DeadlineAfterMs(uint32_t timeoutMs)
{
    return timeoutMs == VI_TMO_INFINITE ? IoDeadline::Never() : IoDeadline::After(IoClock::now(), timeoutMs);
}

class Transport {
public:
    virtual ~Transport() = default;
    // Sends every byte by the deadline or fails; `end` marks the last byte of a message where the
    // transport has END.
    virtual ViStatus Write(const uint8_t* data, size_t size, bool end, size_t& written, const IoDeadline& deadline) = 0;
    // Reads at most `max` bytes by the deadline: VI_SUCCESS when the message ended (END),
    // VI_SUCCESS_TERM_CHAR when the termination character ended it, VI_SUCCESS_MAX_CNT when `max`
    // bytes came first.
    virtual ViStatus Read(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline,
            const ReadEnd& end) = 0;
    // A run of reads, each into the caller's memory where the last one's bytes ended, up to `end`:
    // while it lasts a read may receive past its count into that memory, and the next read takes
    // those bytes where they lie instead of their being copied aside and back. The run's end sets
    // aside what no read took, for the reads after it. Transports that receive no more than they
    // are asked keep their usual reads.
    virtual void BeginReadAhead(uint8_t* /*end*/) {}
    virtual void EndReadAhead() {}
    // Device clear: discards what the device has pending for us and everything held here, without
    // waiting when nothing is pending.
    virtual ViStatus Clear(uint32_t timeoutMs) = 0;
    // The same by a deadline, where a call that clears before its command has only what is left of
    // its own time. Transports whose clear never waits clear as above.
    virtual ViStatus ClearBy(const IoDeadline& deadline)
    {
        return Clear(deadline.IsNever() ? VI_TMO_INFINITE : static_cast<uint32_t>(deadline.WaitMs()));
    }
    // Resources without these services (raw sockets, serial lines) refuse them.
    virtual ViStatus ReadStatusByte(uint16_t& stb, uint32_t timeoutMs);
    virtual ViStatus AssertTrigger(uint32_t timeoutMs);
    // Drops at once everything received and not yet read; waits for (or drops) what is not yet sent.
    virtual void DiscardInput() {}
    virtual ViStatus FlushOutput(bool /*discard*/) { return VI_SUCCESS; }
    virtual void Close() = 0;
    // The attributes the transport holds itself (line settings, modem lines, options of its
    // connection, bytes waiting). The session's table has already checked the kind of session, the
    // type and the range; an id the transport does not hold is VI_ERROR_NSUP_ATTR.
    virtual ViStatus GetAttribute(uint32_t id, AttrValue& value);
    virtual ViStatus SetAttribute(uint32_t id, const AttrValue& value);
    // What the last failing call met, in words, for the thread's error description.
    const std::string& LastError() const { return m_lastError; }

protected:
    ViStatus Fail(ViStatus status, std::string why)
    {
        m_lastError = std::move(why);
        return status;
    }
    // A read whose deadline passed: `count` bytes of the message had arrived.
    ViStatus ReadTimedOut(size_t count);

    // Boolean socket options, as the socket has them.
    ViStatus SetSocketFlag(int fd, int level, int option, bool on, const char* name);
    static bool SocketFlag(int fd, int level, int option);
    // NODELAY and KEEPALIVE, which a TCP connection has whatever protocol runs over it: false
    // where `id` is neither, and the transport answers it otherwise.
    bool GetTcpAttribute(int fd, uint32_t id, AttrValue& value) const;
    bool SetTcpAttribute(int fd, uint32_t id, const AttrValue& value, ViStatus& status);
    ViStatus NotHeld(uint32_t id);

    std::string m_lastError;
};

}  // namespace visa

TDC_PLATFORM_INSIDE_END
