// The inherent functions from C on a simulating driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

class IviCInherent : public ivictesting::SimulatingSessionTest {};

TEST_F(IviCInherent, UtilityFunctionsAnswerWhileSimulating)
{
    EXPECT_EQ(TavrolenDC_reset(vi), VI_SUCCESS);
    EXPECT_EQ(TavrolenDC_InvalidateAllAttributes(vi), VI_SUCCESS);

    // -7 is no expected result, so the 0 below must have been written by the call.
    ViInt16 result = -7;
    char message[256] = "";
    ASSERT_EQ(TavrolenDC_self_test(vi, &result, message), VI_SUCCESS) << ivictesting::LastError(vi);
    EXPECT_EQ(result, 0);
    EXPECT_STRNE(message, "");

    char driverRev[256] = "", instrRev[256] = "";
    ASSERT_EQ(TavrolenDC_revision_query(vi, driverRev, instrRev), VI_SUCCESS) << ivictesting::LastError(vi);
    char revision[256] = "";
    ASSERT_EQ(TavrolenDC_GetAttributeViString(vi, "", TAVROLENDC_ATTR_SPECIFIC_DRIVER_REVISION, sizeof revision,
                                              revision),
              VI_SUCCESS);
    // Both ways of asking for the driver's revision must give the same text.
    EXPECT_STREQ(driverRev, revision);
    EXPECT_STRNE(instrRev, "");
}

TEST_F(IviCInherent, TextOutputsFollowTheBufferRule)
{
    // No coercion was recorded: the record is the empty text, which needs one byte.
    EXPECT_EQ(TavrolenDC_GetNextCoercionRecord(vi, 0, nullptr), 1);
    // Starts as "x", so the empty text below shows that the call wrote the terminating zero.
    char record[8] = "x";
    EXPECT_EQ(TavrolenDC_GetNextCoercionRecord(vi, sizeof record, record), VI_SUCCESS);
    EXPECT_STREQ(record, "");
    char prefix[4] = "";
    // Four bytes hold "Tav" and the terminating zero. The return value is the size the whole text
    // needs: the 10 letters of "TavrolenDC" and the zero make 11.
    EXPECT_EQ(TavrolenDC_GetAttributeViString(vi, "", TAVROLENDC_ATTR_SPECIFIC_DRIVER_PREFIX, sizeof prefix, prefix), 11);
    EXPECT_STREQ(prefix, "Tav");
}

TEST_F(IviCInherent, AClosedSessionIsRefusedBeforeAnyCall)
{
    // Keeps the old handle for the calls below, while vi is cleared so that TearDown does not pass
    // it again.
    const ViSession closed = vi;
    ASSERT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    vi = VI_NULL;
    ViReal64 level = 0;
    // A utility function, a measurement and an attribute setter all give the same invalid-session
    // status.
    EXPECT_EQ(TavrolenDC_reset(closed), static_cast<ViStatus>(0xBFFA1190));
    EXPECT_EQ(TavrolenDC_MeasureVoltage(closed, "Channel1", &level), static_cast<ViStatus>(0xBFFA1190));
    EXPECT_EQ(TavrolenDC_SetAttributeViInt32(closed, "Channel1", TAVROLENDC_ATTR_MEASURE_VOLTAGE_AVERAGE_COUNT, 2),
              static_cast<ViStatus>(0xBFFA1190));
}

}  // namespace
