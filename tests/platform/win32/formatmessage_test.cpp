/*
 * Checks how message patterns are expanded, how a message is looked up by number and language, and
 * that system errors give usable text. The first test calls the expansion directly; the second
 * reaches it through a message table.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/win32/formatmessage.h"

namespace {

struct ExpandCase {
    const char* pattern;
    std::vector<std::string_view> inserts;
    std::string expected;
};

TEST(FormatMessage, ExpandsInsertsFromABoundedList)
{
    // A missing insert becomes empty text, and inserted text is not expanded again. %12 is the
    // twelfth insert, not %1 followed by a 2, while %0 ends the message and an unknown escape
    // stays as written.
    const ExpandCase cases[] = {
        {"a %1 b %2 c %3", {"x", "y", "z"}, "a x b y c z"},
        {"%3-%1-%2", {"x", "y", "z"}, "z-x-y"},
        {"'%1' '%2' '%3'", {"only"}, "'only' '' ''"},
        {"'%1'", {}, "''"},
        {"%1", {"%2 %s %n %d %%"}, "%2 %s %n %d %%"},
        {"%12 and %9", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "L"}, "L and i"},
        {"100%% sure%n", {}, "100% sure\r\n"},
        {"tab%tcr%r", {}, "tab\tcr\r"},
        {"cut%0 here", {}, "cut"},
        {"%. %! % ", {}, ". !  "},
        {"%q stays", {}, "%q stays"},
        {"trailing %", {}, "trailing %"},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ExpandMessageInserts(c.pattern, c.inserts), c.expected);
    }
}

TEST(FormatMessage, FindsMessagesByNumberAndLanguage)
{
    // Entry 9 has a number but no text, which must give a different error from a number the table
    // lacks.
    const MESSAGE_TABLE_ENTRY entries[] = {{1, "One %1.\r\n"}, {7, "Seven.\r\n"}, {9, nullptr}};
    const MESSAGE_TABLE table{LANG_ENGLISH_US, entries};
    const std::array<std::string_view, 1> inserts{"x"};

    std::string text = "untouched";
    EXPECT_EQ(FormatMessageFromTable(table, 1, LANG_NEUTRAL_DEFAULT, inserts, text), ERROR_SUCCESS);
    EXPECT_EQ(text, "One x.\r\n");
    EXPECT_EQ(FormatMessageFromTable(table, 7, LANG_ENGLISH_US, inserts, text), ERROR_SUCCESS);
    EXPECT_EQ(text, "Seven.\r\n");

    text = "untouched";
    EXPECT_EQ(FormatMessageFromTable(table, 2, 0, inserts, text), ERROR_MR_MID_NOT_FOUND);
    // Message 1 exists, but a specific language other than the table's is refused; neutral
    // requests accept the table.
    EXPECT_EQ(FormatMessageFromTable(table, 1, 0x0407, inserts, text), ERROR_RESOURCE_LANG_NOT_FOUND);
    EXPECT_EQ(FormatMessageFromTable(table, 9, 0, inserts, text), ERROR_RESOURCE_DATA_NOT_FOUND);
    // Three failed lookups in a row must leave the caller's text alone.
    EXPECT_EQ(text, "untouched");
}

TEST(FormatMessage, SystemTextForLookupErrors)
{
    for (DWORD error : {ERROR_MR_MID_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND, DWORD{999999}}) {
        SCOPED_TRACE(error);
        const std::string text = FormatSystemMessage(error);
        EXPECT_FALSE(text.empty());
        // Callers can put the text inside a line of their own, as it has no final line break.
        EXPECT_NE(text.back(), '\n');
    }
}

}  // namespace
