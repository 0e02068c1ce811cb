// Enumeration command sets chosen per model and family, over the test program's model table (testmodels.cpp).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dfw/core/dfwenumcommand.h"
#include "tests/dfw/core/assertrecorder.h"

namespace {

// Synthetic command sets over the test model table: each set writes value 1 as its own word,
// so the word tells which set a model was given.
struct Set {
    // The name of one model, the name of a family, or empty for every model.
    const char* model;
    const char* word;
};
struct Lookup {
    const char* model;
    std::optional<std::string> word;  // nullopt: no set serves the model
};
struct Case {
    const char* name;
    std::vector<Set> sets;
    std::vector<Lookup> lookups;
};

// Turns a failed lookup into nullopt, so that "no set serves this model" cannot be confused with
// an empty word.
std::optional<std::string> WordFor(const CEnumCommandConverter<LONG>& converter, const char* model)
{
    std::string word;
    if (!converter.GetCommand(model, 1, word)) return std::nullopt;
    return word;
}

TEST(ModelBasedMap, PerModelBeatsFamilyInEitherOrderAndTheFirstFamilyWins)
{
    // A model's own set comes first, then the set of its family, then the set for every model.
    // Repeats differ by kind: of two sets for one family the first stays, while of two sets for
    // one model, or for every model, the later replaces the earlier. With TVN1 as "F" and TVN40-15
    // as "M", TVN40-15 gets "M" in either order and its relative TVN5-75 gets "F".
    const Case cases[] = {
        {"family then model",
         {{"TVN1", "F"}, {"TVN40-15", "M"}},
         {{"TVN40-15", "M"}, {"TVN5-75", "F"}, {"TVN300-2", "F"}, {"TVN40-75", std::nullopt}, {"", std::nullopt}}},
        {"model then family",
         {{"TVN40-15", "M"}, {"TVN1", "F"}},
         {{"TVN40-15", "M"}, {"TVN5-75", "F"}, {"TVN40-75", std::nullopt}}},
        {"first family wins", {{"TVN1", "F1"}, {"TVN1", "F2"}}, {{"TVN5-75", "F1"}, {"TVN40-15", "F1"}}},
        {"a later set for one model replaces the earlier",
         {{"PKR300-4", "A"}, {"PKR300-4", "B"}},
         {{"PKR300-4", "B"}, {"PKR150-8", std::nullopt}}},
        {"a later set for every model replaces the earlier", {{"", "A"}, {"", "B"}}, {{"", "B"}, {"BKW", "B"}}},
        {"every model as fallback, exact names only",
         {{"", "ALL"}, {"RW", "RW"}, {"BKF", "BKF"}},
         {{"RWP", "RW"},
          {"RWQ200X75C-3CAB", "RW"},
          {"RWP200-10", "ALL"},  // a full RW model outside the table is in no family
          {"rwp", "ALL"},
          {"BKF", "BKF"},
          {"BKV", "ALL"},
          {"RW", "ALL"},  // a family name is not a model: the family was spread over its members
          {"", "ALL"}}},
        {"a name that is a model and a family counts as the model",
         {{"BKV", "B"}},
         {{"BKV", "B"}, {"BKF", std::nullopt}, {"BKW", std::nullopt}}},
        {"families of their own", {{"PKR2", "P2"}, {"PKR3", "P3"}}, {{"PKR8-140", "P2"}, {"PKR8-350", "P3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<CEnumCommand<LONG>>> sets;
        std::vector<std::vector<CEnumCommandEntry<LONG>>> rows;
        // Reserving up front keeps the row lists in place while later ones are added, so the lists
        // already passed to a set do not move. They are also declared before the converter and so
        // outlive it.
        rows.reserve(c.sets.size());
        for (const Set& set : c.sets) {
            rows.push_back({{1, {set.word}}});
            sets.push_back(std::make_unique<CEnumCommand<LONG>>(set.model, rows.back()));
        }
        AssertRecorder asserts;
        const CEnumCommandConverter<LONG> converter(std::move(sets));
        // Checked before the lookups, so it covers construction only: every set in these cases
        // names a known model or family, or none. The lookups may use names outside the model
        // table.
        EXPECT_TRUE(asserts.Conditions().empty());
        for (const Lookup& lookup : c.lookups) EXPECT_EQ(WordFor(converter, lookup.model), lookup.word) << lookup.model;
    }
}

TEST(ModelBasedMap, ASetForAnUnknownModelIsIgnored)
{
    const CEnumCommandEntry<LONG> rows[] = {{1, {"LONGWORD"}}};
    const CEnumCommandEntry<LONG> fallbackRows[] = {{1, {"F"}}};
    std::vector<std::unique_ptr<CEnumCommand<LONG>>> sets;
    sets.push_back(std::make_unique<CEnumCommand<LONG>>("XYZ9-9", rows));
    sets.push_back(std::make_unique<CEnumCommand<LONG>>("", fallbackRows));
    AssertRecorder asserts;
    const CEnumCommandConverter<LONG> converter(std::move(sets));
    // The assertion does not stop the construction: the set for every model is still taken in and
    // serves the lookups below.
    EXPECT_EQ(asserts.Conditions(), std::vector<std::string>{"Unrecognized model."});
    EXPECT_EQ(WordFor(converter, "XYZ9-9"), "F");
    // The same set object is returned, so the unknown name really ends at the fallback and has no
    // entry of its own.
    EXPECT_EQ(converter.FindEnumCommand("XYZ9-9"), converter.FindEnumCommand(""));
}

TEST(ModelBasedMap, WithoutASetForEveryModelAnOtherModelHasNoWords)
{
    const CEnumCommandEntry<LONG> rows[] = {{1, {"ONE", "UNO"}}, {2, {"TWO"}}};
    const CEnumCommandSetRows<LONG> sets[] = {{"TVN2", rows}};
    const CEnumCommandConverter<LONG> converter{std::span<const CEnumCommandSetRows<LONG>>(sets)};
    // "ONE", "UNO" and "TWO" all have three letters.
    EXPECT_EQ(converter.GetMaxCommandLength(), 3);
    LONG value = 0;
    // TVN600-5 is served through its family TVN2. The word is found despite the blanks around it,
    // and a second word such as UNO reads back to the same value as the first.
    EXPECT_TRUE(converter.GetValue("TVN600-5", " UNO ", value));
    EXPECT_EQ(value, 1);
    // A marker value: a failed lookup must leave the caller's variable as it was. The word "kept"
    // below does the same for the other direction.
    value = 7;
    EXPECT_FALSE(converter.GetValue("TVN40-15", "ONE", value));
    EXPECT_EQ(value, 7);
    std::string word = "kept";
    EXPECT_FALSE(converter.GetCommand("", 1, word));
    EXPECT_EQ(word, "kept");
}

TEST(EnumCommand, LaterRowsWinOnAWordAndTheFirstWordIsWritten)
{
    // The word "1" stands in two rows. Reading takes the later one, so "1" gives VARIANT_TRUE (-1)
    // rather than 1, while "ON" still gives 1.
    const CEnumCommandEntry<VARIANT_BOOL> rows[] = {{1, {"1", "ON"}}, {VARIANT_TRUE, {"1"}}, {VARIANT_FALSE, {"0", "OFF"}}};
    const CEnumCommand<VARIANT_BOOL> set("", rows);
    VARIANT_BOOL value = 0;
    EXPECT_TRUE(set.GetValue("1", value));
    EXPECT_EQ(value, VARIANT_TRUE);
    EXPECT_TRUE(set.GetValue("ON", value));  // only the row of 1 has it
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(set.GetValue("OFF", value));
    EXPECT_EQ(value, VARIANT_FALSE);
    std::string word;
    EXPECT_TRUE(set.GetCommand(VARIANT_FALSE, word));
    // Writing uses the first word of the row, so VARIANT_FALSE becomes "0" although "OFF" reads
    // back to the same value.
    EXPECT_EQ(word, "0");
    EXPECT_EQ(set.GetMaxCommandLength(), 3);
    EXPECT_EQ(rows[0].GetWordCount(), 2u);
    // An index past the last word gives an empty string rather than a failure.
    EXPECT_EQ(rows[0].GetWord(5), "");
}

TEST(EnumCommand, ABooleanIsKeyedByTheLow16BitsOfTheValue)
{
    const CEnumCommandEntry<VARIANT_BOOL> rows[] = {{VARIANT_TRUE, {"1"}}, {VARIANT_FALSE, {"0"}}};
    const CEnumCommandSetRows<VARIANT_BOOL> sets[] = {{"", rows}};
    const CEnumCommandConverter<VARIANT_BOOL> converter{std::span<const CEnumCommandSetRows<VARIANT_BOOL>>(sets)};
    std::string word;
    // The low 16 bits of 0xFFFF are all set, which is -1 as a signed 16-bit number and so
    // VARIANT_TRUE. 0x10000 has only bit 16 set; its low 16 bits are zero, so it counts as
    // VARIANT_FALSE although the whole value is not zero.
    EXPECT_TRUE(converter.GetCommand("", 0xFFFF, word));
    EXPECT_EQ(word, "1");
    EXPECT_TRUE(converter.GetCommand("", 0x10000, word));
    EXPECT_EQ(word, "0");
    LONG value = 0;
    EXPECT_TRUE(converter.GetValue("", "1", value));
    EXPECT_EQ(value, -1) << "widened with its sign";
}

}  // namespace
