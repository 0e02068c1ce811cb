// IVI-C calls that reach the simulated power supply over a loopback socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TavrolenDC.h"
#include "platform/win32/clocktesting.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicroot.h"

namespace {

// Opens the session with init, which takes no option string, and with the ID query on, so the
// instrument is already asked something before a test begins. TearDown closes the session while
// the instrument still exists.
class IviCInstrument : public ::testing::Test {
protected:
    void SetUp() override
    {
        ivictesting::RegisterRootClass();
        // init takes a pointer to non-const characters, so the name is kept in a local string
        // whose data() can be passed.
        std::string resource = instrument.ResourceName();
        ASSERT_EQ(TavrolenDC_init(resource.data(), VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
    }
    void TearDown() override { TavrolenDC_close(vi); }

    TempRegistryDir registry;
    ScopedFakeClock clock;
    tdcsim::TcpInstrument instrument;
    ViSession vi = VI_NULL;
};

}  // namespace

TEST_F(IviCInstrument, ErrorQueryReadsTheInstrumentsQueueAndWritesNothingWhenTheReplyIsGarbled)
{
    instrument.Logic().PushError(-222, "Data out of range");
    ViInt32 code = 0;
    char message[256] = "";
    ASSERT_EQ(TavrolenDC_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, -222);
    EXPECT_STREQ(message, "Data out of range");
    // The first query took the entry off the instrument's queue, so the second finds no error.
    ASSERT_EQ(TavrolenDC_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0);

    // The next reply is replaced by text that cannot be read as a code and a message.
    instrument.QueueFault({tdcsim::Fault::Kind::Replace, 0, 2, "garbage\n"});
    // Values that the calls above did not leave behind, so an output written despite the failure
    // would show.
    code = 7;
    std::strcpy(message, "untouched");
    const ViStatus status = TavrolenDC_error_query(vi, &code, message);
    EXPECT_EQ(status, static_cast<ViStatus>(0xBFFA0059));
    EXPECT_EQ(code, 7);
    EXPECT_STREQ(message, "untouched");
    // The failed call's status is also kept as the session's error, with a description that begins
    // with the driver's prefix.
    ViStatus recorded = 0;
    char description[512] = "";
    ASSERT_EQ(TavrolenDC_GetError(vi, &recorded, sizeof description, description), VI_SUCCESS);
    EXPECT_EQ(recorded, status);
    EXPECT_EQ(std::string(description).rfind("TavrolenDC: ", 0), 0u) << description;
}

// An instrument that stays silent: the driver's own query and a direct read both end with the
// driver's I/O time-out status, recorded with the I/O library's description, whose status text
// error_message gives.
TEST_F(IviCInstrument, ASilentInstrumentGivesTheIoTimeoutStatus)
{
    // Shortens the wait, since both cases below run until the time-out ends them.
    ASSERT_EQ(TavrolenDC_SetAttributeViInt32(vi, "", TAVROLENDC_ATTR_SYSTEM_IO_TIMEOUT, 200), VI_SUCCESS);
    struct Case {
        const char* what;
        // A plain function pointer: the lambdas capture nothing and get the session as their
        // argument.
        ViStatus (*call)(ViSession);
    };
    const Case cases[] = {
        {"MeasureVoltage",
         [](ViSession session) {
             ViReal64 volts = 0;
             return TavrolenDC_MeasureVoltage(session, "Channel1", &volts);
         }},
        {"viRead",
         [](ViSession session) {
             // Nothing is written first, so the read itself is what times out.
             ViByte reply[64];
             ViInt32 count = 0;
             return TavrolenDC_viRead(session, sizeof reply, reply, &count);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // More than one: nothing that a realignment asks before the call's own command is answered either.
        for (int i = 0; i < 8; ++i) instrument.QueueFault({tdcsim::Fault::Kind::Silence, 0, 0, {}});
        EXPECT_EQ(c.call(vi), TAVROLENDC_ERROR_IO_TIMEOUT);
        ViStatus recorded = 0;
        char description[512] = "";
        // Retrieving the error also clears it, so the second case cannot pass on the record of the
        // first.
        ASSERT_EQ(TavrolenDC_GetError(vi, &recorded, sizeof description, description), VI_SUCCESS);
        EXPECT_EQ(recorded, TAVROLENDC_ERROR_IO_TIMEOUT);
        EXPECT_NE(std::string(description).find("Timeout expired"), std::string::npos) << description;
    }
    char message[256] = "";
    // error_message knows only the status, not the call that failed, so the placeholder %1 stays
    // in the text.
    ASSERT_EQ(TavrolenDC_error_message(vi, TAVROLENDC_ERROR_IO_TIMEOUT, message), VI_SUCCESS);
    EXPECT_STREQ(message, "IO timeout error: %1.");
}
