/*
 * Checks the table of supported instrument models through its lookups and its comma-separated
 * listing. The tests pin the number of models in each family, the exact matching of names, and the
 * agreement between the listing and the table entries in content and order. Adding or removing a
 * model therefore means changing the family size and both totals together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "dfw/core/dfwinstrmodel.h"
#include "tavrolendcdriver/models/supportedmodels.h"

namespace {

// An empty text gives no names, and a comma at the end adds none: "a," gives just "a". Spaces are
// kept as part of a name.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> names;
    std::stringstream in(text);
    for (std::string name; std::getline(in, name, ',');) names.push_back(name);
    return names;
}

TEST(SupportedModels, FamiliesAndTheirSizes)
{
    // The sizes add up to the total below: 12 + 11 + 8 + 9 + 10 + 6 + 3 = 59.
    const std::pair<const char*, size_t> families[] = {{"PKR1", 12}, {"PKR2", 11}, {"PKR3", 8}, {"TVN1", 9},
                                                       {"TVN2", 10}, {"RW", 6},    {"BKV", 3}};
    EXPECT_EQ(GetSupportedModelFamilies().size(), 7u);
    EXPECT_EQ(GetSupportedModels().size(), 59u);
    for (const auto& [family, size] : families) {
        SCOPED_TRACE(family);
        const CInstrModelTable::MemberMap* members = nullptr;
        // Must be an ASSERT, because the lines after it dereference the pointer that the lookup
        // fills in.
        ASSERT_TRUE(LookupModelFamily(family, members));
        EXPECT_EQ(members->size(), size);
        for (const auto& [model, owner] : *members) EXPECT_EQ(owner, family);
    }
}

TEST(SupportedModels, LookupsAreExact)
{
    struct Case {
        const char* name;
        bool model;
        const char* family;  // of the model, when it is one
        bool isFamily;
    };
    // A name can be a model, a family, both or neither: "BKV" is both, "TVN1" only a family, "RWP"
    // only a model.
    const Case cases[] = {
        {"TVN40-15", true, "TVN1", false},   {"tvn40-15", false, "", false},  {" TVN40-15", false, "", false},
        {"TVN40-15 ", false, "", false},     {"TVN1", false, "", true},       {"BKV", true, "BKV", true},
        {"BKF", true, "BKV", false},         {"BKW", true, "BKV", false},     {"RWP", true, "RW", false},
        {"RWP100-150", true, "RW", false},   {"RWP200-10", false, "", false}, {"PKR300-4", true, "PKR2", false},
        {"PKR300-3.5", true, "PKR1", false}, {"RW", false, "", true},         {"", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string family = "unchanged";
        EXPECT_EQ(LookupModel(c.name, family), c.model);
        EXPECT_EQ(IsKnownModel(c.name), c.model);
        // A failed lookup must leave the caller's string alone, so the family column is compared
        // only for models.
        EXPECT_EQ(family, c.model ? c.family : "unchanged");
        const CInstrModelTable::MemberMap* members = nullptr;
        EXPECT_EQ(LookupModelFamily(c.name, members), c.isFamily);
        EXPECT_EQ(members != nullptr, c.isFamily);
    }
}

TEST(SupportedModels, StringListsTheTableInOrder)
{
    const std::vector<std::string> names = Split(GetTavrolenDCSupportedModelsString());
    const auto entries = GetTavrolenDCModelEntries();
    ASSERT_EQ(names.size(), 59u);
    // The loop indexes both lists with one counter, so their sizes must agree before it starts.
    ASSERT_EQ(entries.size(), 59u);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], entries[i].model);
        EXPECT_TRUE(IsKnownModel(names[i])) << names[i];
    }
    EXPECT_EQ(names.front(), "PKR10-100");
    EXPECT_EQ(names.back(), "BKW");
    EXPECT_EQ(GetTavrolenDCSupportedModelsString().find(' '), std::string::npos);
    // Family names occur only where they are models too.
    for (const char* family : {"PKR1", "PKR2", "PKR3", "TVN1", "TVN2", "RW"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), family), 0) << family;
    }
}

}  // namespace
