// The token grammar and the per-thread token cache as they stood at commit e196ed8 of this
// repository, unchanged: the anchor that formatcommand_e196ed8_bench builds in place of the
// library's dfwformattoken.cpp (the program's own object comes before the library, so the
// library's never links), so that the rows past the cache's size are held against the cache that
// started afresh whenever it was full. Not part of any library.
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
// (with their prepared directives) of every short format it has met (the driver has a few
// hundred), so that a repeated format costs a compare instead of a match and a parse per token.
// The tokens are the same either way. A thread that meets ever new formats starts afresh past
// kMaxFormats, rather than grow.
class TokenCache {
public:
    static constexpr size_t kMaxFormat = 256;
    static constexpr size_t kMaxFormats = 1024;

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
            entry = found->second.get();
            Remember(parser, format, entry);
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
        if (m_formats.size() >= kMaxFormats) {
            m_formats.clear();
            std::fill(m_slots.begin(), m_slots.end(), Slot{});
        }
        if (m_slots.empty()) m_slots.resize(kMaxFormats);
        EntryPtr entry = Entry::Make(parser, format, length, first, count);
        const Key key{parser, std::string_view(entry->Text(), length)};
        const auto stored = m_formats.try_emplace(key, std::move(entry)).first;
        Remember(parser, format, stored->second.get());
    }

private:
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
    struct Slot {
        const char* format = nullptr;
        const Entry* entry = nullptr;
    };

    // Two slots per address, the one used last first, so that two templates whose addresses meet
    // do not put each other out in turn.
    static size_t PairOf(const void* parser, const char* format)
    {
        const uint64_t mixed = (reinterpret_cast<uintptr_t>(format) ^ reinterpret_cast<uintptr_t>(parser) >> 3) *
                               0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed >> 54) % kMaxFormats & ~size_t{1};
    }
    const Entry* Seen(const void* parser, const char* format)
    {
        Slot* pair = &m_slots[PairOf(parser, format)];
        for (int way = 0; way < 2; ++way) {
            const Slot slot = pair[way];
            if (slot.format == format && slot.entry->parser == parser && slot.entry->Holds(format)) {
                pair[way] = pair[0];
                pair[0] = slot;
                return slot.entry;
            }
        }
        return nullptr;
    }
    void Remember(const void* parser, const char* format, const Entry* entry)
    {
        Slot* pair = &m_slots[PairOf(parser, format)];
        pair[1] = pair[0];
        pair[0] = Slot{format, entry};
    }

    // The keys' texts are the entries' own copies.
    std::unordered_map<Key, EntryPtr, Hash> m_formats;
    std::vector<Slot> m_slots;  // by the format's address; made with the first entry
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
