// The attribute engine's refusals, in their order of precedence, and the checks that the call
// frame makes before it reaches the driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tavrolendcdriver/ivic/attributecallbacks.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

class AttributeEngine : public ivictesting::SimulatingSessionTest {};

// Where a label says "before", the call breaks two rules at once, so the status it gets shows
// which check runs first. The order pinned down is unknown ID, then wrong type, then missing
// direction.
TEST_F(AttributeEngine, RefusesUnknownIdsWrongTypesAndMissingDirectionsInThatOrder)
{
    ViInt32 i = 0;
    ViReal64 d = 0;
    ViBoolean b = 0;
    ViSession s = 0;
    char text[64] = "";
    struct Case {
        const char* what;
        ViStatus status;
        const char* message;
    };
    // All eight calls run while this array is being initialised, from top to bottom. By the time
    // the loop compares anything, the session's error is the one left by the last entry, so the
    // write-only case has to stay last for the check after the loop.
    const Case cases[] = {
        {"unknown ID", TavrolenDC_GetAttributeViInt32(vi, "", 1150004, &i), "Attribute ID not recognized."},
        {"unknown ID before the type", TavrolenDC_SetAttributeViSession(vi, "", 1, 0), "Attribute ID not recognized."},
        {"wrong type", TavrolenDC_GetAttributeViReal64(vi, "", TAVROLENDC_ATTR_CHANNEL_COUNT, &d),
         "Wrong attribute accessor invoked for attribute type."},
        {"wrong type before read-only", TavrolenDC_SetAttributeViReal64(vi, "", TAVROLENDC_ATTR_CHANNEL_COUNT, 1),
         "Wrong attribute accessor invoked for attribute type."},
        {"wrong type before write-only",
         TavrolenDC_GetAttributeViInt32(vi, "Channel1", TAVROLENDC_ATTR_CAL_MODEL_INITIAL_OUTPUT_STATE, &i),
         "Wrong attribute accessor invoked for attribute type."},
        {"no ViSession attribute", TavrolenDC_GetAttributeViSession(vi, "", TAVROLENDC_ATTR_SIMULATE, &s),
         "Wrong attribute accessor invoked for attribute type."},
        {"read-only", TavrolenDC_SetAttributeViString(vi, "Channel1", TAVROLENDC_ATTR_PROGRAM_CATALOG, "x"),
         "Attribute is read-only."},
        {"write-only", TavrolenDC_GetAttributeViBoolean(vi, "Channel1", TAVROLENDC_ATTR_CAL_MODEL_INITIAL_OUTPUT_STATE, &b),
         "Attribute is write-only."},
    };
    // Paired with the cases by index, so a case added or moved above needs its status at the same
    // position here. The literals do not fit a signed 32-bit status, hence the casts, which make
    // them negative.
    const ViStatus statuses[] = {static_cast<ViStatus>(0xBFFA000C), static_cast<ViStatus>(0xBFFA000C),
                                 static_cast<ViStatus>(0xBFFA0015), static_cast<ViStatus>(0xBFFA0015),
                                 static_cast<ViStatus>(0xBFFA0015), static_cast<ViStatus>(0xBFFA0015),
                                 static_cast<ViStatus>(0xBFFA000D), static_cast<ViStatus>(0xBFFA000E)};
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(cases[k].status, statuses[k]);
    }
    // The last refusal's text is the session's error.
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA000E Attribute is write-only.");
    // A text getter can also return a positive size, so this shows that an unknown ID comes back
    // as an error status even when the buffer is good.
    EXPECT_EQ(TavrolenDC_GetAttributeViString(vi, "", 1, sizeof text, text), static_cast<ViStatus>(0xBFFA000C));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA000C Attribute ID not recognized.");
    // A change to the number of attributes has to be matched here.
    EXPECT_EQ(GetAttributeMap().GetAttributeCount(), 147u);
    EXPECT_TRUE(GetAttributeMap().IsFilled());
}

