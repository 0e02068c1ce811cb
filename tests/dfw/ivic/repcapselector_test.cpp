/*
 * These tests hand selector strings to CRepCapSelector and compare the status and the expanded
 * names with a table, once with ranges allowed and once without. The local Parse helper flattens
 * the selector's answers into one string, so a row can state a whole expansion as text. The
 * fixture supplies a live session because a refused selector records its error there. The later
 * tests read that recorded text back, ask for indices past the end, and repeat a parse on a
 * session that is already disposed.
 */
#include "dfw/ivic/dfwrepcapselector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfw/ivic/dfwivicstatus.h"
#include "platform/ivi/ivisession.h"

namespace {

// Expected for malformed text, for a name that comes up twice, for a range outside list mode, and
// for an identifier index past the last one.
constexpr ViStatus kBad = static_cast<ViStatus>(0xBFFA0066);
// Expected when the entries of one list differ in depth, as in "A:B,C" with two levels and then
// one, and when a level index lies past the end of a path.
constexpr ViStatus kLevels = static_cast<ViStatus>(0xBFFA0063);
// Expected for a well-formed range that can't be expanded: it runs downwards, its names don't
// match, or it holds too many names.
constexpr ViStatus kRange = static_cast<ViStatus>(0xBFFA0064);

struct Parsed {
    ViStatus status;
    std::string identifiers;  // "a:b|c:d"
};

// The count call does the parsing, and a refusal returns with no names. Each name is then read
// level by level until GetIdentifier stops succeeding, which is how the depth is found: for "A:B",
// levels 0 and 1 answer and level 2 ends the loop.
Parsed Parse(ViSession vi, const char* selector, bool listMode)
{
    CRepCapSelector parsed(selector);
    ViInt32 count = -1;
    Parsed result{parsed.GetIdentifierCount(vi, listMode ? VI_TRUE : VI_FALSE, &count), ""};
    if (result.status != VI_SUCCESS) return result;
    for (ViInt32 i = 0; i < count; ++i) {
        std::string joined;
        for (ViInt32 level = 0;; ++level) {
            std::string name;
            // VI_TRUE serves both modes, because the count call above has already accepted the
            // selector in the mode under test.
            if (parsed.GetIdentifier(vi, VI_TRUE, i, level, &name) != VI_SUCCESS) break;
            joined += (level ? ":" : "") + name;
        }
        result.identifiers += (i ? "|" : "") + joined;
    }
    return result;
}

struct SelectorCase {
    const char* selector;
    Parsed multi;   // list mode: ranges allowed
    Parsed single;  // single-channel mode
};

// GoogleTest runs TearDown even after a failed SetUp, so vi starts as VI_NULL and the dispose
// never sees an unset handle.
class Selectors : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS); }
    void TearDown() override { IviSession_Dispose(vi); }
    ViSession vi = VI_NULL;
};

}  // namespace

