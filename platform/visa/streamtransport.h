#pragma once
// The read side shared by the transports that carry a plain byte stream (a raw socket, a serial
// line): bytes received past the end of the last read wait here, a message framer decides where a
// message ends, and one deadline bounds the whole read. A transport supplies only how to wait for
// and receive the next bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/tdcplatforminside.h"
#include "platform/visa/messageframer.h"
#include "platform/visa/visatransport.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

class StreamTransport : public Transport {
public:
    // Ends a message where the rule for `end` says (see EndRuleFor). A message that has not ended
    // by the deadline fails with VI_ERROR_TMO, a stream that ends first with VI_ERROR_CONN_LOST;
    // either way `count` bytes arrived and are in `buffer`. Bytes already held here are handed out
    // without a look at the clock; each receive reads it once.
    ViStatus Read(uint8_t* buffer, size_t max, size_t& count, const IoDeadline& deadline, const ReadEnd& end) override;
    // Bytes received and not yet read, held here or waiting in the kernel; nothing is waited for.
    ViStatus BytesAvailable(int32_t& count);
    // A run of reads into the caller's memory up to `end` receives a long message straight into it.
    void BeginReadAhead(uint8_t* end) override;
    void EndReadAhead() override;
    // VI_ATTR_ASRL_AVAIL_NUM: serial lines have it in VISA; raw sockets, which hold received bytes
    // the same way, have it here too.
    ViStatus GetAttribute(uint32_t id, AttrValue& value) override;

protected:
    StreamTransport();

    enum class EndRule : uint8_t {
        Framer,    // at the termination character outside a definite-length block
        TermChar,  // at every termination character, as VISA ends reads with it switched on
        None,      // only the count or the time-out end a read
    };
    struct EndOfRead {
        EndRule rule;
        ViStatus status;  // what a read that ends a message returns
    };
    virtual EndOfRead EndRuleFor(const ReadEnd& end) const;

    // Waits for bytes until the deadline and receives up to `room` of them: VI_SUCCESS with got > 0,
    // VI_ERROR_TMO when none came, VI_ERROR_CONN_LOST when the peer has gone; other failures as
    // they are. Failures set LastError(). waitMs is what the caller found left of the deadline just
    // before (-1: for ever, 0: not at all), so that a receive that need not wait twice reads no
    // clock.
    virtual ViStatus ReceiveSome(uint8_t* into, size_t room, const IoDeadline& deadline, int waitMs, size_t& got) = 0;
    virtual bool IsOpen() const = 0;
    // The descriptor the bytes arrive on.
    virtual int Descriptor() const = 0;

    // Forgets the bytes held here and the message in progress.
    void DropStaged();
    size_t StagedBytes() const { return m_tail - m_head; }

private:
    // Hands bytes of the stream to the caller up to the end of the message; returns true with the
    // read's status when the read is complete.
    bool Take(const uint8_t* from, size_t available, uint8_t* buffer, size_t max, size_t& count, const ReadEnd& end,
              const EndOfRead& rule, size_t& used, ViStatus& status);
    // Keeps bytes received past a read for the next one, in a stage grown to hold them when they
    // are more than it holds. The stage must be empty.
    void StageRest(const uint8_t* from, size_t size);

    // Not cleared when made: a session that never reads a long reply takes only the pages its
    // receives reach; one that does takes them all with its first long reply.
    std::unique_ptr<uint8_t[]> m_stage;
    size_t m_stageSize;
    bool m_stageTaken = false;  // every page of the stage has been written
    size_t m_head = 0;
    size_t m_tail = 0;
    // During a run of reads: where the caller's memory ends, and the bytes received past the last
    // read's count, which lie where the next read starts. Bytes are either here or staged, never
    // both: a receive is made only once both are taken.
    uint8_t* m_aheadEnd = nullptr;
    uint8_t* m_ahead = nullptr;
    size_t m_aheadSize = 0;
    bool m_lost = false;
    std::string m_lostWhy;
    MessageFramer m_framer;
};

}  // namespace visa

TDC_PLATFORM_INSIDE_END
