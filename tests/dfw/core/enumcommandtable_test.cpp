/*
 * Checks the table that hands out one enumeration converter per method name. Names are matched
 * without regard to case, repeated requests return the same object, and each of the two methods
 * has its own converter even though both use the same command sets.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dfw/core/dfwenumcommand.h"
#include "tests/dfw/core/assertrecorder.h"

namespace {

constexpr CEnumCommandEntry<LONG> kRows[] = {{7, {"SEVEN", "7"}}};
constexpr CEnumCommandSetRows<LONG> kSets[] = {{"", kRows}};
constexpr CEnumMethodCommands<LONG> kMethods[] = {{"IA.First", kSets}, {"IB.Second", kSets}};

TEST(EnumCommandConverterTable, ThreadsArrivingTogetherShareOneBuiltConverter)
{
    CEnumCommandConverterTable<LONG> table(kMethods);
    std::vector<const IEnumCommandConverter*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is never resized, so no lock is
    // needed; joining all threads makes the results readable here.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = table.Get(i % 2 ? "ib.second" : "IB.SECOND"); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const IEnumCommandConverter* converter : seen) EXPECT_EQ(converter, seen[0]);
    EXPECT_NE(table.Get("IA.First"), seen[0]);
    LONG value = 0;
    EXPECT_TRUE(seen[0]->GetValue("", "7", value));
    EXPECT_EQ(value, 7);
    // The length of "SEVEN", the longer of the two words.
    EXPECT_EQ(seen[0]->GetMaxCommandLength(), 5);
}

TEST(EnumCommandConverterTable, AnEmptyTableKnowsNoMethodNotEvenTheEmptyOne)
{
    AssertRecorder asserts;
    CEnumCommandConverterTable<LONG> table({});
    EXPECT_EQ(table.Get(""), nullptr);
    EXPECT_EQ(asserts.Conditions(),
              std::vector<std::string>{"Unexpected method identifier passed to GetEnumCommandConverter."});
}

}  // namespace
