#include "dfw/format/dfwformattoken.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/win32/debugassert.h"

HRESULT BuildTokenParser(const char* const* table, CAtlRegExp& parser)
{
    if (table == nullptr || table[0] == nullptr) {
        TDC_ASSERT_MSG(false, "Parser token map is empty.");
        return E_FAIL;
    }
    std::string pattern = "^";
    for (const char* const* row = table; *row != nullptr; ++row) {
        pattern += '{';
        pattern += *row;
        pattern += "}|";
    }
    pattern.pop_back();
    const REParseError pe = parser.Parse(pattern.c_str(), true);
    if (pe != REPARSE_ERROR_OK) {
        TDC_ASSERT_MSG(false, "pe == REPARSE_ERROR_OK");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CTokenParser::Get(const CAtlRegExp** ppParser)
{
    if (ppParser == nullptr) return E_POINTER;
    *ppParser = nullptr;
    // The flag is set only after a successful build, under the lock; a reader that sees it set
    // sees the finished parser.
    if (!m_ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_ready.load(std::memory_order_relaxed)) {
            const HRESULT hr = BuildTokenParser(m_table, m_parser);
            if (FAILED(hr)) return hr;
            m_ready.store(true, std::memory_order_release);
        }
    }
    *ppParser = &m_parser;
    return S_OK;
}

namespace {

// A token as the cache keeps it: its offsets and the prepared directive in bytes, about a quarter
// of a CFormatToken, so that the cache's bytes hold its count of typical templates. A token whose
// figures do not fit (a width or precision of 65,535 or more) keeps its format out of the cache.
struct PackedToken {
    static constexpr size_t kMaxOffset = 255;
    static constexpr size_t kNoField = 0xFFFF;

    uint8_t kind;
    uint8_t start;  // within the format
    uint8_t length;
    uint8_t flags;
    uint8_t size;
    char conversion;
    char argument;
    char quote;
    uint8_t nameOffset;
    uint8_t nameLength;
    uint16_t width;  // the figure plus one: 0 for none
    uint16_t precision;

    enum : uint8_t { kReady = 1, kMinus = 2, kPlus = 4, kSpace = 8, kZero = 16, kHash = 32, kVariantBool = 64 };

    // Every field of the prepared directive is packed: one added there must be added here too.
    static_assert(sizeof(CPreparedDirective) == 40 && sizeof(CrtDirective) == 24);

    static bool Fits(LONG value, size_t most) { return value >= 0 && static_cast<size_t>(value) <= most; }
    static bool FitsField(int32_t value) { return value >= -1 && value < static_cast<int32_t>(kNoField); }

    static bool Pack(const CFormatToken& token, const char* format, PackedToken& packed)
    {
        const CPreparedDirective& p = token.prepared;
        const LONG start = static_cast<LONG>(token.start - format);
        if (!Fits(token.kind, 255) || !Fits(start, kMaxOffset) || !Fits(token.length, kMaxOffset) ||
            !Fits(p.nameOffset, kMaxOffset) || !Fits(p.nameLength, kMaxOffset) || !FitsField(p.spec.width) ||
            !FitsField(p.spec.precision) || !Fits(static_cast<LONG>(p.spec.size), 255)) {
            return false;
        }
        packed.kind = static_cast<uint8_t>(token.kind);
        packed.start = static_cast<uint8_t>(start);
        packed.length = static_cast<uint8_t>(token.length);
        packed.flags = static_cast<uint8_t>((p.ready ? kReady : 0) | (p.spec.minus ? kMinus : 0) |
                                            (p.spec.plus ? kPlus : 0) | (p.spec.space ? kSpace : 0) |
                                            (p.spec.zero ? kZero : 0) | (p.spec.hash ? kHash : 0) |
                                            (p.variantBool ? kVariantBool : 0));
        packed.size = static_cast<uint8_t>(p.spec.size);
        packed.conversion = p.spec.conversion;
        packed.argument = p.argument;
        packed.quote = p.quote;
        packed.nameOffset = static_cast<uint8_t>(p.nameOffset);
        packed.nameLength = static_cast<uint8_t>(p.nameLength);
        packed.width = static_cast<uint16_t>(p.spec.width + 1);
        packed.precision = static_cast<uint16_t>(p.spec.precision + 1);
        return true;
    }

    // Into a token made with every field at its default.
    void UnpackInto(const char* format, CFormatToken& token) const
    {
        token.kind = kind;
        token.start = format + start;
        token.length = length;
        CPreparedDirective& p = token.prepared;
        p.ready = (flags & kReady) != 0;
        p.spec.minus = (flags & kMinus) != 0;
        p.spec.plus = (flags & kPlus) != 0;
        p.spec.space = (flags & kSpace) != 0;
        p.spec.zero = (flags & kZero) != 0;
        p.spec.hash = (flags & kHash) != 0;
        p.spec.width = static_cast<int32_t>(width) - 1;
        p.spec.precision = static_cast<int32_t>(precision) - 1;
        p.spec.size = static_cast<CrtDirective::Size>(size);
        p.spec.conversion = conversion;
        p.argument = argument;
        p.quote = quote;
        p.variantBool = (flags & kVariantBool) != 0;
        p.nameOffset = nameOffset;
        p.nameLength = nameLength;
    }
};

// The same command templates are formatted again and again: each thread remembers the tokens
// (with their prepared directives) of the short formats it has met (the driver has a few
// hundred), so that a repeated format costs a compare instead of a match and a parse per token.
// The tokens are the same either way. The cache is bounded in formats and in bytes. Once full, a
// new format is kept one time in eight, in the place of one chosen at random: a thread going round
// more formats than it holds so keeps finding nearly the share of them that it holds, fewer the
// more there are, with no step (each kept in the place of the least recently used would put out
// the next one asked for, and each new one kept would put out others as often as it is kept), and
// formats met once put out few of those met again and again.
class TokenCache {
public:
    static constexpr size_t kMaxFormat = PackedToken::kMaxOffset;

    // Appends the tokens of a format met before; false for a format to tokenize.
    bool Find(const void* parser, const char* format, CFormatTokenArray& tokens)
    {
        // A template is mostly met again at the same address: that address leads to the entry
        // without hashing the text; the text still decides.
        const Entry* entry = m_slots.empty() ? nullptr : Seen(parser, format);
        if (entry == nullptr) {
            const size_t length = ::strnlen(format, kMaxFormat + 1);
            if (length > kMaxFormat || m_index.empty()) return Missed();
            const size_t at = Lookup(parser, std::string_view(format, length), HashOf(parser, format, length));
            if (m_index[at] == 0) return Missed();
            entry = m_entries[PositionIn(m_index[at])].get();
            Remember(parser, format, PositionIn(m_index[at]));
        }
        ++m_counts.found;
        const size_t at = tokens.size();
        tokens.resize(at + entry->count);
        for (size_t i = 0; i < entry->count; ++i) entry->Tokens()[i].UnpackInto(format, tokens[at + i]);
        return true;
    }

    void Store(const void* parser, const char* format, size_t length, const CFormatToken* first, size_t count)
    {
        if (length > kMaxFormat || count > kMaxFormat) return;
        const size_t bytes = Entry::BytesFor(length, count);
        if (Full(bytes) && NextRandom() % kKeptOneIn != 0) return;
        const uint32_t hash = HashOf(parser, format, length);
        EntryPtr entry = Entry::Make(parser, hash, format, length, first, count);
        if (entry == nullptr) return;
        if (m_index.empty()) {
            m_index.assign(kIndexSize, 0);
            m_entries.reserve(kMaxFormats);
            m_slots.assign(kMinSlots, Slot{});
        }
        if (m_index[Lookup(parser, std::string_view(entry->Text(), length), hash)] != 0) return;
        while (Full(bytes)) Drop();
        m_entries.push_back(std::move(entry));
        m_index[Lookup(parser, std::string_view(format, length), hash)] = Place(hash, m_entries.size() - 1);
        m_counts.bytes += bytes;
        m_counts.kept = m_entries.size();
        // About one slot per format; the slots only lead the way, so they start afresh as they grow.
        if (m_slots.size() < std::min(kMaxFormats, m_entries.size())) m_slots.assign(m_slots.size() * 2, Slot{});
        Remember(parser, format, m_entries.size() - 1);
    }

    const CFormattedIo::TokenCacheCounts& Counts() const { return m_counts; }

private:
    // A thread holds at most this many formats, in at most this many bytes, its tables included.
    static constexpr size_t kMaxFormats = CFormattedIo::kKeptFormatsPerThread;
    static constexpr size_t kIndexSize = 2 * kMaxFormats;  // a power of two, at most half full
    static constexpr size_t kMinSlots = 1024;
    static constexpr size_t kTableBytes = kIndexSize * sizeof(uint64_t) + kMaxFormats * (sizeof(void*) + 16);
    static constexpr size_t kMaxBytes = CFormattedIo::kKeptBytesPerThread - kTableBytes;
    static constexpr uint64_t kKeptOneIn = 8;
    static_assert((kIndexSize & (kIndexSize - 1)) == 0);

    // One format met before: its packed tokens, followed by its own copy of the text, in one block,
    // so that a lookup reads one place.
    struct Entry {
        const void* parser;
        uint32_t hash;
        uint16_t length;
        uint16_t count;

        static_assert(std::is_trivially_copyable_v<PackedToken> && alignof(PackedToken) <= alignof(const void*));
        PackedToken* Tokens() { return reinterpret_cast<PackedToken*>(this + 1); }
        const PackedToken* Tokens() const { return reinterpret_cast<const PackedToken*>(this + 1); }
        const char* Text() const { return reinterpret_cast<const char*>(Tokens() + count); }
        static size_t BlockFor(size_t length, size_t count)
        {
            return sizeof(Entry) + count * sizeof(PackedToken) + length + 1;
        }
        // The block and the allocator's header of it.
        static size_t BytesFor(size_t length, size_t count) { return BlockFor(length, count) + 16; }
        size_t Bytes() const { return BytesFor(length, count); }
        // The stored text equals the zero-terminated format; no byte past the format's end is read.
        bool Holds(const char* format) const
        {
            return std::strncmp(Text(), format, length) == 0 && format[length] == '\0';
        }

        struct Free {
            void operator()(Entry* entry) const { ::operator delete(entry); }
        };
        // Null when a token does not fit its packed form.
        static std::unique_ptr<Entry, Free> Make(const void* parser, uint32_t hash, const char* format, size_t length,
                                                 const CFormatToken* first, size_t count)
        {
            void* block = ::operator new(BlockFor(length, count));
            std::unique_ptr<Entry, Free> entry(new (block)
                                                   Entry{parser, hash, static_cast<uint16_t>(length),
                                                         static_cast<uint16_t>(count)});
            for (size_t i = 0; i < count; ++i)
                if (!PackedToken::Pack(first[i], format, *new (entry->Tokens() + i) PackedToken{})) return nullptr;
            char* text = const_cast<char*>(entry->Text());
            std::memcpy(text, format, length);
            text[length] = '\0';
            return entry;
        }
    };
    using EntryPtr = std::unique_ptr<Entry, Entry::Free>;
    // An address met and the place of its entry in m_entries. A slot is only ever a hint: an entry
    // dropped or moved since leaves it naming another entry or none, and the text decides.
    struct Slot {
        const char* format = nullptr;
        size_t index = 0;
    };

    static uint64_t Place(uint32_t hash, size_t position) { return uint64_t{hash} << 32 | (position + 1); }
    static size_t PositionIn(uint64_t place) { return static_cast<uint32_t>(place) - size_t{1}; }

    bool Missed()
    {
        ++m_counts.tokenized;
        return false;
    }

    static uint32_t HashOf(const void* parser, const char* format, size_t length)
    {
        const uint64_t mixed = (std::hash<std::string_view>()(std::string_view(format, length)) ^
                                reinterpret_cast<uintptr_t>(parser)) *
                               0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(mixed >> 32);
    }
    // The index's place of the text's entry, or the empty place where it would go (open
    // addressing, probing onwards).
    size_t Lookup(const void* parser, std::string_view format, uint32_t hash) const
    {
        for (size_t at = hash & (kIndexSize - 1);; at = (at + 1) & (kIndexSize - 1)) {
            if (m_index[at] == 0) return at;
            if (m_index[at] >> 32 != hash) continue;
            const Entry& entry = *m_entries[PositionIn(m_index[at])];
            if (entry.parser == parser && entry.length == format.size() &&
                std::memcmp(entry.Text(), format.data(), format.size()) == 0) {
                return at;
            }
        }
    }
    // The index's place that leads to the entry at `position`.
    size_t PlaceOf(size_t position) const
    {
        size_t at = m_entries[position]->hash & (kIndexSize - 1);
        while (PositionIn(m_index[at]) != position || m_index[at] == 0) at = (at + 1) & (kIndexSize - 1);
        return at;
    }
    // Empties a place of the index, moving back each later entry of the run that may stand there.
    void Unindex(size_t hole)
    {
        for (size_t at = (hole + 1) & (kIndexSize - 1); m_index[at] != 0; at = (at + 1) & (kIndexSize - 1)) {
            const size_t home = (m_index[at] >> 32) & (kIndexSize - 1);
            if (((at - home) & (kIndexSize - 1)) >= ((at - hole) & (kIndexSize - 1))) {
                m_index[hole] = m_index[at];
                hole = at;
            }
        }
        m_index[hole] = 0;
    }

    // Two slots per address, the one used last first, so that two templates whose addresses meet
    // do not put each other out in turn.
    size_t PairOf(const void* parser, const char* format) const
    {
        const uint64_t mixed = (reinterpret_cast<uintptr_t>(format) ^ reinterpret_cast<uintptr_t>(parser) >> 3) *
                               0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed >> 32) & (m_slots.size() - 1) & ~size_t{1};
    }
    const Entry* Seen(const void* parser, const char* format)
    {
        Slot* pair = &m_slots[PairOf(parser, format)];
        for (int way = 0; way < 2; ++way) {
            const Slot slot = pair[way];
            if (slot.format != format || slot.index >= m_entries.size()) continue;
            const Entry* entry = m_entries[slot.index].get();
            if (entry->parser == parser && entry->Holds(format)) {
                pair[way] = pair[0];
                pair[0] = slot;
                return entry;
            }
        }
        return nullptr;
    }
    void Remember(const void* parser, const char* format, size_t index)
    {
        if (m_slots.empty()) return;
        Slot* pair = &m_slots[PairOf(parser, format)];
        pair[1] = pair[0];
        pair[0] = Slot{format, index};
    }

    bool Full(size_t bytes) const
    {
        return !m_entries.empty() && (m_entries.size() >= kMaxFormats || m_counts.bytes + bytes > kMaxBytes);
    }
    uint64_t NextRandom()
    {
        m_random ^= m_random << 13;
        m_random ^= m_random >> 7;
        m_random ^= m_random << 17;
        return m_random;
    }
    // Drops an entry chosen at random; the last entry takes its place in the array.
    void Drop()
    {
        const size_t victim = static_cast<size_t>(NextRandom() % m_entries.size());
        Unindex(PlaceOf(victim));
        m_counts.bytes -= m_entries[victim]->Bytes();
        const size_t last = m_entries.size() - 1;
        if (victim != last) {
            m_index[PlaceOf(last)] = Place(m_entries[last]->hash, victim);
            m_entries[victim] = std::move(m_entries[last]);
        }
        m_entries.pop_back();
        m_counts.kept = m_entries.size();
    }

    std::vector<EntryPtr> m_entries;
    // By the text's hash: the hash and the entry's place in m_entries plus one, 0 for none; the
    // hash stands here so that a probe reads no entry of another text.
    std::vector<uint64_t> m_index;
    std::vector<Slot> m_slots;      // by the format's address, a power of two; made with the first entry
    CFormattedIo::TokenCacheCounts m_counts;
    uint64_t m_random = 0x9E3779B97F4A7C15ull;
};

TokenCache& ThisThreadsCache()
{
    thread_local TokenCache cache;
    return cache;
}

// The length of the token row 0 of either table matches at the start of the text, 0 where it does
// not. Literal text is most of a template and the matcher's costliest part (steps for each of its
// characters), and a format the cache does not hold pays for it on every call.
size_t LiteralTokenLength(const char* text)
{
    if (*text != '%') return std::strcspn(text, "%");
    return text[1] == '%' ? 2 : 0;
}

HRESULT Tokenize(HRESULT (*getParser)(const CAtlRegExp**), void (*prepare)(CFormatToken&), const char* format,
                 CFormatTokenArray& tokens)
{
    const CAtlRegExp* parser = nullptr;
    const HRESULT hr = getParser(&parser);
    if (FAILED(hr)) return hr;
    if (format == nullptr) return E_POINTER;
    TokenCache& cache = ThisThreadsCache();
    if (cache.Find(parser, format, tokens)) return S_OK;

    // The matcher's working memory is reused across the tokens and calls of one thread.
    thread_local CAtlREMatchContext context;
    const size_t first = tokens.size();
    const char* pos = format;
    while (*pos != '\0') {
        const char* end = nullptr;
        CFormatToken token{};
        if (const size_t literal = LiteralTokenLength(pos); literal != 0) {
            token.kind = 0;
            token.start = pos;
            token.length = static_cast<LONG>(literal);
            end = pos + literal;
        } else if (!CFormattedIo::MatchNextToken(*parser, pos, &end, &token, context)) {
            return E_UNEXPECTED;
        }
        if (prepare != nullptr) prepare(token);
        tokens.push_back(token);
        pos = end;
    }
    cache.Store(parser, format, static_cast<size_t>(pos - format), tokens.data() + first, tokens.size() - first);
    return S_OK;
}

}  // namespace

