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

class IviCInstrument : public ::testing::Test {
protected:
    void SetUp() override
    {
        ivictesting::RegisterRootClass();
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
    ASSERT_EQ(TavrolenDC_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0);

    instrument.QueueFault({tdcsim::Fault::Kind::Replace, 0, 2, "garbage\n"});
    code = 7;
    std::strcpy(message, "untouched");
    const ViStatus status = TavrolenDC_error_query(vi, &code, message);
    EXPECT_EQ(status, static_cast<ViStatus>(0xBFFA0059));
    EXPECT_EQ(code, 7);
    EXPECT_STREQ(message, "untouched");
    ViStatus recorded = 0;
    char description[512] = "";
    ASSERT_EQ(TavrolenDC_GetError(vi, &recorded, sizeof description, description), VI_SUCCESS);
    EXPECT_EQ(recorded, status);
    EXPECT_EQ(std::string(description).rfind("TavrolenDC: ", 0), 0u) << description;
}
