#include "platform/visa/messageframer.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool IsStop(uint8_t c, uint8_t terminator) { return c == terminator || kClasses[c] == kQuote || kClasses[c] == kHash; }

// The first byte from i on that is the terminator, a quote or "#"; size when there is none. Text
// replies run to megabytes, so sixteen bytes are looked at a time where the processor can.
size_t FindStop(const uint8_t* data, size_t i, size_t size, uint8_t terminator)
{
#if defined(__SSE2__)
    const __m128i term = _mm_set1_epi8(static_cast<char>(terminator));
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i apostrophe = _mm_set1_epi8('\'');
    const __m128i hash = _mm_set1_epi8('#');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, term), _mm_cmpeq_epi8(v, quote)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, apostrophe), _mm_cmpeq_epi8(v, hash)));
        if (const int bits = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(bits));
    }
#endif
    while (i < size && !IsStop(data[i], terminator)) ++i;
    return i;
}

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
    // Only the terminator, quotes and "#" change anything; whether a "#" starts an element
    // depends on the byte before it alone.
    const size_t from = i;
    const size_t stop = FindStop(data, i, size, m_terminator);
    const bool elementStart =
        stop > from ? kClasses[data[stop - 1]] == kSeparator : m_state == State::ElementStart;
    if (stop == size) {
        m_state = elementStart ? State::ElementStart : State::Text;
        return size;
    }
    const uint8_t c = data[stop];
    if (c == m_terminator) {
        m_ended = true;
    } else if (kClasses[c] == kQuote) {
        m_quote = c;
        m_state = State::Quoted;
    } else {
        m_state = elementStart ? State::Hash : State::Text;
    }
    return stop + 1;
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
