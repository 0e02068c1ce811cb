// The class functions of the DC power supply from C, against the simulated instrument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/clocktesting.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

// Opens a driver session on a simulated instrument behind a socket, so a test can compare what a C
// call returns with the messages the instrument received. TearDown runs before the members are
// destroyed, so the session closes while the instrument still exists.
class IviCClass : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ivictesting::OpenSession(instrument.ResourceName().c_str(), "", &vi), VI_SUCCESS);
        // Drops what opening the session sent, so the tests see only the messages of their own
        // calls.
        instrument.Logic().ClearReceived();
    }
    void TearDown() override { TavrolenDC_close(vi); }

    // The messages received for one channel's output and source, in order. The instrument
    // answers the error query only after it has read the writes before it.
    std::vector<std::string> Received(int channel)
    {
        ViInt32 code = 0;
        char message[256];
        EXPECT_EQ(TavrolenDC_error_query(vi, &code, message), VI_SUCCESS);
        // The colon ends the channel number: "OUTP1:" does not match a line that begins with
        // "OUTP10:".
        const std::string output = "OUTP" + std::to_string(channel) + ":";
        const std::string source = "SOUR" + std::to_string(channel) + ":";
        std::vector<std::string> lines;
        for (const std::string& line : instrument.Logic().Received())
            if (line.rfind(output, 0) == 0 || line.rfind(source, 0) == 0) lines.push_back(line);
        return lines;
    }

    TempRegistryDir registry;
    ScopedFakeClock clock;
    tdcsim::TcpInstrument instrument;
    ViSession vi = VI_NULL;
};

TEST_F(IviCClass, ConfigureVoltageLevelSetsTheNamedChannelThroughItsAttribute)
{
    ASSERT_EQ(TavrolenDC_ConfigureVoltageLevel(vi, "Channel2", 12.5), VI_SUCCESS) << ivictesting::LastError(vi);
    EXPECT_EQ(Received(2), (std::vector<std::string>{"OUTP2:ISOL 0", "OUTP2:POL NORM", "SOUR2:VOLT 12.5"}));
    ViReal64 level = 0;
    ASSERT_EQ(TavrolenDC_GetAttributeViReal64(vi, "Channel2", TAVROLENDC_ATTR_VOLTAGE_LEVEL, &level), VI_SUCCESS);
    EXPECT_EQ(level, 12.5);
    // A selector with a name that matches no channel sets nothing.
    instrument.Logic().ClearReceived();
    // Channel2 was accepted on its own above; the empty list after this failure shows that no part
    // of the selector is applied when one name is unknown.
    EXPECT_LT(TavrolenDC_ConfigureVoltageLevel(vi, "Channel2,Output9", 3.0), 0);
    EXPECT_EQ(Received(2), std::vector<std::string>{});
}

TEST_F(IviCClass, QueriesCheckTheirOutputsFirstAndAskTheFirstChannel)
{
    EXPECT_EQ(TavrolenDC_Measure(vi, "Channel1", TAVROLENDC_VAL_MEASURE_VOLTAGE, nullptr),
              static_cast<ViStatus>(0xBFFA0058));
    // LastError also clears the record, so the next check cannot pass on this error's text.
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter Measurement is VI_NULL.");
    EXPECT_EQ(TavrolenDC_QueryOutputState(vi, "Channel1", TAVROLENDC_VAL_OUTPUT_CONSTANT_VOLTAGE, nullptr),
              static_cast<ViStatus>(0xBFFA0058));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0058 Parameter InState is VI_NULL.");
    ViReal64 measured = -1;
    // A range of two channels is refused, and the -1 shows that the output is left alone on
    // failure.
    EXPECT_EQ(TavrolenDC_Measure(vi, "Channel1-Channel2", TAVROLENDC_VAL_MEASURE_VOLTAGE, &measured),
              static_cast<ViStatus>(0xBFFA0066));
    EXPECT_EQ(measured, -1);
    ASSERT_EQ(TavrolenDC_Measure(vi, "Channel3,Channel1", TAVROLENDC_VAL_MEASURE_VOLTAGE, &measured), VI_SUCCESS)
        << ivictesting::LastError(vi);
    // Received() keeps only OUTP and SOUR lines, so the log is read directly here. It reaches back
    // to SetUp, so the single MEAS3 line also shows that the refused calls above measured nothing,
    // and that "Channel3,Channel1" asks the channel named first, not the lowest.
    std::vector<std::string> measurements;
    for (const std::string& line : instrument.Logic().Received())
        if (line.rfind("MEAS", 0) == 0) measurements.push_back(line);
    EXPECT_EQ(measurements, std::vector<std::string>{"MEAS3:VOLT?"});
    // 7 is neither VI_TRUE nor VI_FALSE, so the last check proves that the call wrote a value.
    ViBoolean inState = 7;
    ASSERT_EQ(TavrolenDC_QueryOutputState(vi, "Channel1", TAVROLENDC_VAL_OUTPUT_CONSTANT_VOLTAGE, &inState),
              VI_SUCCESS)
        << ivictesting::LastError(vi);
    EXPECT_TRUE(inState == VI_TRUE || inState == VI_FALSE);
}

}  // namespace