TEST_F(Selectors, GrammarInBothModes)
{
    // The rows that share this expansion show that names in a range take the left end's prefix and
    // drop leading zeros. The right end may differ in case or be shortened to "Chan", but a
    // shortened left end is refused.
    const Parsed ch123{0, "Channel1|Channel2|Channel3"};
    // Duplicates are compared with case, unlike range ends. Bracketed lists multiply with the
    // leftmost varying slowest, so "[A,B]:[C,D]" gives A:C, A:D, B:C, B:D. The totals are bounded
    // too: 600 + 600 and 40 * 40 names are refused with kBad, whereas a single range of 1001 names
    // gives kRange.
    const SelectorCase cases[] = {
        {"", {0, ""}, {0, ""}},
        {nullptr, {0, ""}, {0, ""}},
        {"Channel1", {0, "Channel1"}, {0, "Channel1"}},
        {"  Channel1\t", {0, "Channel1"}, {0, "Channel1"}},
        {"Channel1,Channel3", {0, "Channel1|Channel3"}, {0, "Channel1|Channel3"}},
        {"Channel3, Channel1", {0, "Channel3|Channel1"}, {0, "Channel3|Channel1"}},
        {"Channel1-Channel3", ch123, {kBad, ""}},
        {" Channel1 - Channel3 ", ch123, {kBad, ""}},
        {"Channel01-Channel03", ch123, {kBad, ""}},
        {"Channel1-channel3", ch123, {kBad, ""}},
        {"Channel1-Chan3", ch123, {kBad, ""}},
        {"Channel2-Channel2", {0, "Channel2"}, {kBad, ""}},
        {"Channel3-Channel1", {kRange, ""}, {kBad, ""}},
        {"Channel1-Output3", {kRange, ""}, {kBad, ""}},
        {"Chan1-Channel3", {kRange, ""}, {kBad, ""}},
        {"Channel1,Channel1", {kBad, ""}, {kBad, ""}},
        {"Channel1,channel1", {0, "Channel1|channel1"}, {0, "Channel1|channel1"}},
        {"Channel1-Channel2,Channel2", {kBad, ""}, {kBad, ""}},
        {"Channel1:X,Channel2:Y", {0, "Channel1:X|Channel2:Y"}, {0, "Channel1:X|Channel2:Y"}},
        {"A:[B,C]", {0, "A:B|A:C"}, {0, "A:B|A:C"}},
        {"[A,B]:[C,D]", {0, "A:C|A:D|B:C|B:D"}, {0, "A:C|A:D|B:C|B:D"}},
        {"A:B,C", {kLevels, ""}, {kLevels, ""}},
        {"A,B:C", {kLevels, ""}, {kLevels, ""}},
        {"[Channel1,Channel2]", {0, "Channel1|Channel2"}, {0, "Channel1|Channel2"}},
        {"[Channel1", {kBad, ""}, {kBad, ""}},
        {"Channel1]", {kBad, ""}, {kBad, ""}},
        {"Chan nel1", {kBad, ""}, {kBad, ""}},
        {"Channel#1", {kBad, ""}, {kBad, ""}},
        {"Channel1-", {kBad, ""}, {kBad, ""}},
        {"1-3", {kBad, ""}, {kBad, ""}},
        {"Channel1-Channel2-Channel3", {kBad, ""}, {kBad, ""}},
        {"A::B", {0, "A:B"}, {0, "A:B"}},
        {":A:", {0, "A"}, {0, "A"}},
        {":", {kBad, ""}, {kBad, ""}},
        {"::", {kBad, ""}, {kBad, ""}},
        {"   ", {0, ""}, {0, ""}},
        {",,", {0, ""}, {0, ""}},
        {"Out_put!2", {0, "Out_put!2"}, {0, "Out_put!2"}},
        // bounds: numbers past 32 bits and ranges past a thousand names are refused
        {"Channel1-Channel99999999999", {kBad, ""}, {kBad, ""}},
        {"Channel99999999999-Channel1", {kBad, ""}, {kBad, ""}},
        {"Channel1-Channel99999999", {kRange, ""}, {kBad, ""}},
        {"Channel2147483646-Channel2147483647", {0, "Channel2147483646|Channel2147483647"}, {kBad, ""}},
        {"Channel1-Channel1001", {kRange, ""}, {kBad, ""}},
        {"A1-A600,B1-B600", {kBad, ""}, {kBad, ""}},
        {"[A1-A40]:[B1-B40]", {kBad, ""}, {kBad, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector ? c.selector : "(null)");
        for (bool listMode : {true, false}) {
            SCOPED_TRACE(listMode ? "multi-channel" : "single-channel");
            const Parsed& expected = listMode ? c.multi : c.single;
            Parsed got = Parse(vi, c.selector, listMode);
            EXPECT_EQ(got.status, expected.status);
            EXPECT_EQ(got.identifiers, expected.status == VI_SUCCESS ? expected.identifiers : "");
        }
    }
    // A whole range of a thousand is allowed.
    Parsed thousand = Parse(vi, "Channel1-Channel1000", true);
    EXPECT_EQ(thousand.status, VI_SUCCESS);
    // The tail is 12 characters, one separator and the 11 of "Channel1000", so it also shows that
    // the last name stands alone.
    EXPECT_EQ(thousand.identifiers.substr(thousand.identifiers.size() - 12), "|Channel1000");
}

TEST_F(Selectors, ErrorsRecordTheirOwnTextsAndASecondParseAnswersZero)
{
    const std::pair<const char*, const char*> texts[] = {
        {"Chan nel1", "The repeated capability selector is badly-formed."},
        {"A:B,C", "Invalid or inconsistent number of levels specified in repeated capability selector."},
        {"Channel3-Channel1", "Invalid range specified in repeated capability selector."},
    };
    for (auto [selector, text] : texts) {
        SCOPED_TRACE(selector);
        CRepCapSelector parsed(selector);
        EXPECT_NE(parsed.Parse(vi, VI_TRUE), VI_SUCCESS);
        char recorded[256] = "";
        ViStatus code = 0;
        ASSERT_EQ(IviSession_GetError(vi, sizeof recorded, &code, recorded), VI_SUCCESS);
        EXPECT_STREQ(recorded, text);
        // The failure is reported once. The same object then answers success although its selector
        // is unchanged, so a caller has to act on the first status.
        EXPECT_EQ(parsed.Parse(vi, VI_TRUE), VI_SUCCESS);
    }
    // Indices beyond what was parsed, and no place for the count.
    CRepCapSelector parsed("A:B");
    std::string name;
    // No Parse call is needed first: GetIdentifier parses on demand. "A:B" is one path, so only
    // index 0 with levels 0 and 1 exists, and the two refused calls leave the object usable for
    // the third.
    EXPECT_EQ(parsed.GetIdentifier(vi, VI_TRUE, 1, 0, &name), kBad);
    EXPECT_EQ(parsed.GetIdentifier(vi, VI_TRUE, 0, 2, &name), kLevels);
    EXPECT_EQ(parsed.GetIdentifier(vi, VI_TRUE, 0, 1, &name), VI_SUCCESS);
    EXPECT_EQ(name, "B");
    EXPECT_EQ(parsed.GetIdentifierCount(vi, VI_TRUE, nullptr), static_cast<ViStatus>(0x80000000));
}

TEST(SelectorSessions, ASessionThatRefusesTheRecordAnswersInsteadOfTheSelector)
{
    ViSession gone = VI_NULL;
    ASSERT_EQ(IviSession_New(&gone), VI_SUCCESS);
    ASSERT_EQ(IviSession_Dispose(gone), VI_SUCCESS);
    // On a live session this selector gives kBad. Here the error can't be recorded, and the
    // session's own status is returned in its place.
    CRepCapSelector parsed("Channel#1");
    EXPECT_EQ(parsed.Parse(gone, VI_TRUE), IVI_SESSION_ERROR_INVALID_SESSION);
}
