#pragma once
// Where messages end in a byte stream that has no END of its own (a raw socket, a serial line):
// at the termination character, except inside the payload of an IEEE 488.2 definite-length block,
// whose bytes may hold it. A block is recognised only where a data element starts (at the start of
// the message, after a separator or white space, never inside a quoted string), so "#" and a digit
// inside text are text. Bytes in, message boundaries out: no I/O, no copies, linear in the stream.
#include <cstddef>
#include <cstdint>

#include "platform/tdcplatforminside.h"

TDC_PLATFORM_INSIDE_BEGIN

namespace visa {

class MessageFramer {
public:
    explicit MessageFramer(uint8_t terminator = '\n') : m_terminator(terminator) {}

    // Takes the next bytes of the stream and returns how many of them belong to the current
    // message. When the message ends among them, the count includes its terminator, MessageEnded()
    // is true, and the next Scan starts a new message with the bytes that follow.
    size_t Scan(const uint8_t* data, size_t size);
    bool MessageEnded() const { return m_ended; }
    // Inside a block's header or payload, where the terminator does not end the message.
    bool InBlock() const { return m_state == State::Header || m_state == State::Payload; }

    // Forgets the message in progress (a device clear, a discarded input buffer).
    void Reset();
    // Applies from the next byte scanned.
    void SetTerminator(uint8_t terminator) { m_terminator = terminator; }
    uint8_t Terminator() const { return m_terminator; }

private:
    enum class State : uint8_t {
        ElementStart,  // a block header may begin here
        Text,
        Quoted,
        Hash,     // "#" at an element start: a digit count may follow
        Header,   // the length digits of a definite-length block
        Payload,  // counted bytes that may hold anything
    };
    // Scans text from data[i]; returns where it stopped (at the end, or past a byte that changed state).
    size_t ScanText(const uint8_t* data, size_t i, size_t size);
    size_t ScanQuoted(const uint8_t* data, size_t i, size_t size);
    // One byte of a block header; false when the byte shows there is no block and must be read as text.
    bool HeaderByte(uint8_t c);

    uint8_t m_terminator;
    State m_state = State::ElementStart;
    bool m_ended = false;
    uint8_t m_quote = 0;
    uint8_t m_digitsLeft = 0;
    uint64_t m_count = 0;  // the block length being read, then the payload bytes still to come
};

#ifdef TDC_TEST_HOOKS
// Test builds only: how text is searched for the next byte that matters, so that tests run every
// way the processor offers; Fastest gives the choice back to the processor. False, and nothing
// changed, where this build or processor has no such way.
enum class FramerSearch : uint8_t { Fastest, Avx2, Sse2, Bytewise };
bool SetFramerSearchForTesting(FramerSearch search);
#endif

}  // namespace visa

TDC_PLATFORM_INSIDE_END
