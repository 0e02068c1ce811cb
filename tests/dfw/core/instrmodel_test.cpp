/*
 * Checks the two maps built from one list of model rows: model to family, and family to its set of
 * models.
 */
#include <gtest/gtest.h>

#include "dfw/core/dfwinstrmodel.h"

namespace {

TEST(InstrModelTable, BuildsModelAndFamilyMaps)
{
    // "B" is both a model and the family holding it, so the two maps must keep these roles apart.
    const CInstrModelEntry rows[] = {
        {"A1", "A"}, {"A2", "A"}, {"B", "B"}, {"B2", "B"}, {"Loose", ""},
    };
    const CInstrModelTable table(rows);
    const auto& models = table.GetModelMap();
    const auto& families = table.GetFamilyMap();
    EXPECT_EQ(models.size(), 5u);
    EXPECT_EQ(models.at("Loose"), "");
    EXPECT_EQ(models.at("B"), "B");
    ASSERT_EQ(families.size(), 2u);  // a model without a family makes no family entry
    EXPECT_EQ(families.at("A").size(), 2u);
    EXPECT_TRUE(families.at("B").contains("B"));
    // Model names are matched with their case.
    EXPECT_FALSE(models.contains("a1"));
}

TEST(InstrModelTable, ARepeatedModelTakesTheLaterFamilyAndStaysInTheEarlier)
{
    const CInstrModelEntry rows[] = {{"M", "F1"}, {"M", "F2"}};
    const CInstrModelTable table(rows);
    // The model map holds one family per model, so the later row overwrites; the family sets only
    // grow.
    EXPECT_EQ(table.GetModelMap().at("M"), "F2");
    EXPECT_TRUE(table.GetFamilyMap().at("F1").contains("M"));
    EXPECT_TRUE(table.GetFamilyMap().at("F2").contains("M"));
}

}  // namespace
