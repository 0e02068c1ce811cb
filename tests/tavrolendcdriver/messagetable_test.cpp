/*
 * Walks the driver's message rows once, checking each row's text, result code and help context,
 * then compares the numbers it collected, in order, with 1 to 49 less the gap at 42 to 44.
 */
#include <gtest/gtest.h>

#include "tavrolendcdriver/resources/messagetable.h"

namespace {

TEST(MessageTable, NumbersOneToFortyNineWithoutTheUnusedOnes)
{
    std::vector<LONG> numbers;
    for (const TavrolenDCMessageRow& row : GetTavrolenDCMessageRows()) {
        SCOPED_TRACE(row.number);
        numbers.push_back(row.number);
        const std::string_view text = row.text;
        EXPECT_TRUE(text.starts_with("TavrolenDC: "));
        EXPECT_TRUE(text.ends_with(".\r\n"));
        // Compares addresses, so the lookup must hand out the row itself, not a copy.
        EXPECT_EQ(FindTavrolenDCMessage(row.number), &row);
        // Warnings 37 to 41 and success 1 are the only non-negative codes.
        EXPECT_EQ(SUCCEEDED(row.hr), row.number == 1 || (row.number >= 37 && row.number <= 41));
        EXPECT_EQ(row.helpContext, row.number == 49 ? 3u : 0u);
    }
    std::vector<LONG> expected;
    for (LONG n = 1; n <= 49; ++n) {
        // Leaves 46 numbers; a row added, dropped or moved breaks the comparison below.
        if (n < 42 || n > 44) expected.push_back(n);
    }
    EXPECT_EQ(numbers, expected);
    for (LONG missing : {0, 42, 43, 44, 50, -1}) EXPECT_EQ(FindTavrolenDCMessage(missing), nullptr);
    EXPECT_EQ(GetTavrolenDCMessageTable().entries.size(), expected.size());
    EXPECT_EQ(GetTavrolenDCMessageTable().languageId, LANG_ENGLISH_US);
}

}  // namespace