TEST_F(AttributeEngine, NullValuePointersAreRefusedByName)
{
    // Session, selector, ID and type are all good, which leaves the null pointer as the only thing
    // to refuse.
    EXPECT_EQ(TavrolenDC_GetAttributeViReal64(vi, "Channel1", TAVROLENDC_ATTR_SOURCE_VOLTAGE_AMPLITUDE, nullptr),
              static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter AttributeValue is VI_NULL.");
    EXPECT_EQ(TavrolenDC_GetAttributeViBoolean(vi, "", TAVROLENDC_ATTR_CACHE, nullptr), static_cast<ViStatus>(0xBFFA0058));
    // The channel does not exist either, yet the null pointer is what gets reported: pointers are
    // checked before the selector is looked at.
    EXPECT_EQ(TavrolenDC_MeasureVoltage(vi, "no such channel", nullptr), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter RetVal is VI_NULL.");
    ViUInt8 r1 = 0, r2 = 0, r4 = 0;
    // Only the third of four outputs is null, and the message has to name that one rather than the
    // first or the last.
    EXPECT_EQ(TavrolenDC_QueryFault(vi, &r1, &r2, nullptr, &r4), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter Register3 is VI_NULL.");
    ViInt16 result = 0;
    // Both outputs are null here; the message names the first of them, so parameters are checked
    // from left to right.
    EXPECT_EQ(TavrolenDC_self_test(vi, nullptr, nullptr), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter TestResult is VI_NULL.");
    (void)result;
}

TEST_F(AttributeEngine, NarrowPropertiesRefuseValuesTheyCannotHold)
{
    struct Case {
        ViAttr id;
        const char* selector;
        ViInt32 value;
        const char* text;
    };
    // The port takes the range of a signed 16-bit number and the protection registers that of an
    // unsigned byte. Three values lie one step outside: -32769, 256 and -1. Simply cutting the
    // values down would hide the mistake: 256 would become 0 in a byte, and 70000 would become
    // 4464 in 16 bits (70000 - 65536).
    const Case cases[] = {
        {TAVROLENDC_ATTR_SYSTEM_NET_PORT, "", 70000,
         "Invalid value (70000) for parameter AttributeValue: the value takes -32768 to 32767."},
        {TAVROLENDC_ATTR_SYSTEM_NET_PORT, "", -32769,
         "Invalid value (-32769) for parameter AttributeValue: the value takes -32768 to 32767."},
        {TAVROLENDC_ATTR_STATUS_PROTECTION_ENABLE, "Channel1", 256,
         "Invalid value (256) for parameter AttributeValue: the value takes 0 to 255."},
        {TAVROLENDC_ATTR_STATUS_PROTECTION_SELECT, "Channel1", -1,
         "Invalid value (-1) for parameter AttributeValue: the value takes 0 to 255."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TavrolenDC_SetAttributeViInt32(vi, c.selector, c.id, c.value), static_cast<ViStatus>(0xBFFA0010));
        EXPECT_EQ(ivictesting::LastError(vi), std::string("0xBFFA0010 ") + c.text);
    }
    // Values that fit reach the property (which answers in simulation).
    EXPECT_EQ(TavrolenDC_SetAttributeViInt32(vi, "", TAVROLENDC_ATTR_SYSTEM_NET_PORT, 5025), VI_SUCCESS);
    // 255 is the largest value the register takes, the neighbour of the 256 refused above.
    EXPECT_EQ(TavrolenDC_SetAttributeViInt32(vi, "Channel1", TAVROLENDC_ATTR_STATUS_PROTECTION_ENABLE, 255), VI_SUCCESS);
}

TEST_F(AttributeEngine, DirectIoRefusesBadCountsBeforeTouchingTheInstrument)
{
    ViByte buffer[4] = {};
    // No successful transfer could leave a count of -5, so finding it at the end proves that none
    // of the refused calls wrote to its count output.
    ViInt32 read = -5;
    ViInt64 written = -5;
    EXPECT_EQ(TavrolenDC_viRead(vi, 4, buffer, nullptr), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter ReturnCount is VI_NULL.");
    // Buffer and count pointer are both good, so the negative size alone causes the refusal.
    EXPECT_EQ(TavrolenDC_viRead(vi, -1, buffer, &read), static_cast<ViStatus>(0xBFFA0010));
    EXPECT_EQ(TavrolenDC_viRead(vi, 4, nullptr, &read), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter Buffer is VI_NULL.");
    EXPECT_EQ(TavrolenDC_viWrite(vi, buffer, -1, &written), static_cast<ViStatus>(0xBFFA0010));
    EXPECT_EQ(ivictesting::LastError(vi),
              "0xBFFA0010 Invalid value (-1) for parameter Count: a count cannot be negative.");
    // The count of 3 is valid, so the refusal is for the missing buffer.
    EXPECT_EQ(TavrolenDC_viWrite(vi, nullptr, 3, &written), static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter Buffer is VI_NULL.");
    EXPECT_EQ(read, -5);
    EXPECT_EQ(written, -5);
}

// VI_NULL stands in place of a session throughout. Attributes whose value is fixed by the driver
// answer all the same, while one that depends on an instrument does not.
TEST_F(AttributeEngine, ConstantAndIdentityAttributesNeedNoSession)
{
    char text[64] = "";
    // The selector may be null as well, since this attribute belongs to no channel.
    EXPECT_EQ(TavrolenDC_GetAttributeViString(VI_NULL, nullptr, TAVROLENDC_ATTR_SPECIFIC_DRIVER_PREFIX, sizeof text,
                                              text),
              VI_SUCCESS);
    EXPECT_STREQ(text, "TavrolenDC");
    // Size 0 with no buffer asks how much room is needed: 10 characters for "TavrolenDC" plus the
    // terminating NUL give 11. A positive result is thus a size, not an error.
    EXPECT_EQ(TavrolenDC_GetAttributeViString(VI_NULL, "", TAVROLENDC_ATTR_SPECIFIC_DRIVER_PREFIX, 0, nullptr), 11);
    ViInt32 major = 0;
    EXPECT_EQ(TavrolenDC_GetAttributeViInt32(VI_NULL, "", TAVROLENDC_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION,
                                             &major),
              VI_SUCCESS);
    EXPECT_GT(major, 0);
    // The model is known only through an open session. The check is for a negative status, because
    // a positive one would mean a buffer that is too small.
    EXPECT_LT(TavrolenDC_GetAttributeViString(VI_NULL, "", TAVROLENDC_ATTR_INSTRUMENT_MODEL, sizeof text, text), 0);
}

TEST_F(AttributeEngine, BooleansCrossAsTruthValues)
{
    // 2 is neither VI_TRUE nor VI_FALSE, but anything other than zero counts as true and reads
    // back as VI_TRUE. The selector names no channel and the call still succeeds, as this
    // attribute belongs to the whole driver.
    ASSERT_EQ(TavrolenDC_SetAttributeViBoolean(vi, "ignored", TAVROLENDC_ATTR_CACHE, 2), VI_SUCCESS);
    // Starts as neither truth value, so the check fails if the getter leaves it alone.
    ViBoolean cache = 7;
    ASSERT_EQ(TavrolenDC_GetAttributeViBoolean(vi, nullptr, TAVROLENDC_ATTR_CACHE, &cache), VI_SUCCESS);
    EXPECT_EQ(cache, VI_TRUE);
    ASSERT_EQ(TavrolenDC_SetAttributeViBoolean(vi, "", TAVROLENDC_ATTR_CACHE, 0), VI_SUCCESS);
    ASSERT_EQ(TavrolenDC_GetAttributeViBoolean(vi, "", TAVROLENDC_ATTR_CACHE, &cache), VI_SUCCESS);
    EXPECT_EQ(cache, VI_FALSE);
}

}  // namespace
