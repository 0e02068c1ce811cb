/*
 * Checks the identifier table as a whole: each row's text must parse, convert back to the same
 * text and be found again by its name, and names and texts are gathered in sets, so a repeat
 * leaves a set smaller than the table.
 */
#include <gtest/gtest.h>

#include <set>

#include "tavrolendcdriver/tavrolendcids.h"

namespace {

TEST(TavrolenDCIds, OneDistinctWellFormedIdPerName)
{
    std::set<std::string> names;
    std::set<std::string> ids;
    size_t interfaces = 0;
    for (const TavrolenDCIdRow& row : GetTavrolenDCIds()) {
        SCOPED_TRACE(std::string(row.name));
        const auto guid = ParseGuid(row.text);
        // An assertion, not an expectation, because the lines below dereference the parsed value.
        ASSERT_TRUE(guid.has_value());
        EXPECT_NE(*guid, GUID_NULL);
        EXPECT_EQ(GetTavrolenDCId(row.name), *guid);
        EXPECT_EQ(GuidToString(*guid), row.text);
        names.emplace(row.name);
        ids.emplace(row.text);
        if (row.kind == TavrolenDCIdKind::Interface) {
            ++interfaces;
            EXPECT_TRUE(row.name.starts_with("ITavrolenDC"));
        }
    }
    // Adding or removing an Interface row means changing this number.
    EXPECT_EQ(interfaces, 26u);
    EXPECT_EQ(names.size(), GetTavrolenDCIds().size());
    EXPECT_EQ(ids.size(), GetTavrolenDCIds().size());
    EXPECT_EQ(GetTavrolenDCId("ITavrolenDCNoSuch"), GUID_NULL);
    EXPECT_EQ(GuidToString(CLSID_TavrolenDC), tavrolendc_id::TavrolenDC);
    EXPECT_EQ(GuidToString(CLSID_TavrolenDCOutputChannel), tavrolendc_id::TavrolenDCOutputChannel);
    EXPECT_NE(LIBID_TavrolenDCLib, APPID_TavrolenDCLibApp);
}

}  // namespace
