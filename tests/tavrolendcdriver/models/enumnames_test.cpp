/*
 * Checks the converters between enum values and member names against literal tables, one table for
 * each enum. The first test takes every pair in both directions, then offers the converter
 * near-miss names and values just outside the table and expects a refusal. The second test
 * compares some enumerators with plain numbers and does not go through the converters. A member
 * added to an enum needs a pair here: if its value is one above the old highest, the out-of-range
 * check fails until the table has it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tavrolendcdriver/models/enums.h"

namespace {

// Ties a converter to the pairs expected of it. The converter is held by reference, so it must
// outlive the table.
struct NameTable {
    const IEnumNameConverter& converter;
    std::vector<std::pair<LONG, std::string>> pairs;  // every member, as the type library numbers it
};

TEST(EnumNames, EveryMemberByValueAndByExactName)
{
    const NameTable tables[] = {
        {GetEnumNameConverter<TavrolenDCPolarityEnum>(),
         {{1, "TavrolenDCPolarityInverted"}, {2, "TavrolenDCPolarityNormal"}}},
        {GetEnumNameConverter<TavrolenDCFoldbackModeEnum>(),
         {{0, "TavrolenDCFoldbackModeOff"},
          {1, "TavrolenDCFoldbackModeConstantVoltage"},
          {2, "TavrolenDCFoldbackModeConstantCurrent"}}},
        {GetEnumNameConverter<TavrolenDCTriggerTypeEnum>(),
         {{1, "TavrolenDCTriggerTypeVoltage"},
          {2, "TavrolenDCTriggerTypeCurrent"},
          {3, "TavrolenDCTriggerTypeVoltageAndCurrent"},
          {0, "TavrolenDCTriggerTypeRamp"}}},
        {GetEnumNameConverter<TavrolenDCReferenceChannelEnum>(),
         {{1, "TavrolenDCReferenceChannel1"}, {2, "TavrolenDCReferenceChannel2"}, {3, "TavrolenDCReferenceChannel3"}}},
        {GetEnumNameConverter<TavrolenDCProgramModeEnum>(),
         {{1, "TavrolenDCProgramModeEXT"}, {2, "TavrolenDCProgramModeADD"}, {0, "TavrolenDCProgramModeINT"}}},
        {GetEnumNameConverter<IviDCPwrCurrentLimitBehaviorEnum>(),
         {{0, "IviDCPwrCurrentLimitRegulate"}, {1, "IviDCPwrCurrentLimitTrip"}}},
        {GetEnumNameConverter<IviDCPwrMeasurementTypeEnum>(),
         {{0, "IviDCPwrMeasurementCurrent"}, {1, "IviDCPwrMeasurementVoltage"}}},
        {GetEnumNameConverter<IviDCPwrOutputStateEnum>(),
         {{0, "IviDCPwrOutputConstantVoltage"},
          {1, "IviDCPwrOutputConstantCurrent"},
          {2, "IviDCPwrOutputOverVoltage"},
          {3, "IviDCPwrOutputOverCurrent"},
          {4, "IviDCPwrOutputUnregulated"}}},
        {GetEnumNameConverter<IviDCPwrRangeTypeEnum>(), {{0, "IviDCPwrRangeCurrent"}, {1, "IviDCPwrRangeVoltage"}}},
        {GetEnumNameConverter<IviDCPwrTriggerSourceEnum>(),
         {{0, "IviDCPwrTriggerSourceImmediate"}, {1, "IviDCPwrTriggerSourceExternal"},
          {2, "IviDCPwrTriggerSourceSwTrigFunc"}, {3, "IviDCPwrTriggerSourceTTL0"},
          {4, "IviDCPwrTriggerSourceTTL1"},      {5, "IviDCPwrTriggerSourceTTL2"},
          {6, "IviDCPwrTriggerSourceTTL3"},      {7, "IviDCPwrTriggerSourceTTL4"},
          {8, "IviDCPwrTriggerSourceTTL5"},      {9, "IviDCPwrTriggerSourceTTL6"},
          {10, "IviDCPwrTriggerSourceTTL7"},     {11, "IviDCPwrTriggerSourceECL0"},
          {12, "IviDCPwrTriggerSourceECL1"},     {13, "IviDCPwrTriggerSourcePXIStar"},
          {14, "IviDCPwrTriggerSourceRTSI0"},    {15, "IviDCPwrTriggerSourceRTSI1"},
          {16, "IviDCPwrTriggerSourceRTSI2"},    {17, "IviDCPwrTriggerSourceRTSI3"},
          {18, "IviDCPwrTriggerSourceRTSI4"},    {19, "IviDCPwrTriggerSourceRTSI5"},
          {20, "IviDCPwrTriggerSourceRTSI6"}}},
    };
    // Index 9 is the trigger source table, the tenth in the list, with values 0 to 20. A table
    // inserted before it shifts the index and breaks this check.
    EXPECT_EQ(tables[9].pairs.size(), 21u);
    for (const NameTable& table : tables) {
        // Both bounds start at 0 and no member is negative, so the low probe is -1 for each table.
        // Polarity, with members 1 and 2, is probed at -1 and 3.
        LONG lowest = 0, highest = 0;
        for (const auto& [value, name] : table.pairs) {
            SCOPED_TRACE(name);
            std::string gotName;
            EXPECT_TRUE(table.converter.GetName(value, gotName));
            EXPECT_EQ(gotName, name);
            // No table holds -99, so a lookup that reports success without writing its output is
            // caught.
            LONG gotValue = -99;
            EXPECT_TRUE(table.converter.GetValue(name, gotValue));
            EXPECT_EQ(gotValue, value);

            // Exact: no case folding, no trimming; a failed lookup leaves the output alone.
            std::string lower = name;
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The last variant drops one character: "TavrolenDCReferenceChannel1" becomes
            // "TavrolenDCReferenceChannel". This holds only while no member's name is another's
            // without its final character.
            for (const std::string& near : {lower, name + " ", " " + name, name.substr(0, name.size() - 1)}) {
                gotValue = -99;
                EXPECT_FALSE(table.converter.GetValue(near, gotValue)) << '"' << near << '"';
                EXPECT_EQ(gotValue, -99);
            }
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        // Values outside the members, the list end's -1 among them, have no name.
        for (LONG outside : {lowest - 1, highest + 1}) {
            std::string gotName = "kept";
            EXPECT_FALSE(table.converter.GetName(outside, gotName)) << outside;
            EXPECT_EQ(gotName, "kept");
        }
    }
}

TEST(EnumNames, EnumerationValuesAsDeclared)
{
    EXPECT_EQ(TavrolenDCPolarityNormal, 2);
    EXPECT_EQ(TavrolenDCTriggerTypeRamp, 0);
    EXPECT_EQ(TavrolenDCProgramModeINT, 0);
    EXPECT_EQ(IviDCPwrTriggerSourceRTSI6, 20);
    EXPECT_EQ(IviDCPwrOutputUnregulated, 4);
    // Checked while compiling, so an enum of another size stops the build instead of failing at
    // run time.
    static_assert(sizeof(TavrolenDCFoldbackModeEnum) == 4 && sizeof(IviDCPwrTriggerSourceEnum) == 4);
}

}  // namespace
