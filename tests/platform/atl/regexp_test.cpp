/*
 * Tests the regular expression matcher: CAtlRegExp compiles a pattern with Parse, and Match runs
 * it on a text and leaves the whole match and the groups in a CAtlREMatchContext. Braces capture a
 * group, while parentheses only hold elements together. Besides tables of matches and parse
 * errors, the tests cover patterns that are costly for plain backtracking and the reuse of one
 * context for several matches and expressions.
 */
#include "platform/atl/regexp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
    const char* whole;                 // text of the whole match
    // Only the groups listed are checked, so an empty list says nothing about the groups of the
    // pattern.
    std::vector<const char*> groups;   // expected group texts; nullptr = took no part
};

// Sets present to tell a group that matched empty text from one that took no part, since both
// return an empty string. For ^{a?}{a} on "a", group 0 is empty but present.
std::string Group(const CAtlREMatchContext& ctx, UINT n, bool* present)
{
    const char* s = nullptr;
    const char* e = nullptr;
    ctx.GetMatch(n, &s, &e);
    *present = s != nullptr;
    return s ? std::string(s, e) : std::string();
}

TEST(AtlRegExp, MatchTable)
{
    // Two rows traced: in ^(\$B|C\b*) the bar joins only B and C, so the pattern is a dollar sign,
    // then B or C, then blanks, and "C" alone fails for want of the dollar sign. In ^{a*}{a} on
    // "aaa" the first group takes all three letters and has to give one back, which leaves "aa"
    // and "a".
    const std::vector<MatchCase> cases = {
        // Alternation separates single elements: "ab|cd" is a, (b or c), d.
        {"^ab|cd", "abd", true, "abd", {}},
        {"^ab|cd", "acd", true, "acd", {}},
        {"ab|cd", "abcd", false, nullptr, {}},
        {"^{ab|cd}", "ab", false, nullptr, {}},
        {"^(\\$B|C\\b*)", "$B", true, "$B", {}},
        {"^(\\$B|C\\b*)", "$C \t x", true, "$C \t ", {}},
        {"^(\\$B|C\\b*)", "C", false, nullptr, {}},
        {"^x|y|z+", "zzz!", true, "zzz", {}},
        // Leftmost-first: the first alternative that completes wins, even when shorter.
        {"^{x*}|{x*y}", "xxy", true, "xx", {"xx", nullptr}},
        {"^{x*y}|{x*}", "xxy", true, "xxy", {"xxy", nullptr}},
        // Greedy repeats give back what the rest needs.
        {"^{a*}{a}", "aaa", true, "aaa", {"aa", "a"}},
        {"^{a+}{a+}", "aaa", true, "aaa", {"aa", "a"}},
        {"^{a?}{a}", "a", true, "a", {"", "a"}},
        // Abbreviations: \b one blank, \z a run of digits.
        {"^{\\z}", "123x", true, "123", {"123"}},
        {"^\\z", "x1", false, nullptr, {}},
        {"^a\\bb", "a\tb", true, "a\tb", {}},
        {"^a\\bb", "a  b", false, nullptr, {}},
        // Escapes make the next character literal.
        {"^\\.\\*\\!\\[\\{", ".*![{", true, ".*![{", {}},
        // Classes: negation, ranges, escaped closer, leading "-".
        {"^[^%]+", "ab%c", true, "ab", {}},
        {"^\\[(\\^)?[^\\]]*\\]", "[^a-z]rest", true, "[^a-z]", {}},
        {"^[-+0 ]*x", "+- 0x", true, "+- 0x", {}},
        {"^[a-zA-Z0-9_]+", "Enum_1}", true, "Enum_1", {}},
        {"^[^a]", "", false, nullptr, {}},
        // Anchoring and searching.
        {"^b", "ab", false, nullptr, {}},
        {"{b+}", "abbc", true, "bb", {"bb"}},
        {"c$", "abc", true, "c", {}},
        {"c$", "acb", false, nullptr, {}},
        {".", "", false, nullptr, {}},
        // Case-sensitive by default.
        {"^abc", "ABC", false, nullptr, {}},
        // Empty loops terminate.
        {"^(a*)*b", "aaab", true, "aaab", {}},
        {"^{(x?)*}y", "xxy", true, "xxy", {"xx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.text + "\"");
        CAtlRegExp re;
        ASSERT_EQ(re.Parse(c.pattern), REPARSE_ERROR_OK);
        CAtlREMatchContext ctx;
        const char* end = nullptr;
        ASSERT_EQ(re.Match(c.text, &ctx, &end), c.matches);
        if (!c.matches) continue;
        EXPECT_EQ(std::string(ctx.m_Match.szStart, ctx.m_Match.szEnd), c.whole);
        // The end pointer is the end of the match and not of the text, so a caller can go on
        // matching from there.
        EXPECT_EQ(end, ctx.m_Match.szEnd);
        for (size_t g = 0; g < c.groups.size(); ++g) {
            bool present = false;
            const std::string got = Group(ctx, static_cast<UINT>(g), &present);
            EXPECT_EQ(present, c.groups[g] != nullptr) << "group " << g;
            if (c.groups[g]) {
                EXPECT_EQ(got, c.groups[g]) << "group " << g;
            }
        }
    }
}

TEST(AtlRegExp, ParseErrors)
{
    // A bar needs an element on both sides, so "a|" and "|a" both fail. In "{(})" the parenthesis
    // is still open when the brace closes, so the missing parenthesis is what gets reported.
    const std::vector<std::pair<const char*, REParseError>> cases = {
        {"{ab", REPARSE_ERROR_BRACE_EXPECTED},    {"(ab", REPARSE_ERROR_PAREN_EXPECTED},
        {"ab}", REPARSE_ERROR_BRACE_EXPECTED},    {"ab)", REPARSE_ERROR_PAREN_EXPECTED},
        {"[ab", REPARSE_ERROR_BRACKET_EXPECTED},  {"[]", REPARSE_ERROR_EMPTY_RANGE},
        {"[z-a]", REPARSE_ERROR_INVALID_RANGE},   {"*a", REPARSE_ERROR_EMPTY_REPEATOP},
        {"a|", REPARSE_ERROR_UNEXPECTED},         {"|a", REPARSE_ERROR_UNEXPECTED},
        {"a\\", REPARSE_ERROR_UNEXPECTED},        {"{(})", REPARSE_ERROR_PAREN_EXPECTED},
    };
    for (const auto& [pattern, error] : cases) {
        CAtlRegExp re;
        EXPECT_EQ(re.Parse(pattern), error) << pattern;
        // After a failed Parse the object holds no expression, and Match then returns false.
        EXPECT_FALSE(re.IsCompiled()) << pattern;
        CAtlREMatchContext ctx;
        EXPECT_FALSE(re.Match("ab", &ctx));
    }
    CAtlRegExp re;
    EXPECT_EQ(re.Parse(nullptr), REPARSE_ERROR_INVALID_INPUT);
    // Deep nesting is refused instead of exhausting the stack.
    EXPECT_EQ(re.Parse((std::string(5000, '(') + std::string(5000, ')')).c_str()), REPARSE_ERROR_INVALID_GROUP);
}

TEST(AtlRegExp, CaseInsensitive)
{
    CAtlRegExp re;
    // The second argument turns case sensitivity off, for the range as well as for the x. The
    // group still returns the text as written, "AbC".
    ASSERT_EQ(re.Parse("^{[a-c]+}x", false), REPARSE_ERROR_OK);
    CAtlREMatchContext ctx;
    ASSERT_TRUE(re.Match("AbCX", &ctx));
    bool present = false;
    EXPECT_EQ(Group(ctx, 0, &present), "AbC");
}

TEST(AtlRegExp, PathologicalPatternsStayLinear)
{
    // Classic exponential cases for naive backtracking; each state is tried once here.
    const std::string as(20000, 'a');
    // None of the texts has the letter its pattern ends in, so every attempt must fail. Plain
    // backtracking would try each way to split the run between the nested repeats: for (a+)+ and
    // just 20 letters that is 2^19, or 524288 ways.
    const std::vector<const char*> patterns = {"^(a*)*b", "^(a|a)*b", "(a+)+b", "^(a?)*(a?)*(a?)*c"};
    for (const char* p : patterns) {
        CAtlRegExp re;
        ASSERT_EQ(re.Parse(p), REPARSE_ERROR_OK);
        CAtlREMatchContext ctx;
        EXPECT_FALSE(re.Match(as.c_str(), &ctx)) << p;
    }
}

TEST(AtlRegExp, ContextIsReusable)
{
    CAtlRegExp re;
    ASSERT_EQ(re.Parse("^{[a-z]+}|{[0-9]+}"), REPARSE_ERROR_OK);
    CAtlREMatchContext ctx;
    const char* end = nullptr;
    ASSERT_TRUE(re.Match("abc123", &ctx, &end));
    bool present = false;
    EXPECT_EQ(Group(ctx, 0, &present), "abc");
    // Goes on where the first match ended, with the same context. Group 0 held "abc" before and
    // must now count as absent, not keep its old text.
    ASSERT_TRUE(re.Match(end, &ctx, &end));
    EXPECT_EQ(Group(ctx, 0, &present), "");
    EXPECT_FALSE(present);
    EXPECT_EQ(Group(ctx, 1, &present), "123");
    EXPECT_EQ(*end, '\0');
    // Only the terminator is left, and both alternatives need at least one character.
    EXPECT_FALSE(re.Match(end, &ctx, &end));
}

// What one match gave, as offsets into its text, so that matches with other contexts compare.
struct MatchResult {
    bool matched = false;
    std::vector<std::pair<ptrdiff_t, ptrdiff_t>> spans;  // the whole match, then each group (-1: none)
    bool operator==(const MatchResult&) const = default;
};

// The caller supplies the context, so whatever an earlier match left in it is part of the test. A
// failed match returns no spans, so two failures compare equal.
MatchResult MatchWith(const CAtlRegExp& re, const std::string& text, CAtlREMatchContext& ctx)
{
    MatchResult r;
    r.matched = re.Match(text.c_str(), &ctx);
    if (!r.matched) return r;
    r.spans.emplace_back(ctx.m_Match.szStart - text.c_str(), ctx.m_Match.szEnd - text.c_str());
    for (UINT g = 0; g < ctx.m_uNumGroups; ++g) {
        const char* s = nullptr;
        const char* e = nullptr;
        ctx.GetMatch(g, &s, &e);
        r.spans.emplace_back(s ? s - text.c_str() : -1, e ? e - text.c_str() : -1);
    }
    return r;
}

TEST(AtlRegExp, ContextServesAnyExpressionAfterAnyOther)
{
    // Expressions whose matcher states take from one to several words per text position, each on a
    // text long enough that it leaves or needs states far into the text.
    std::string wide = "^(";
    // Each letter adds itself and its capital, "a|A|" first. With the final 0 that makes 26 * 2 +
    // 1 = 53 alternatives in one loop.
    for (char c = 'a'; c <= 'z'; ++c) wide += std::string{c, '|', static_cast<char>(c - 'a' + 'A'), '|'};
    wide += "0)*{!}";
    // The first two cases share a pattern but end differently: the first text lacks the ! that the
    // pattern requires, the second has it. The third and fourth differ in the same way by the
    // closing b.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {wide, std::string(150, 'q') + "Q."},
        {wide, std::string(40, 'z') + "!"},
        {"^{a*}b", std::string(400, 'a') + "b"},
        {"^{a*}b", std::string(400, 'a')},
        {"{x+}y", std::string(30, 'x') + "z" + std::string(300, 'x') + "y"},
        {"^{(ab|c)*}\\z", std::string(200, 'c') + "12"},
    };
    std::vector<CAtlRegExp> res(cases.size());
    std::vector<MatchResult> fresh;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(res[i].Parse(cases[i].first.c_str()), REPARSE_ERROR_OK) << cases[i].first;
        CAtlREMatchContext ctx;
        // A new context for each case gives the reference result that the shared contexts are held
        // against.
        fresh.push_back(MatchWith(res[i], cases[i].second, ctx));
    }
    // Runs each ordered pair of cases, a case after itself included: 6 * 6 = 36 pairs. The context
    // is new for each pair, so a mismatch can be put down to the one match before.
    for (size_t before = 0; before < cases.size(); ++before) {
        for (size_t after = 0; after < cases.size(); ++after) {
            CAtlREMatchContext shared;
            // The result is dropped; this call is only there for the state it leaves in the
            // context.
            MatchWith(res[before], cases[before].second, shared);
            EXPECT_TRUE(MatchWith(res[after], cases[after].second, shared) == fresh[after])
                << cases[after].first << " after " << cases[before].first;
        }
    }
}

}  // namespace
