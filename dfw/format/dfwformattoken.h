#pragma once
// The token grammar of the formatted I/O engines: a format string is cut into tokens by one
// compiled regular expression per direction, built from a table of row patterns; the row that
// matched is the token's kind.
#include <atomic>
#include <mutex>
#include <vector>

#include "dfw/format/dfwcrtformat.h"
#include "platform/atl/regexp.h"
#include "platform/com/hresult.h"

// What the output engine works out once from a token's text (PreparePrintfToken), kept with the
// cached tokens so that a format met again is not parsed again. Input tokens leave it unready.
struct CPreparedDirective {
    bool ready = false;  // false: the handler works from the token's text
    CrtDirective spec;
    char argument = 0;  // integers: 'b', 'h', 'I' or 0; strings: 'B' (BSTR), 'C' (std::string) or 0
    char quote = 0;     // strings and words: the quotation mark around them, or 0
    bool variantBool = false;
    LONG nameOffset = 0;  // an enumeration's name, within the token's text
    LONG nameLength = 0;
};

// One token: its kind (the table row) and where its text stands in the engine's copy of the format.
struct CFormatToken {
    LONG kind;
    const char* start;
    LONG length;
    CPreparedDirective prepared = {};
};

// Fills the prepared part of an output token.
void PreparePrintfToken(CFormatToken& token);
using CFormatTokenArray = std::vector<CFormatToken>;

// Output token kinds.
enum PrintfTokenKind : LONG {
    PRINTF_LITERAL = 0,
    PRINTF_INTEGER,
    PRINTF_INTEGER_ARRAY,
    PRINTF_REAL,
    PRINTF_REAL_ARRAY,
    PRINTF_DEFINITE_BLOCK,
    PRINTF_INDEFINITE_BLOCK,
    PRINTF_RAW_BINARY,
    PRINTF_CHAR,
    PRINTF_STRING,
    PRINTF_STRING_ARRAY,
    PRINTF_ENUM,
    PRINTF_ENUM_ARRAY,
    PRINTF_TOKEN_KINDS
};

// Input token kinds.
enum ScanfTokenKind : LONG {
    SCANF_LITERAL = 0,
    SCANF_INTEGER,
    SCANF_INTEGER_ARRAY,
    SCANF_REAL,
    SCANF_REAL_ARRAY,
    SCANF_BINARY_BLOCK,
    SCANF_RAW_BINARY,
    SCANF_CHARS,
    SCANF_TO_TERMINATOR,
    SCANF_TO_END,
    SCANF_STRING,
    SCANF_CHAR_SET,
    SCANF_STRING_ARRAY,
    SCANF_ENUM,
    SCANF_ENUM_CHAR_SET,
    SCANF_ENUM_ARRAY,
    SCANF_TOKEN_KINDS
};

// The stored row patterns (null-terminated arrays).
extern const char* const g_printfTokenTable[];
extern const char* const g_scanfTokenTable[];
// Row 0 of both tables, literal text: a run of characters other than "%", or "%%". The tokenizer
// cuts it without the matcher (the matcher tries row 0 first, so its token would be the same).
extern const char g_literalTokenRow[];

// Builds "^{row0}|{row1}|..." from a null-terminated table and compiles it case-sensitively.
// E_FAIL for an empty table or a pattern that does not compile (the parser stays uncompiled).
HRESULT BuildTokenParser(const char* const* table, CAtlRegExp& parser);

// A parser built from a table on first use: exactly once even when several threads ask at the
// same moment; a failed build is tried again on the next call; read-only once built.
class CTokenParser {
public:
    explicit CTokenParser(const char* const* table) : m_table(table) {}
    HRESULT Get(const CAtlRegExp** ppParser);

private:
    const char* const* m_table;
    std::mutex m_lock;
    std::atomic<bool> m_ready{false};
    CAtlRegExp m_parser;
};

namespace CFormattedIo {

// The process-wide compiled parsers, built once on first use (safe when two threads ask first
// at the same moment; a failed build is tried again on the next call) and read-only afterwards.
HRESULT GetPrintfParser(const CAtlRegExp** ppParser);
HRESULT GetScanfParser(const CAtlRegExp** ppParser);

// One anchored match at the start of the text. True with the token and the position behind it.
bool MatchNextToken(const CAtlRegExp& parser, const char* text, const char** ppEnd, CFormatToken* pToken,
                    CAtlREMatchContext& context);
bool MatchNextToken(const CAtlRegExp& parser, const char* text, const char** ppEnd, CFormatToken* pToken);

// Each thread keeps the tokens of the formats it has met, at most this many, in at most this many
// bytes (its tables included; typical command templates of a few conversions fit in full); past
// that, a new format is kept now and then, in the place of one of them.
inline constexpr size_t kKeptFormatsPerThread = 4096;
inline constexpr size_t kKeptBytesPerThread = size_t{1} << 20;

// What the calling thread's cache holds, and how its lookups went.
struct TokenCacheCounts {
    size_t kept = 0;       // formats
    size_t bytes = 0;      // their entries' bytes, the tables besides
    size_t found = 0;      // lookups that found a format's tokens
    size_t tokenized = 0;  // lookups that did not
};
TokenCacheCounts ThisThreadsTokenCache();

// Append the tokens of a zero-terminated format. E_UNEXPECTED when text is left that no row
// matches (the tokens found so far stay in the array).
HRESULT TokenizePrintfFormat(const char* format, CFormatTokenArray& tokens);
HRESULT TokenizeScanfFormat(const char* format, CFormatTokenArray& tokens);

}  // namespace CFormattedIo
