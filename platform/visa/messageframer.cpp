#include "platform/visa/messageframer.h"

#include <algorithm>
#include <array>
#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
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

size_t FindStopBytewise(const uint8_t* data, size_t i, size_t size, uint8_t terminator)
{
    while (i < size && !IsStop(data[i], terminator)) ++i;
    return i;
}

// The stops among sixteen or thirty-two bytes: the terminator, a quote (0x22, 0x27) or "#" (0x23);
// 0x22 and 0x23 differ in their lowest bit alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TDC_FRAMER_AVX2 1
// 0xFF where data[k] is a stop, for the 32 bytes from data.
__attribute__((target("avx2"))) inline __m256i Avx2Stops(const uint8_t* data, uint8_t terminator)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i atTerm = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(terminator)));
    const __m256i atQuoteOrHash = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(1)), _mm256_set1_epi8('#'));
    const __m256i atApostrophe = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\''));
    return _mm256_or_si256(_mm256_or_si256(atTerm, atQuoteOrHash), atApostrophe);
}

__attribute__((target("avx2"))) size_t FindStopAvx2(const uint8_t* data, size_t i, size_t size, uint8_t terminator)
{
    for (; i + 64 <= size; i += 64) {
        const __m256i low = Avx2Stops(data + i, terminator);
        const __m256i high = Avx2Stops(data + i + 32, terminator);
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any)) continue;
        if (const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(low))) return i + __builtin_ctz(bits);
        return i + 32 + __builtin_ctz(static_cast<uint32_t>(_mm256_movemask_epi8(high)));
    }
    for (; i + 32 <= size; i += 32)
        if (const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(Avx2Stops(data + i, terminator))))
            return i + __builtin_ctz(bits);
    return FindStopBytewise(data, i, size, terminator);
}
#endif

#if defined(__SSE2__)
size_t FindStopSse2(const uint8_t* data, size_t i, size_t size, uint8_t terminator)
{
    const __m128i term = _mm_set1_epi8(static_cast<char>(terminator));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i quoteOrHash = _mm_set1_epi8('#');
    const __m128i apostrophe = _mm_set1_epi8('\'');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, term), _mm_cmpeq_epi8(_mm_or_si128(v, one), quoteOrHash)),
                         _mm_cmpeq_epi8(v, apostrophe));
        if (const int bits = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(bits));
    }
    return FindStopBytewise(data, i, size, terminator);
}
#endif

#if defined(TDC_FRAMER_AVX2)
bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

#ifdef TDC_TEST_HOOKS
std::atomic<FramerSearch> g_search{FramerSearch::Fastest};
#endif

// The first byte from i on that is the terminator, a quote or "#"; size when there is none. Text
// replies run to megabytes, so many bytes are looked at a time where the processor can.
size_t FindStop(const uint8_t* data, size_t i, size_t size, uint8_t terminator)
{
#ifdef TDC_TEST_HOOKS
    switch (g_search.load(std::memory_order_relaxed)) {
#if defined(TDC_FRAMER_AVX2)
    case FramerSearch::Avx2: return FindStopAvx2(data, i, size, terminator);
#endif
#if defined(__SSE2__)
    case FramerSearch::Sse2: return FindStopSse2(data, i, size, terminator);
#endif
    case FramerSearch::Bytewise: return FindStopBytewise(data, i, size, terminator);
    default: break;
    }
#endif
#if defined(TDC_FRAMER_AVX2)
    if (HasAvx2()) return FindStopAvx2(data, i, size, terminator);
#endif
#if defined(__SSE2__)
    return FindStopSse2(data, i, size, terminator);
#else
    return FindStopBytewise(data, i, size, terminator);
#endif
}

}  // namespace

#ifdef TDC_TEST_HOOKS
bool SetFramerSearchForTesting(FramerSearch search)
{
    bool offered = search == FramerSearch::Fastest || search == FramerSearch::Bytewise;
#if defined(TDC_FRAMER_AVX2)
    offered = offered || (search == FramerSearch::Avx2 && HasAvx2());
#endif
#if defined(__SSE2__)
    offered = offered || search == FramerSearch::Sse2;
#endif
    if (offered) g_search.store(search);
    return offered;
}
#endif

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
