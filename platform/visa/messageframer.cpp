#include "platform/visa/messageframer.h"

#include <algorithm>
#include <array>

namespace visa {

namespace {

enum ByteClass : uint8_t { kPlain, kSeparator, kQuote, kHash };

// IEEE 488.2 white space (every control character and the space) and the element separators
// start a new data element; quotes open a string.
constexpr std::array<uint8_t, 256> kClasses = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c <= 0x20; ++c) table[c] = kSeparator;
    table[','] = kSeparator;
    table[';'] = kSeparator;
    table['"'] = kQuote;
    table['\''] = kQuote;
    table['#'] = kHash;
    return table;
}();

}  // namespace

void MessageFramer::Reset()
{
    m_state = State::ElementStart;
    m_ended = false;
    m_quote = 0;
    m_digitsLeft = 0;
    m_count = 0;
}

size_t MessageFramer::Scan(const uint8_t* data, size_t size)
{
    if (m_ended) Reset();
    size_t i = 0;
    while (i < size && !m_ended) {
        switch (m_state) {
        case State::Payload: {
            size_t take = static_cast<size_t>(std::min<uint64_t>(m_count, size - i));
            i += take;
            m_count -= take;
            if (m_count == 0) m_state = State::Text;
            break;
        }
        case State::Quoted: i = ScanQuoted(data, i, size); break;
        case State::Hash:
        case State::Header:
            // The terminator always ends a header that is not complete: it cannot be a digit of one.
            if (data[i] == m_terminator) {
                m_ended = true;
                ++i;
            } else if (HeaderByte(data[i])) {
                ++i;
            } else {
                m_state = State::Text;
            }
            break;
        case State::ElementStart:
        case State::Text: i = ScanText(data, i, size); break;
        }
    }
    return i;
}

size_t MessageFramer::ScanText(const uint8_t* data, size_t i, size_t size)
{
    const uint8_t terminator = m_terminator;
    State state = m_state;
    while (i < size) {
        const uint8_t c = data[i++];
        if (c == terminator) {
            m_ended = true;
            break;
        }
        switch (kClasses[c]) {
        case kPlain: state = State::Text; continue;
        case kSeparator: state = State::ElementStart; continue;
        case kQuote:
            m_quote = c;
            m_state = State::Quoted;
            return i;
        case kHash:
            if (state == State::ElementStart) {
                m_state = State::Hash;
                return i;
            }
            state = State::Text;
            continue;
        }
    }
    m_state = state;
    return i;
}

size_t MessageFramer::ScanQuoted(const uint8_t* data, size_t i, size_t size)
{
    // A doubled quote inside a string closes it and opens it again at once.
    while (i < size) {
        const uint8_t c = data[i++];
        if (c == m_terminator) {
            m_ended = true;
            return i;
        }
        if (c == m_quote) {
            m_state = State::Text;
            return i;
        }
    }
    return i;
}

bool MessageFramer::HeaderByte(uint8_t c)
{
    if (m_state == State::Hash) {
        // "#0" is an indefinite-length block, which only the terminator ends.
        if (c < '1' || c > '9') return false;
        m_digitsLeft = static_cast<uint8_t>(c - '0');
        m_count = 0;
        m_state = State::Header;
        return true;
    }
    if (c < '0' || c > '9') return false;
    m_count = m_count * 10 + static_cast<uint64_t>(c - '0');
    if (--m_digitsLeft == 0) m_state = m_count == 0 ? State::Text : State::Payload;
    return true;
}

}  // namespace visa
