#include "dfw/format/dfwformattoken.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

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

// The same command templates are formatted again and again: each thread remembers the tokens
// (with their prepared directives) of the short formats it has met (the driver has a few
// hundred), so that a repeated format costs a compare instead of a match and a parse per token.
// The tokens are the same either way. The cache is bounded in formats and in bytes. Once full, a
// new format is kept one time in four, in the place of one chosen at random: a thread going round
// more formats than it holds so keeps finding most of those it holds, fewer the more there are
// (each kept in the place of the least recently used would put out the next one asked for), and
// formats met once put out fewer of those met again and again.
class TokenCache {
public:
    static constexpr size_t kMaxFormat = 256;

    // Appends the tokens of a format met before; false for a format to tokenize.
    bool Find(const void* parser, const char* format, CFormatTokenArray& tokens)
    {
        // A template is mostly met again at the same address: that address leads to the entry
        // without hashing the text; the text still decides.
        const Entry* entry = m_slots.empty() ? nullptr : Seen(parser, format);
        if (entry == nullptr) {
            const size_t length = ::strnlen(format, kMaxFormat + 1);
            if (length > kMaxFormat) return false;
            const auto found = m_formats.find(Key{parser, std::string_view(format, length)});
            if (found == m_formats.end()) return false;
            entry = m_entries[found->second].get();
            Remember(parser, format, found->second);
        }
        for (const CFormatToken* t = entry->Tokens(); t != entry->Tokens() + entry->count; ++t) {
            tokens.push_back(*t);
            tokens.back().start = format + (t->start - entry->Text());
        }
        return true;
    }

    void Store(const void* parser, const char* format, size_t length, const CFormatToken* first, size_t count)
    {
        if (length > kMaxFormat) return;
        const size_t bytes = Entry::BytesFor(length, count);
        if (Full(bytes) && NextRandom() % kKeptOneIn != 0) return;
        EntryPtr entry = Entry::Make(parser, format, length, first, count);
        while (Full(bytes)) Drop();
        // Room first, so that nothing fails once the key is in.
        if (m_entries.size() == m_entries.capacity()) m_entries.reserve(std::max<size_t>(64, m_entries.size() * 2));
        const Key key{parser, std::string_view(entry->Text(), length)};
        if (!m_formats.try_emplace(key, m_entries.size()).second) return;
        m_entries.push_back(std::move(entry));
        m_bytes += bytes;
        // About one slot per format; the slots only lead the way, so they start afresh as they grow.
        if (m_slots.size() < std::min(kMaxFormats, std::max(kMinSlots, m_entries.size()))) {
            m_slots.assign(m_slots.empty() ? kMinSlots : m_slots.size() * 2, Slot{});
        }
        Remember(parser, format, m_entries.size() - 1);
    }

private:
    // Every format's entry is at most 256 text bytes and 256 tokens; a thread holds at most this
    // many of them, and about this many bytes.
    static constexpr size_t kMaxFormats = CFormattedIo::kKeptFormatsPerThread;
    static constexpr size_t kMaxBytes = size_t{1} << 20;
    static constexpr size_t kMinSlots = 1024;
    static constexpr uint64_t kKeptOneIn = 4;

    // One format met before: its tokens, pointing into its own copy of the text that follows
    // them, in one block, so that a lookup reads one place.
    struct Entry {
        const void* parser;
        size_t length;
        size_t count;

        static_assert(std::is_trivially_copyable_v<CFormatToken> && alignof(CFormatToken) <= alignof(size_t));
        CFormatToken* Tokens() { return reinterpret_cast<CFormatToken*>(this + 1); }
        const CFormatToken* Tokens() const { return reinterpret_cast<const CFormatToken*>(this + 1); }
        const char* Text() const { return reinterpret_cast<const char*>(Tokens() + count); }
        // The block, and about what the entry costs besides: its place in the map and the array.
        static size_t BytesFor(size_t length, size_t count)
        {
            return sizeof(Entry) + count * sizeof(CFormatToken) + length + 1 + 64;
        }
        size_t Bytes() const { return BytesFor(length, count); }
        // The stored text equals the zero-terminated format; no byte past the format's end is read.
        bool Holds(const char* format) const
        {
            return std::strncmp(Text(), format, length) == 0 && format[length] == '\0';
        }

        struct Free {
            void operator()(Entry* entry) const { ::operator delete(entry); }
        };
        static std::unique_ptr<Entry, Free> Make(const void* parser, const char* format, size_t length,
                                                 const CFormatToken* first, size_t count)
        {
            void* block = ::operator new(sizeof(Entry) + count * sizeof(CFormatToken) + length + 1);
            std::unique_ptr<Entry, Free> entry(new (block) Entry{parser, length, count});
            char* text = const_cast<char*>(entry->Text());
            std::memcpy(text, format, length);
            text[length] = '\0';
            for (size_t i = 0; i < count; ++i) {
                new (entry->Tokens() + i) CFormatToken(first[i]);
                entry->Tokens()[i].start = text + (first[i].start - format);
            }
            return entry;
        }
    };
    using EntryPtr = std::unique_ptr<Entry, Entry::Free>;
    struct Key {
        const void* parser;
        std::string_view format;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& key) const
        {
            return std::hash<std::string_view>()(key.format) ^ reinterpret_cast<uintptr_t>(key.parser);
        }
    };
    // An address met and the place of its entry in m_entries. A slot is only ever a hint: an entry
    // dropped or moved since leaves it naming another entry or none, and the text decides.
    struct Slot {
        const char* format = nullptr;
        size_t index = 0;
    };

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
        return !m_entries.empty() && (m_entries.size() >= kMaxFormats || m_bytes + bytes > kMaxBytes);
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
        const Entry& dropped = *m_entries[victim];
        m_bytes -= dropped.Bytes();
        m_formats.erase(Key{dropped.parser, std::string_view(dropped.Text(), dropped.length)});
        if (victim + 1 != m_entries.size()) {
            const Entry& moved = *m_entries.back();
            m_formats.find(Key{moved.parser, std::string_view(moved.Text(), moved.length)})->second = victim;
            m_entries[victim] = std::move(m_entries.back());
        }
        m_entries.pop_back();
    }

    // The keys' texts are the entries' own copies; each key leads to its entry's place.
    std::unordered_map<Key, size_t, Hash> m_formats;
    std::vector<EntryPtr> m_entries;
    size_t m_bytes = 0;
    std::vector<Slot> m_slots;  // by the format's address, a power of two; made with the first entry
    uint64_t m_random = 0x9E3779B97F4A7C15ull;
};

HRESULT Tokenize(HRESULT (*getParser)(const CAtlRegExp**), void (*prepare)(CFormatToken&), const char* format,
                 CFormatTokenArray& tokens)
{
    const CAtlRegExp* parser = nullptr;
    const HRESULT hr = getParser(&parser);
    if (FAILED(hr)) return hr;
    if (format == nullptr) return E_POINTER;
    thread_local TokenCache cache;
    if (cache.Find(parser, format, tokens)) return S_OK;

    // The matcher's working memory is reused across the tokens and calls of one thread.
    thread_local CAtlREMatchContext context;
    const size_t first = tokens.size();
    const char* pos = format;
    while (*pos != '\0') {
        const char* end = nullptr;
        CFormatToken token{};
        if (!CFormattedIo::MatchNextToken(*parser, pos, &end, &token, context)) return E_UNEXPECTED;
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

}  // namespace CFormattedIo