namespace CFormattedIo {

HRESULT GetPrintfParser(const CAtlRegExp** ppParser)
{
    static CTokenParser parser(g_printfTokenTable);
    return parser.Get(ppParser);
}

HRESULT GetScanfParser(const CAtlRegExp** ppParser)
{
    static CTokenParser parser(g_scanfTokenTable);
    return parser.Get(ppParser);
}

bool MatchNextToken(const CAtlRegExp& parser, const char* text, const char** ppEnd, CFormatToken* pToken,
                    CAtlREMatchContext& context)
{
    if (text == nullptr || ppEnd == nullptr || pToken == nullptr) return false;
    const char* end = nullptr;
    if (!parser.Match(text, &context, &end)) return false;
    for (UINT group = 0; group < context.m_uNumGroups; ++group) {
        const char* start = nullptr;
        const char* stop = nullptr;
        context.GetMatch(group, &start, &stop);
        if (start != nullptr && stop > start) {
            // Every row consumes at least one character, so a token always moves the tokenizer on.
            if (end <= text) return false;
            pToken->kind = static_cast<LONG>(group);
            pToken->start = start;
            pToken->length = static_cast<LONG>(stop - start);
            *ppEnd = end;
            return true;
        }
    }
    return false;
}

bool MatchNextToken(const CAtlRegExp& parser, const char* text, const char** ppEnd, CFormatToken* pToken)
{
    CAtlREMatchContext context;
    return MatchNextToken(parser, text, ppEnd, pToken, context);
}

HRESULT TokenizePrintfFormat(const char* format, CFormatTokenArray& tokens)
{
    return Tokenize(&GetPrintfParser, &PreparePrintfToken, format, tokens);
}

HRESULT TokenizeScanfFormat(const char* format, CFormatTokenArray& tokens)
{
    return Tokenize(&GetScanfParser, nullptr, format, tokens);
}

TokenCacheCounts ThisThreadsTokenCache()
{
    return ThisThreadsCache().Counts();
}

}  // namespace CFormattedIo
