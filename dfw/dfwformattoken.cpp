/*
 * Splits printf and scanf format strings into tokens with one regular expression per dialect,
 * built from a table of row patterns. The first call for a dialect builds its parser and keeps it.
 * Tokenize then calls MatchNextToken from the start of the string, moving on to each match's end
 * until it reaches the terminator. A token's kind is the index of the group that matched, so the
 * order of the table rows sets the kind values.
 */
#include "dfw/dfwformattoken.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/win32/debugassert.h"

HRESULT BuildTokenParser(const char* const* table, CAtlRegExp& parser)
{
    if (table == nullptr || table[0] == nullptr) {
        TDC_ASSERT_MSG(false, "Parser token map is empty.");
        return E_FAIL;
    }
    // Each row becomes one brace group of an alternation: rows a and b give ^{a}|{b}. Group
    // numbers equal row numbers only while no row contains a brace group of its own.
    std::string pattern = "^";
    for (const char* const* row = table; *row != nullptr; ++row) {
        pattern += '{';
        pattern += *row;
        pattern += "}|";
    }
    // Drops the last bar; the check for an empty table guarantees that there is one.
    pattern.pop_back();
    const REParseError pe = parser.Parse(pattern.c_str(), true);
    if (pe != REPARSE_ERROR_OK) {
        TDC_ASSERT_MSG(false, "pe == REPARSE_ERROR_OK");
        return E_FAIL;
    }
    return S_OK;
}

namespace {

// A parser built on first use. The flag is set only after a successful build, under the lock;
// readers that see it set see the finished parser.
struct ParserSlot {
    std::mutex lock;
    std::atomic<bool> ready{false};
    CAtlRegExp parser;
};

HRESULT GetParser(ParserSlot& slot, const char* const* table, const CAtlRegExp** ppParser)
{
    if (ppParser == nullptr) return E_POINTER;
    *ppParser = nullptr;
    if (!slot.ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(slot.lock);
        // Another thread may have finished the build while this one waited for the lock. A failed
        // build leaves the flag clear, so the next call tries again.
        if (!slot.ready.load(std::memory_order_relaxed)) {
            const HRESULT hr = BuildTokenParser(table, slot.parser);
            if (FAILED(hr)) return hr;
            slot.ready.store(true, std::memory_order_release);
        }
    }
    *ppParser = &slot.parser;
    return S_OK;
}

HRESULT Tokenize(HRESULT (*getParser)(const CAtlRegExp**), const char* format, CFormatTokenArray& tokens)
{
    const CAtlRegExp* parser = nullptr;
    const HRESULT hr = getParser(&parser);
    if (FAILED(hr)) return hr;
    if (format == nullptr) return E_POINTER;
    // The matcher's working memory is reused across the tokens and calls of one thread.
    thread_local CAtlREMatchContext context;
    const char* pos = format;
    while (*pos != '\0') {
        const char* end = nullptr;
        CFormatToken token{};
        // Tokens are appended to what the array already holds, and those found before a failure
        // stay in it.
        if (!CFormattedIo::MatchNextToken(*parser, pos, &end, &token, context)) return E_UNEXPECTED;
        tokens.push_back(token);
        pos = end;
    }
    return S_OK;
}

}  // namespace

namespace CFormattedIo {

HRESULT GetPrintfParser(const CAtlRegExp** ppParser)
{
    // Static, so the parser pointer handed out stays valid after the call.
    static ParserSlot slot;
    return GetParser(slot, g_printfTokenTable, ppParser);
}

HRESULT GetScanfParser(const CAtlRegExp** ppParser)
{
    static ParserSlot slot;
    return GetParser(slot, g_scanfTokenTable, ppParser);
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
        // Groups of rows that did not match are empty, so the first group with text names the row:
        // if only group 2 captured something, the kind is 2.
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
    return Tokenize(&GetPrintfParser, format, tokens);
}

HRESULT TokenizeScanfFormat(const char* format, CFormatTokenArray& tokens)
{
    return Tokenize(&GetScanfParser, format, tokens);
}

}  // namespace CFormattedIo
