// Channel selectors of the C functions against the simulated instrument: a setting resolves the
// whole selector, then writes each channel in order and stops at the first failure; a query reads
// the first channel named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/clocktesting.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

constexpr ViStatus kBadlyFormed = static_cast<ViStatus>(0xBFFA0066);

class IviCChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Status queries are switched on because the test of a failing second channel relies on
        // the poll that follows each write.
        ASSERT_EQ(ivictesting::OpenSession(instrument.ResourceName().c_str(), "QueryInstrStatus=true", &vi),
                  VI_SUCCESS);
        // Opening the session sends messages of its own; dropping them leaves the tests only what
        // their own calls send.
        instrument.Logic().ClearReceived();
    }
    void TearDown() override { TavrolenDC_close(vi); }

    // The messages received that begin with prefix, in order.
    std::vector<std::string> Received(const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (const std::string& line : instrument.Logic().Received())
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }
    ViStatus SetOutput(const char* selector)
    {
        return TavrolenDC_SetAttributeViBoolean(vi, selector, TAVROLENDC_ATTR_OUTPUT_OUTPUT_ENABLED, VI_TRUE);
    }

    TempRegistryDir registry;
    ScopedFakeClock clock;
    tdcsim::TcpInstrument instrument;
    ViSession vi = VI_NULL;
};

