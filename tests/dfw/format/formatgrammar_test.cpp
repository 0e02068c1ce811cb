/*
 * Checks the format-string half of formatted I/O: how a printf or scanf format is cut into tokens,
 * and how a single directive is then rewritten before use. The tokenizer tests compare status,
 * kind and text with tables, with the bare parser and between threads; tokens carry pointers into
 * the caller's text rather than copies, so several tests compare addresses too. The directive
 * tests hand over a std::string that the helpers edit in place while taking '*', '#' and
 * destinations from an argument list. Small variadic wrappers build the va_list whose address
 * those helpers need.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dfw/format/dfwformattedio.h"

namespace {

// One format with its expected outcome. For a failing hr the token list stays empty and is not
// compared.
struct TokenCase {
    const char* format;
    HRESULT hr;
    std::vector<std::pair<LONG, std::string>> tokens;  // kind and text
};

// The tokenizer comes in as a function pointer, so that both directions share one check. Each
// token is turned into kind and text before the comparison, because start points into the format,
// where no NUL marks the token's end and only length bounds it.
void CheckTokens(HRESULT (*tokenize)(const char*, CFormatTokenArray&), const std::vector<TokenCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("format \"") + c.format + "\"");
        CFormatTokenArray tokens;
        EXPECT_EQ(tokenize(c.format, tokens), c.hr);
        // After a failure the array may still hold the tokens cut before the bad spot, so it is
        // not compared here.
        if (FAILED(c.hr)) continue;
        std::vector<std::pair<LONG, std::string>> got;
        for (const auto& t : tokens) got.emplace_back(t.kind, std::string(t.start, static_cast<size_t>(t.length)));
        EXPECT_EQ(got, c.tokens);
    }
}

// Kind 0 covers literal text and "%%", which forms a token of its own with both signs in it. A
// list marker moves a conversion to another kind: "%d" is 1 while "%,5d" and "%(;)5ld" are 2, and
// an enumeration word goes from 11 to 12. One bad directive fails the whole format, as in "%d %q",
// whose first directive is fine.
TEST(FormatGrammar, PrintfTokens)
{
    const std::vector<TokenCase> cases = {
        {"", S_OK, {}},
        {"abc%%def", S_OK, {{0, "abc"}, {0, "%%"}, {0, "def"}}},
        {"%", E_UNEXPECTED, {}},
        {"abc%", E_UNEXPECTED, {}},
        {"%X", E_UNEXPECTED, {}},
        {"%k", E_UNEXPECTED, {}},
        {"%d %q", E_UNEXPECTED, {}},
        {"%x", S_OK, {{1, "%x"}}},
        {"%ld", S_OK, {{1, "%ld"}}},
        {"%lf", S_OK, {{3, "%lf"}}},
        {"%5.2f", S_OK, {{3, "%5.2f"}}},
        {"%,5d", S_OK, {{2, "%,5d"}}},
        {"%(;)5ld", S_OK, {{2, "%(;)5ld"}}},
        {"%(;:)d", E_UNEXPECTED, {}},
        {"%$BQs", S_OK, {{9, "%$BQs"}}},
        {"%$C  qs", S_OK, {{9, "%$C  qs"}}},
        {"%{VARIANT_BOOL}s", S_OK, {{11, "%{VARIANT_BOOL}s"}}},
        {"%{ TavrolenDCPolarityEnum }-8s", S_OK, {{11, "%{ TavrolenDCPolarityEnum }-8s"}}},
        {"%{VARIANT_BOOL},2s", S_OK, {{12, "%{VARIANT_BOOL},2s"}}},
        {"%@H4x", S_OK, {{1, "%@H4x"}}},
        {"%@1d", S_OK, {{1, "%@1d"}}},
        {"%@2f", S_OK, {{3, "%@2f"}}},
        {"%+0*.*lf", S_OK, {{3, "%+0*.*lf"}}},
        {"%-@H6d", S_OK, {{1, "%-@H6d"}}},
        {"%Id", S_OK, {{1, "%Id"}}},
        {"%5hb", S_OK, {{5, "%5hb"}}},
        {"%*$SZb", S_OK, {{5, "%*$SZb"}}},
        {"%3B", S_OK, {{6, "%3B"}}},
        {"%2!olhy", S_OK, {{7, "%2!olhy"}}},
        {"%20$Shy", S_OK, {{7, "%20$Shy"}}},
        {"%3c", S_OK, {{8, "%3c"}}},
        {"%-6.3qs", S_OK, {{9, "%-6.3qs"}}},
        {"%,2qs", S_OK, {{10, "%,2qs"}}},
        {"%,$S$Bs", S_OK, {{10, "%,$S$Bs"}}},
        {"%(s)3d", S_OK, {{2, "%(s)3d"}}},
        {"%,I64d", E_UNEXPECTED, {}},
        {"SOUR%d:VOLT %.15lg\n", S_OK, {{0, "SOUR"}, {1, "%d"}, {0, ":VOLT "}, {3, "%.15lg"}, {0, "\n"}}},
        {"OUTP%d:STAT %{VARIANT_BOOL}s", S_OK, {{0, "OUTP"}, {1, "%d"}, {0, ":STAT "}, {11, "%{VARIANT_BOOL}s"}}},
    };
    CheckTokens(&CFormattedIo::TokenizePrintfFormat, cases);
}

// Input has its own grammar and numbering. "%(;:)d" with two separators passes here though output
// refuses it, while "%B" and a precision as in "%.2f" are refused. An enumeration word is kind 13,
// read through a character set 14, and as a list 15. An unclosed set such as "%[abc" fails instead
// of passing as text.
TEST(FormatGrammar, ScanfTokens)
{
    const std::vector<TokenCase> cases = {
        {"", S_OK, {}},
        {"%d,%lf", S_OK, {{1, "%d"}, {0, ","}, {3, "%lf"}}},
        {"%(;:)d", S_OK, {{2, "%(;:)d"}}},
        {"%(rn)10lf", S_OK, {{4, "%(rn)10lf"}}},
        {"%{VARIANT_BOOL}s", S_OK, {{13, "%{VARIANT_BOOL}s"}}},
        {"%{TavrolenDCPolarityEnum}[^,]", S_OK, {{14, "%{TavrolenDCPolarityEnum}[^,]"}}},
        {"%{E},#s", S_OK, {{15, "%{E},#s"}}},
        {"% *5d", S_OK, {{1, "% *5d"}}},
        {"%#s", S_OK, {{10, "%#s"}}},
        {"%[#]", S_OK, {{11, "%[#]"}}},
        {"%[^\n]%*T", S_OK, {{11, "%[^\n]"}, {8, "%*T"}}},
        {"%$Ct", S_OK, {{9, "%$Ct"}}},
        {"%b", S_OK, {{5, "%b"}}},
        {"%B", E_UNEXPECTED, {}},
        {"%!olhy", S_OK, {{6, "%!olhy"}}},
        {"%5c", S_OK, {{7, "%5c"}}},
        {"%,#$Sqs", S_OK, {{12, "%,#$Sqs"}}},
        {"%.2f", E_UNEXPECTED, {}},
        {"%[abc", E_UNEXPECTED, {}},
    };
    CheckTokens(&CFormattedIo::TokenizeScanfFormat, cases);
}

TEST(FormatGrammar, RepeatedFormatGivesTokensIntoItsOwnText)
{
    // The second tokenization of the same text, from another buffer, must point into that buffer.
    const std::string first = "SOUR%d:VOLT %.15lg";
    // The copy has equal characters at another address, so only a pointer comparison can tell
    // whose tokens came back.
    const std::string second = first;
    // first comes round again after second, so tokens left pointing into the buffer used last
    // would be caught.
    for (const std::string* text : {&first, &second, &first}) {
        CFormatTokenArray tokens;
        ASSERT_EQ(CFormattedIo::TokenizePrintfFormat(text->c_str(), tokens), S_OK);
        ASSERT_EQ(tokens.size(), 4u);
        EXPECT_EQ(tokens[3].kind, 3);
        // "SOUR", "%d" and ":VOLT " take 4 + 2 + 6 = 12 characters, so the fourth token starts at
        // offset 12 of the very buffer passed in.
        EXPECT_EQ(tokens[3].start, text->c_str() + 12);
        EXPECT_EQ(tokens[3].length, 6);
    }
    // The two directions keep their own kinds for the same text.
    CFormatTokenArray out, in;
    ASSERT_EQ(CFormattedIo::TokenizePrintfFormat("%{E}s", out), S_OK);
    ASSERT_EQ(CFormattedIo::TokenizeScanfFormat("%{E}s", in), S_OK);
    EXPECT_EQ(out[0].kind, 11);
    EXPECT_EQ(in[0].kind, 13);
}

// The tokens the parser alone cuts from the text, one match after another, and whether it reached
// the end.
std::pair<HRESULT, std::vector<std::pair<LONG, std::string>>> MatcherTokens(
    HRESULT (*getParser)(const CAtlRegExp**), const std::string& text)
{
    const CAtlRegExp* parser = nullptr;
    if (FAILED(getParser(&parser))) return {E_FAIL, {}};
    std::vector<std::pair<LONG, std::string>> tokens;
    const char* pos = text.c_str();
    // The loop ends only because each match moves end past pos; a pattern that matched an empty
    // string would hold it here for good.
    while (*pos != '\0') {
        const char* end = nullptr;
        CFormatToken token{};
        // Tokens found before a failed match are returned along with the error, so the caller can
        // also compare how far the cutting got.
        if (!CFormattedIo::MatchNextToken(*parser, pos, &end, &token)) return {E_UNEXPECTED, tokens};
        tokens.emplace_back(token.kind, std::string(token.start, static_cast<size_t>(token.length)));
        pos = end;
    }
    return {S_OK, tokens};
}

TEST(FormatGrammar, TokenizerCutsWhatTheParserAloneCuts)
{
    // Every text of up to four characters from a set that meets literal text, its "%%", directives
    // and their failures, plus longer ones; both directions.
    const char alphabet[] = {'a', '%', 'd', ' ', '\n', '\xe9'};
    std::vector<std::string> texts = {"abc%%def%%", "%%%%%d%%%", "x%5.2f%%y%", "\t%%\t%-%", "%%%{E}s%%"};
    std::vector<std::string> shorter = {""};
    // Each round appends every letter to every text of the round before, giving 6 + 36 + 216 +
    // 1296 = 1554 texts besides the five above. The empty text only seeds the first round and is
    // not itself tested.
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& head : shorter)
            for (char c : alphabet) longer.push_back(head + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    struct Direction {
        HRESULT (*getParser)(const CAtlRegExp**);
        HRESULT (*tokenize)(const char*, CFormatTokenArray&);
    };
    const Direction directions[] = {{&CFormattedIo::GetPrintfParser, &CFormattedIo::TokenizePrintfFormat},
                                    {&CFormattedIo::GetScanfParser, &CFormattedIo::TokenizeScanfFormat}};
    for (const Direction& d : directions) {
        for (const std::string& text : texts) {
            CFormatTokenArray tokens;
            const HRESULT hr = d.tokenize(text.c_str(), tokens);
            std::vector<std::pair<LONG, std::string>> got;
            for (const CFormatToken& t : tokens) {
                // A token may end exactly at the terminating NUL but not beyond it.
                EXPECT_TRUE(t.start >= text.c_str() && t.start + t.length <= text.c_str() + text.size());
                got.emplace_back(t.kind, std::string(t.start, static_cast<size_t>(t.length)));
            }
            // Status and tokens are compared as one pair, so a failing text must also yield the
            // same tokens up to the failure, a point that CheckTokens leaves open.
            EXPECT_EQ(std::make_pair(hr, got), MatcherTokens(d.getParser, text)) << "\"" << text << "\"";
        }
    }
}

// Formats whose tokens are known by construction, each with a literal of its own, so that no two
// are alike; more of them than a thread keeps tokenized at once.
struct BuiltFormat {
    std::string text;
    std::vector<std::pair<LONG, std::string>> tokens;
};

// The number in the head makes each text unique, while the two conversions run through all 16
// pairs every 16 formats. For i = 6 the indexes are 6 % 4 = 2 and 6 / 4 % 4 = 1, which gives
// "CMD6:%$Bs %.15lg" and four tokens.
std::vector<BuiltFormat> ManyFormats(size_t count)
{
    const std::pair<LONG, std::string> conversions[] = {
        {1, "%d"}, {3, "%.15lg"}, {9, "%$Bs"}, {11, "%{VARIANT_BOOL}s"}};
    std::vector<BuiltFormat> formats;
    for (size_t i = 0; i < count; ++i) {
        const std::string head = "CMD" + std::to_string(i) + ":";
        const auto& first = conversions[i % 4];
        const auto& second = conversions[i / 4 % 4];
        formats.push_back({head + first.second + " " + second.second, {{0, head}, first, {0, " "}, second}});
    }
    return formats;
}

// Mismatches of one pass through the formats, each from a copy of its text of its own: the tokens
// must be the format's, pointing into that copy.
int TokenizeInTurn(const std::vector<BuiltFormat>& formats, bool backwards)
{
    int mismatches = 0;
    for (size_t n = 0; n < formats.size(); ++n) {
        // As n stays below the size, the subtraction cannot wrap: n = 0 gives the last format and
        // n = size - 1 the first.
        const BuiltFormat& format = formats[backwards ? formats.size() - 1 - n : n];
        // The buffer lives for one turn only, so tokens that still point into the copy of an
        // earlier turn fail the range check below.
        const std::string copy = format.text;
        CFormatTokenArray tokens;
        std::vector<std::pair<LONG, std::string>> got;
        bool inCopy = CFormattedIo::TokenizePrintfFormat(copy.c_str(), tokens) == S_OK;
        for (const CFormatToken& t : tokens) {
            got.emplace_back(t.kind, std::string(t.start, static_cast<size_t>(t.length)));
            // Once false, inCopy stays false. A failed call, a stray pointer or several wrong
            // tokens all count as one mismatch for the format.
            inCopy = inCopy && t.start >= copy.data() && t.start + t.length <= copy.data() + copy.size();
        }
        if (!inCopy || got != format.tokens) ++mismatches;
    }
    return mismatches;
}

TEST(FormatGrammar, EveryFormatKeepsItsOwnTokensOnEveryThreadHoweverManyThereAre)
{
    // Going forwards, back and forwards again varies how long ago a format was last seen: the
    // backward pass starts with the one just used and ends with the one used longest ago.
    const std::vector<BuiltFormat> formats = ManyFormats(1500);
    EXPECT_EQ(TokenizeInTurn(formats, false), 0);
    EXPECT_EQ(TokenizeInTurn(formats, true), 0);
    EXPECT_EQ(TokenizeInTurn(formats, false), 0);
    // Other threads at the same time, each from its own end.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Each thread makes one pass in either direction and adds its mismatches to the shared atomic.
    // t is captured by value, since the loop variable changes and goes away while the threads run.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] { mismatches += TokenizeInTurn(formats, t == 1) + TokenizeInTurn(formats, t == 0); });
    // The threads use formats and mismatches by reference, so both must have ended before the
    // count is read and before the test returns.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(FormatGrammar, ParserBuild)
{
    // A table ends with a null pointer, so this one holds no pattern. That is a build error, not a
    // parser that never matches.
    const char* const empty[] = {nullptr};
    const char* const broken[] = {"(ab", nullptr};
    const char* const fine[] = {"a+", "b", nullptr};
    CAtlRegExp re;
    EXPECT_EQ(BuildTokenParser(empty, re), E_FAIL);
    EXPECT_EQ(BuildTokenParser(broken, re), E_FAIL);
    // A failed build leaves re uncompiled but still fit for another build, which follows on the
    // same object.
    EXPECT_FALSE(re.IsCompiled());
    ASSERT_EQ(BuildTokenParser(fine, re), S_OK);
    const char* end = nullptr;
    CFormatToken t{};
    // The kind is the index of the pattern that matched: "b" is the second in the table, hence 1.
    // One call takes one match, so end points at the remaining "ab".
    ASSERT_TRUE(CFormattedIo::MatchNextToken(re, "bab", &end, &t));
    EXPECT_EQ(t.kind, 1);
    EXPECT_STREQ(end, "ab");
    // A match has to begin at the given position; the 'a' further on in "cab" does not help.
    EXPECT_FALSE(CFormattedIo::MatchNextToken(re, "cab", &end, &t));
    EXPECT_STREQ(end, "ab") << "end untouched on failure";
}

// Two threads ask two parser objects in crossed order, so that each parser is the first request of
// one thread and the second of the other. Both threads must succeed and get the same compiled
// object for the same parser, whoever came first.
TEST(FormatGrammar, ParserBuiltOnceFromTwoThreadsAtOnce)
{
    // Fresh parsers, so that the two threads really meet at the first build.
    for (int round = 0; round < 20; ++round) {
        CTokenParser printfParser(g_printfTokenTable);
        CTokenParser scanfParser(g_scanfTokenTable);
        std::atomic<int> waiting{2};
        const CAtlRegExp* seen[2][2] = {};
        HRESULT results[2][2] = {};
        auto body = [&](int t) {
            // A spin barrier: each thread counts itself in and waits for the other, so that
            // neither can finish its builds before the other has started.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            // One thread starts with the output parser, the other with the input parser.
            CTokenParser& a = t == 0 ? printfParser : scanfParser;
            CTokenParser& b = t == 0 ? scanfParser : printfParser;
            // The second index stands for the parser, 0 for output and 1 for input, whatever the
            // order of the calls. Thread 1 thus fills results[1][1] first and results[1][0] after
            // it.
            results[t][t] = a.Get(&seen[t][t]);
            results[t][1 - t] = b.Get(&seen[t][1 - t]);
        };
        std::thread t0(body, 0), t1(body, 1);
        t0.join();
        t1.join();
        for (int t = 0; t < 2; ++t) {
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(results[t][k], S_OK);
                ASSERT_NE(seen[t][k], nullptr);
                EXPECT_TRUE(seen[t][k]->IsCompiled());
            }
        }
        EXPECT_EQ(seen[0][0], seen[1][0]);
        EXPECT_EQ(seen[0][1], seen[1][1]);
        const char* end = nullptr;
        CFormatToken token{};
        // 14 is the input grammar's kind for an enumeration word read through a character set, so
        // column 1 does hold the input parser.
        ASSERT_TRUE(CFormattedIo::MatchNextToken(*seen[0][1], "%{E}[^,]", &end, &token));
        EXPECT_EQ(token.kind, 14);
    }
}

// Uses the parsers shared by the whole process instead of fresh ones, so an earlier test may have
// built them already. What must hold either way is that all threads see one object per direction.
TEST(FormatGrammar, ProcessParsersFromTwoThreads)
{
    // Each thread asks for both parsers first thing; every answer must be the one compiled parser.
    const CAtlRegExp* seen[2][2] = {};
    HRESULT results[2][2] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            results[t][0] = CFormattedIo::GetPrintfParser(&seen[t][0]);
            results[t][1] = CFormattedIo::GetScanfParser(&seen[t][1]);
            CFormatTokenArray tokens;
            EXPECT_EQ(CFormattedIo::TokenizePrintfFormat("VOLT %.15lg", tokens), S_OK);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(results[t][0], S_OK);
        EXPECT_EQ(results[t][1], S_OK);
        ASSERT_NE(seen[t][0], nullptr);
        EXPECT_TRUE(seen[t][0]->IsCompiled());
    }
    EXPECT_EQ(seen[0][0], seen[1][0]);
    EXPECT_EQ(seen[0][1], seen[1][1]);
    // The directions need separate parsers, because the same text can have a different kind in
    // each.
    EXPECT_NE(seen[0][0], seen[0][1]);
}

// ------------------------------------------------------------------ preparation

HRESULT PreparePrintf(std::string& d, std::string* name, ...)
{
    // name is the last fixed parameter because va_start must not be given a reference such as d.
    // The helper gets the address of the list, so it advances this list and not a copy.
    va_list args;
    va_start(args, name);
    const HRESULT hr = PreparePrintfDirective(d, &args, name);
    va_end(args);
    return hr;
}

// Each '*' is replaced by the next int argument. A negative width turns into the '-' flag, so
// "%*d" with -5 becomes "%-5d", and a '*' after the comma is an element count, 4 in "%,4d". Both a
// and b are passed in every case; a directive without '*' comes back unchanged.
TEST(FormatDirective, PreparePrintf)
{
    struct Case {
        const char* in;
        int a, b;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{{"%*.*f", 8, 3, "%8.3f"},
                                           {"%*d", -5, 0, "%-5d"},
                                           {"%,*d", 4, 0, "%,4d"},
                                           {"%0*.*lf", 10, 2, "%010.2lf"},
                                           {"%5d", 0, 0, "%5d"}}) {
        std::string d = c.in;
        EXPECT_EQ(PreparePrintf(d, nullptr, c.a, c.b), S_OK);
        EXPECT_EQ(d, c.out) << c.in;
    }
    // The name is cut out and trimmed, and the '*' behind it is still filled in, which leaves a
    // directive plain printf understands.
    std::string d = "%{ TavrolenDCPolarityEnum }-*s";
    std::string name;
    EXPECT_EQ(PreparePrintf(d, &name, 8), S_OK);
    EXPECT_EQ(name, "TavrolenDCPolarityEnum");
    EXPECT_EQ(d, "%-8s");
}

// Only a '{' with a '}' after it counts as a name. Without such a pair the call still succeeds and
// leaves both strings as they were, so a caller cannot tell from the status whether a name was
// found.
TEST(FormatDirective, CutEnumName)
{
    struct Case {
        const char* in;
        const char* directive;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{{"%{ TavrolenDCPolarityEnum }-8s", "%-8s", "TavrolenDCPolarityEnum"},
                                           {"%{VARIANT_BOOL},2s", "%,2s", "VARIANT_BOOL"},
                                           {"%s", "%s", "unchanged"},
                                           {"%}{s", "%}{s", "unchanged"},
                                           {"%{s", "%{s", "unchanged"}}) {
        std::string d = c.in;
        std::string name = "unchanged";
        EXPECT_EQ(CutEnumName(d, &name), S_OK);
        EXPECT_EQ(d, c.directive);
        EXPECT_EQ(name, c.name);
    }
    // A name with nowhere to store it is an error rather than being dropped.
    std::string d = "%{a}s";
    EXPECT_EQ(CutEnumName(d, nullptr), E_INVALIDARG);
}

HRESULT PrepareScanf(std::string& d, bool* suppress, LONG* width, int** countPtr, ...)
{
    // As above, a pointer has to close the fixed parameters for va_start. What follows it is what
    // a Scanf caller would pass for the directive.
    va_list args;
    va_start(args, countPtr);
    const HRESULT hr = PrepareScanfDirective(d, &args, suppress, width, countPtr, nullptr);
    va_end(args);
    return hr;
}

// On input '*' means suppression and is removed, while '#' takes an int pointer whose value is
// written into the directive: "%#s" with 20 becomes "%20s". After a comma that value is an element
// count, so "%,#ld" with 3 gives "%,3ld" and the width stays -1, meaning none. A '#' inside a
// character set is an ordinary character.
TEST(FormatDirective, PrepareScanf)
{
    int twenty = 20;
    int three = 3;
    struct Case {
        const char* in;
        int* arg;
        bool suppress;
        LONG width;
        int* countPtr;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{{"%*5d", nullptr, true, 5, nullptr, "%5d"},
                                           {"% *5d", nullptr, true, 5, nullptr, "% 5d"},
                                           {"%#s", &twenty, false, 20, &twenty, "%20s"},
                                           {"%@H4x", nullptr, false, 4, nullptr, "%@H4x"},
                                           {"%d", nullptr, false, -1, nullptr, "%d"},
                                           {"%[#]", nullptr, false, -1, nullptr, "%[#]"},
                                           {"%,#ld", &three, false, -1, &three, "%,3ld"}}) {
        std::string d = c.in;
        // Suppression and width start with values the case does not expect, so an output left
        // unwritten shows up.
        bool suppress = !c.suppress;
        LONG width = 99;
        int* countPtr = nullptr;
        EXPECT_EQ(PrepareScanf(d, &suppress, &width, &countPtr, c.arg), S_OK) << c.in;
        EXPECT_EQ(suppress, c.suppress) << c.in;
        EXPECT_EQ(width, c.width) << c.in;
        EXPECT_EQ(countPtr, c.countPtr) << c.in;
        EXPECT_EQ(d, c.out) << c.in;
    }
    std::string d = "%#s";
    bool suppress = false;
    EXPECT_EQ(PrepareScanf(d, &suppress, nullptr, nullptr, static_cast<int*>(nullptr)), E_INVALIDARG);
    // No argument follows here, so the null suppress pointer has to be refused before the list is
    // read.
    EXPECT_EQ(PrepareScanf(d, nullptr, nullptr, nullptr), E_POINTER);
}

// The list part is cut out and the rest of the directive kept: "%5.2,10lf" gives count 10 and
// "%5.2lf". Inside the parentheses s, r, n and t stand for space, CR, LF and tab, while another
// letter such as x is refused. The 64 of "%,I64d" belongs to the size prefix and is not a count,
// so the count is -1. A count too large for LONG fails instead of wrapping.
TEST(FormatDirective, ParseArrayCount)
{
    struct Case {
        const char* in;
        HRESULT hr;
        const char* seps;
        LONG count;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{{"%,5d", S_OK, ",", 5, "%d"},
                                           {"%(;)10ld", S_OK, ";", 10, "%ld"},
                                           {"%5.2,10lf", S_OK, ",", 10, "%5.2lf"},
                                           {"%(s)d", S_OK, " ", -1, "%d"},
                                           {"%(rn)d", S_OK, "\r\n", -1, "%d"},
                                           {"%(t:)d", S_OK, "\t:", -1, "%d"},
                                           {"%,I64d", S_OK, ",", -1, "%I64d"},
                                           {"%,3I64d", S_OK, ",", 3, "%I64d"},
                                           {"%, 7$Sd", S_OK, ",", 7, "% $Sd"},
                                           {"%(x)d", E_INVALIDARG, "", -1, ""},
                                           {"%d", E_UNEXPECTED, "", -1, ""},
                                           {"%,99999999999d", E_INVALIDARG, "", -1, ""}}) {
        std::string d = c.in;
        LONG count = 42;
        std::string seps;
        EXPECT_EQ(ParseArrayCount(d, &count, &seps), c.hr) << c.in;
        // Compared before the early exit on purpose: a failed call must leave -1 and not the 42
        // set above.
        EXPECT_EQ(count, c.count) << c.in;
        if (FAILED(c.hr)) continue;
        EXPECT_EQ(seps, c.seps) << c.in;
        EXPECT_EQ(d, c.out) << c.in;
    }
    std::string d = "%,d";
    EXPECT_EQ(ParseArrayCount(d, nullptr, nullptr), E_POINTER);
}

// The digits 1 to 3 all mean decimal, and the letters are case-sensitive: 'H' gives 16 while 'h'
// fails. A failed lookup stores -1, which the table uses both as the expected radix and as the
// mark of a failing case.
TEST(FormatDirective, RadixLettersAndDigits)
{
    for (const auto& [letter, radix] : std::vector<std::pair<char, LONG>>{
             {'1', 10}, {'2', 10}, {'3', 10}, {'B', 2}, {'H', 16}, {'Q', 8}, {'h', -1}, {'X', -1}}) {
        LONG r = 0;
        EXPECT_EQ(CFormattedIo::Decode488Modifier(letter, &r), radix < 0 ? E_UNEXPECTED : S_OK) << letter;
        EXPECT_EQ(r, radix) << letter;
    }
    EXPECT_EQ(CFormattedIo::Decode488Modifier('1', nullptr), E_POINTER);
    struct Case {
        LONG radix;
        const char* digits;
        const char* others;
    };
    // Radix 7 is not supported, so no character is a digit in it, not even '0'.
    for (const Case& c : std::vector<Case>{{2, "01", "2a"}, {8, "01234567", "89"}, {10, "0123456789", "a-"},
                                           {16, "0123456789abcdefABCDEF", "gG x"}, {7, "", "0"}}) {
        for (const char* p = c.digits; *p; ++p) EXPECT_TRUE(IsRadixDigit(*p, c.radix)) << *p << " radix " << c.radix;
        for (const char* p = c.others; *p; ++p) EXPECT_FALSE(IsRadixDigit(*p, c.radix)) << *p << " radix " << c.radix;
    }
}

// A set that excludes a single character is reported as that character with an empty set text. Any
// other set becomes a scanf format for one character, so "%{E}[0-9.]" gives "%1[0-9.]" with the
// enumeration part left out.
TEST(FormatDirective, CharSets)
{
    struct Case {
        const char* token;
        HRESULT hr;
        char excluded;
        const char* set;
    };
    for (const Case& c : std::vector<Case>{{"%[^,]", S_OK, ',', ""},
                                           {"%[^,;]", S_OK, 0, "%1[^,;]"},
                                           {"%{E}[0-9.]", S_OK, 0, "%1[0-9.]"},
                                           {"%s", E_INVALIDARG, 0, ""}}) {
        // Both bytes start as 'x' so that the NUL expected in the second one must have been
        // written, which makes the pair a valid C string.
        char excluded[2] = {'x', 'x'};
        std::string set = "old";
        EXPECT_EQ(ParseCharSetDirective(c.token, static_cast<LONG>(strlen(c.token)), excluded, &set), c.hr);
        if (FAILED(c.hr)) continue;
        EXPECT_EQ(excluded[0], c.excluded) << c.token;
        EXPECT_EQ(excluded[1], '\0');
        EXPECT_EQ(set, c.set) << c.token;
    }
}

HRESULT ScanArray(std::string& d, bool* suppress, LONG* count, LONG** array, SAFEARRAY*** ppsa, ...)
{
    va_list args;
    va_start(args, ppsa);
    LONG width = 0;
    int* countPtr = nullptr;
    std::string seps;
    const HRESULT hr = GetScanArrayArg<LONG>(d, &args, suppress, &width, count, &countPtr, array, ppsa, &seps, nullptr);
    va_end(args);
    return hr;
}

// The destination type depends on the directive: a plain LONG array by default, a SAFEARRAY
// pointer with "$S". The outputs are reused from step to step, so each later check also shows that
// the value of the step before was replaced.
TEST(FormatDirective, ScanArrayArguments)
{
    LONG values[3] = {};
    SAFEARRAY* psa = nullptr;
    bool suppress = false;
    LONG count = 0;
    LONG* array = nullptr;
    SAFEARRAY** ppsa = nullptr;

    std::string d = "%,3ld";
    EXPECT_EQ(ScanArray(d, &suppress, &count, &array, &ppsa, values), S_OK);
    EXPECT_EQ(array, values);
    EXPECT_EQ(count, 3);

    // A plain array carries no size of its own, so a list without a count is refused.
    d = "%,ld";
    EXPECT_EQ(ScanArray(d, &suppress, &count, &array, &ppsa, values), E_UNEXPECTED);

    // With "$S" no count is needed, and only the address of psa is handed on. array must go back
    // to null, since a caller tells the two destinations apart by which one is set.
    d = "%,$Sld";
    EXPECT_EQ(ScanArray(d, &suppress, &count, &array, &ppsa, &psa), S_OK);
    EXPECT_EQ(ppsa, &psa);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(d, "%ld");

    d = "%*,ld";  // suppressed: no destination taken
    EXPECT_EQ(ScanArray(d, &suppress, &count, &array, &ppsa), S_OK);
    EXPECT_TRUE(suppress);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(ppsa, nullptr);

    // A null destination in the argument list gives E_INVALIDARG, a null output parameter
    // E_POINTER. The second call passes no destination, so it has to fail before reading one.
    d = "%,3ld";
    EXPECT_EQ(ScanArray(d, &suppress, &count, &array, &ppsa, static_cast<LONG*>(nullptr)), E_INVALIDARG);
    EXPECT_EQ(ScanArray(d, &suppress, &count, nullptr, &ppsa), E_POINTER);
}

}  // namespace