TEST_F(IviCChannels, SettingsWriteEachNamedChannelInOrder)
{
    struct Case {
        const char* selector;
        ViStatus status;
        std::vector<std::string> wire;
    };
    // The wire order follows the selector, not the channel numbers. Channel1 is not written when
    // Channel99 follows it, because the whole selector is resolved before the first write. A
    // channel named twice is refused, and a lone comma names no channel, so it succeeds without
    // sending anything.
    const Case cases[] = {
        {"Channel1,Channel3", VI_SUCCESS, {"OUTP1:STAT 1", "OUTP3:STAT 1"}},
        {"Channel3,Channel1", VI_SUCCESS, {"OUTP3:STAT 1", "OUTP1:STAT 1"}},
        {"Channel2-Channel4", VI_SUCCESS, {"OUTP2:STAT 1", "OUTP3:STAT 1", "OUTP4:STAT 1"}},
        {"Channel1,Channel99", static_cast<ViStatus>(0xBFFA0067), {}},
        {"Channel1,Channel1", kBadlyFormed, {}},
        {",", VI_SUCCESS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // Without this, the messages of the case before would be counted in this one.
        instrument.Logic().ClearReceived();
        EXPECT_EQ(SetOutput(c.selector), c.status) << ivictesting::LastError(vi);
        EXPECT_EQ(Received("OUTP"), c.wire);
    }
}

TEST_F(IviCChannels, AFailureOnTheSecondChannelLeavesTheFirstWrittenAndTheThirdUntouched)
{
    // The status poll after the second write finds a command error.
    instrument.QueueFault({tdcsim::Fault::Kind::Replace, 0, 2, "0\n"});
    // Replies are used in the order queued: the 0 answers the poll after Channel1 and lets the
    // loop go on, and the 32 answers the one after Channel2.
    instrument.QueueFault({tdcsim::Fault::Kind::Replace, 0, 2, "32\n"});
    const ViStatus status = SetOutput("Channel1-Channel3");
    EXPECT_LT(status, 0);
    // The first write is not taken back, so a failed setting can leave some of the channels
    // changed.
    EXPECT_EQ(Received("OUTP"), (std::vector<std::string>{"OUTP1:STAT 1", "OUTP2:STAT 1"}));
}

TEST_F(IviCChannels, AQueryReadsTheFirstChannelNamedAndRefusesRanges)
{
    ViBoolean enabled = 7;
    // Naming two channels is no error for a query: Channel3 is asked because it comes first, and
    // nothing is sent for Channel1.
    EXPECT_EQ(TavrolenDC_GetAttributeViBoolean(vi, "Channel3,Channel1", TAVROLENDC_ATTR_OUTPUT_OUTPUT_ENABLED, &enabled),
              VI_SUCCESS);
    EXPECT_EQ(Received("OUTP"), std::vector<std::string>{"OUTP3:STAT?"});
    instrument.Logic().ClearReceived();

    // Unlike the comma list above, a range is refused outright rather than cut down to its first
    // channel.
    EXPECT_EQ(TavrolenDC_GetAttributeViBoolean(vi, "Channel1-Channel2", TAVROLENDC_ATTR_OUTPUT_OUTPUT_ENABLED, &enabled),
              kBadlyFormed);
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0066 The repeated capability selector is badly-formed.");
    ViReal64 voltage = 0;
    EXPECT_EQ(TavrolenDC_MeasureVoltage(vi, "Channel1-Channel2", &voltage), kBadlyFormed);
    // A selector that names no channel at all has no channel to ask.
    EXPECT_EQ(TavrolenDC_MeasureVoltage(vi, " , ", &voltage), static_cast<ViStatus>(0xBFFA0044));
    EXPECT_EQ(ivictesting::LastError(vi), "0xBFFA0044 A channel name is required.");
    // Both refusals came before any measurement was sent.
    EXPECT_EQ(Received("MEAS"), std::vector<std::string>{});
}

TEST_F(IviCChannels, NarrowPropertiesWidenTheirValues)
{
    // A 16-bit port is sign-extended, a one-byte register zero-extended.
    instrument.Logic().ScriptReply("SYST:NET:PORT?", "-1");
    // 255 fills all eight bits, so widening it with its sign would give -1 instead.
    instrument.Logic().ScriptReply("STAT2:PROT:COND?", "255");
    ViInt32 port = 0, condition = 0;
    // The port belongs to the whole instrument, so a selector that names no channel does no harm.
    EXPECT_EQ(TavrolenDC_GetAttributeViInt32(vi, "not a channel", TAVROLENDC_ATTR_SYSTEM_NET_PORT, &port), VI_SUCCESS);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(TavrolenDC_GetAttributeViInt32(vi, "Channel2", TAVROLENDC_ATTR_STATUS_PROTECTION_CONDITION, &condition),
              VI_SUCCESS);
    EXPECT_EQ(condition, 255);
    // A value the property cannot hold is refused before anything is sent.
    instrument.Logic().ClearReceived();
    EXPECT_EQ(TavrolenDC_SetAttributeViInt32(vi, "", TAVROLENDC_ATTR_SYSTEM_NET_PORT, 70000),
              static_cast<ViStatus>(0xBFFA0010));
    EXPECT_EQ(Received("SYST:NET"), std::vector<std::string>{});
}

TEST_F(IviCChannels, DirectIoReadsAndWritesBytes)
{
    const ViByte query[] = {'*', 'I', 'D', 'N', '?', '\n'};
    ViInt64 written = 0;
    // The size counts the newline, which gives 6 bytes; the instrument's record of the message,
    // checked below, has no newline.
    ASSERT_EQ(TavrolenDC_viWrite(vi, query, sizeof query, &written), VI_SUCCESS);
    EXPECT_EQ(written, 6);
    // Four bytes of the reply fit; the rest of it is dropped.
    ViByte reply[4] = {};
    ViInt32 read = 0;
    ASSERT_EQ(TavrolenDC_viRead(vi, sizeof reply, reply, &read), VI_SUCCESS);
    EXPECT_EQ(read, 4);
    // The bytes arrive without a terminating NUL, so the length has to be given.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "Tavr");
    EXPECT_EQ(Received("*IDN"), std::vector<std::string>{"*IDN?"});
}

TEST_F(IviCChannels, StringOutputsFollowTheBufferRule)
{
    ViChar name[16] = "untouched";
    // "Channel3" has 8 characters and needs one more for the NUL, hence 9.
    EXPECT_EQ(TavrolenDC_GetChannelName(vi, 3, 0, nullptr), 9);
    // Five bytes hold four characters and the NUL. The result is still the full size needed, not
    // the number copied.
    EXPECT_EQ(TavrolenDC_GetChannelName(vi, 3, 5, name), 9);
    EXPECT_STREQ(name, "Chan");
    EXPECT_EQ(TavrolenDC_GetChannelName(vi, 3, sizeof name, name), VI_SUCCESS);
    EXPECT_STREQ(name, "Channel3");
    // Channel indexes start at 1. The refusal is negative, unlike a shortfall, and leaves the
    // buffer as it was.
    EXPECT_LT(TavrolenDC_GetChannelName(vi, 0, sizeof name, name), 0);
    EXPECT_STREQ(name, "Channel3");
}

TEST_F(IviCChannels, TwoTextOutputsAreBothCopiedAndTheFirstShortfallIsTheResult)
{
    instrument.Logic().ScriptReply("SYST:NET:IP?", "192.168.1.20 10.0.0.7");
    ViChar setpoint[4] = "", actual[32] = "";
    // The first text has 12 characters and needs 13 bytes, so only its first three fit beside the
    // NUL. The second is copied in full even though the first fell short.
    EXPECT_EQ(TavrolenDC_QueryNetIP(vi, sizeof setpoint, setpoint, sizeof actual, actual), 13);
    EXPECT_STREQ(setpoint, "192");
    EXPECT_STREQ(actual, "10.0.0.7");
    // Both outputs are too small now, needing 13 and 9 bytes; the result is the 13 of the first.
    EXPECT_EQ(TavrolenDC_QueryNetIP(vi, 0, nullptr, 4, actual), 13);
    EXPECT_STREQ(actual, "10.");
    // A negative size copies the whole text (the buffer must hold it).
    EXPECT_EQ(TavrolenDC_QueryNetIP(vi, -1, actual, 0, nullptr), 9);
    EXPECT_STREQ(actual, "192.168.1.20");
}

}  // namespace
