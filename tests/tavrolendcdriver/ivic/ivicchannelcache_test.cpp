// The channels an IVI-C session keeps by name: a kept channel answers only while no caller could
// tell it from a fresh look-up. Traced calls look their channel up again, a driver closed or
// opened again behind the session is asked again, a closed session keeps nothing, and a call that
// takes a kept channel still waits for the session lock another thread holds, which is noted as
// long as it is held.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dfw/ivic/dfwivicchannelcache.h"
#include "platform/atl/combstr.h"
#include "tests/dfw/trace/tracetesting.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

constexpr ViStatus kInvalidSession = static_cast<ViStatus>(0xBFFA1190);

ViStatus Measure(ViSession vi, const char* channel)
{
    ViReal64 voltage = 0;
    return TavrolenDC_MeasureVoltage(vi, channel, &voltage);
}

class KeptChannels : public tracetesting::TraceTest {
protected:
    void TearDown() override
    {
        if (vi != VI_NULL) TavrolenDC_close(vi);
        tracetesting::TraceTest::TearDown();
    }
    ViSession vi = VI_NULL;
};

TEST_F(KeptChannels, EveryTracedCallLooksItsChannelUpAgain)
{
    ASSERT_EQ(ivictesting::OpenSession("x", "Simulate=1, DriverSetup=Trace=true", &vi), VI_SUCCESS);
    CTracer* tracer = ivictesting::RootOf(vi)->GetTracer();
    const std::string path = tracer->GetTraceFilePath();
    ASSERT_EQ(Measure(vi, "Channel2"), VI_SUCCESS);
    ASSERT_EQ(Measure(vi, "Channel2"), VI_SUCCESS);
    // Halted, a call leaves no record and may take the kept channel; running again, each call is
    // recorded with its look-up.
    ASSERT_EQ(tracer->SetTraceState(TraceStateHalted), S_OK);
    ASSERT_EQ(Measure(vi, "Channel2"), VI_SUCCESS);
    EXPECT_GT(ivic_channel_cache::CountKept(vi), 0u);
    ASSERT_EQ(tracer->SetTraceState(TraceStateRunning), S_OK);
    ASSERT_EQ(Measure(vi, "Channel2"), VI_SUCCESS);
    ASSERT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    vi = VI_NULL;

    std::vector<std::string> expected;
    for (int call = 0; call < 3; ++call) {
        expected.push_back("ITavrolenDCChannels.get_Item");
        expected.push_back("ITavrolenDCChannelMeasure.MeasureVoltage");
    }
    expected.push_back("IIviDriver.Close");
    EXPECT_EQ(tracetesting::OutermostCalls(tracetesting::ReadFile(path)), expected);
}

TEST_F(KeptChannels, ADriverClosedAndOpenedBehindTheSessionIsAskedAgain)
{
    ASSERT_EQ(ivictesting::OpenSession("x", "Simulate=1", &vi), VI_SUCCESS);
    ASSERT_EQ(Measure(vi, "Channel3"), VI_SUCCESS);
    ASSERT_EQ(ivic_channel_cache::CountKept(vi), 1u);
    CComPtr<IIviDriver> driver;
    ASSERT_EQ(GetDriverInterface(vi, &driver), VI_SUCCESS);

    // Closed, the kept spelling is refused exactly as a spelling never used before.
    ASSERT_EQ(driver->Close(), S_OK);
    const ViStatus fresh = Measure(vi, "channel3");
    const std::string freshText = ivictesting::LastError(vi);
    EXPECT_EQ(fresh, static_cast<ViStatus>(0xBFFA001D));
    EXPECT_EQ(Measure(vi, "Channel3"), fresh);
    EXPECT_EQ(ivictesting::LastError(vi), freshText);

    // Opened again, the name reaches the new channel, not the one kept from before.
    ASSERT_EQ(driver->Initialize(CComBSTR("x"), VARIANT_FALSE, VARIANT_FALSE, CComBSTR("Simulate=1")), S_OK);
    EXPECT_EQ(Measure(vi, "Channel3"), VI_SUCCESS);
    EXPECT_EQ(ivictesting::LastError(vi), "0x00000000 ");
}

TEST_F(KeptChannels, AClosedSessionKeepsNothing)
{
    ASSERT_EQ(ivictesting::OpenSession("x", "Simulate=1", &vi), VI_SUCCESS);
    ViInt32 count = 0;
    ASSERT_EQ(Measure(vi, "Channel1"), VI_SUCCESS);
    ASSERT_EQ(TavrolenDC_GetAttributeViInt32(vi, "Channel2", TAVROLENDC_ATTR_MEASURE_VOLTAGE_AVERAGE_COUNT, &count),
              VI_SUCCESS);
    EXPECT_EQ(ivic_channel_cache::CountKept(vi), 2u);
    const ViSession closed = vi;
    ASSERT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    vi = VI_NULL;
    EXPECT_EQ(ivic_channel_cache::CountKept(closed), 0u);
    EXPECT_EQ(Measure(closed, "Channel1"), kInvalidSession);
    EXPECT_EQ(ivic_channel_cache::CountKept(closed), 0u);
}

TEST_F(KeptChannels, ACallOnAKeptChannelWaitsForTheLockAnotherThreadHolds)
{
    // What the holder does with the lock while another thread's call on a kept channel waits for
    // it, and what that call answers: closed, the call wakes to a session that is gone, as every
    // call after the close finds it; let go, the call goes on.
    const struct {
        const char* holder;
        ViStatus answer;
    } cases[] = {{"closes", kInvalidSession}, {"lets go", VI_SUCCESS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        ASSERT_EQ(ivictesting::OpenSession("x", "Simulate=1", &vi), VI_SUCCESS);
        ASSERT_EQ(Measure(vi, "Channel1"), VI_SUCCESS);
        ASSERT_EQ(TavrolenDC_LockSession(vi, nullptr), VI_SUCCESS);
        std::atomic<bool> started{false};
        std::atomic<ViStatus> result{VI_SUCCESS};
        const ViSession session = vi;
        std::thread other([&] {
            started = true;
            result = Measure(session, "Channel1");
        });
        while (!started) std::this_thread::yield();
        if (c.answer == kInvalidSession) {
            ASSERT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
            vi = VI_NULL;
        } else {
            ASSERT_EQ(TavrolenDC_UnlockSession(vi, nullptr), VI_SUCCESS);
        }
        other.join();
        EXPECT_EQ(result.load(), c.answer);
        if (vi != VI_NULL) {
            ASSERT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
            vi = VI_NULL;
        }
    }
}

TEST_F(KeptChannels, EveryLockSessionHoldIsNotedUntilItIsLetGoOrTheSessionCloses)
{
    // A kept channel is taken without the session's lock only while no hold is noted, so each
    // hold must be noted exactly as long as it lasts.
    ASSERT_EQ(ivictesting::OpenSession("x", "Simulate=1", &vi), VI_SUCCESS);
    ViBoolean has = VI_FALSE;
    ASSERT_EQ(TavrolenDC_LockSession(vi, &has), VI_SUCCESS);
    ASSERT_EQ(TavrolenDC_LockSession(vi, &has), VI_SUCCESS);  // the caller says it holds it: no second hold
    ASSERT_EQ(TavrolenDC_LockSession(vi, nullptr), VI_SUCCESS);
    EXPECT_EQ(ivic_channel_cache::CountLockHolds(vi), 2u);
    EXPECT_EQ(Measure(vi, "Channel1"), VI_SUCCESS);  // the holder's own calls go on
    std::thread([&] { EXPECT_NE(TavrolenDC_UnlockSession(vi, nullptr), VI_SUCCESS); }).join();
    EXPECT_EQ(ivic_channel_cache::CountLockHolds(vi), 2u);  // not the other thread's to let go
    ASSERT_EQ(TavrolenDC_UnlockSession(vi, nullptr), VI_SUCCESS);
    ASSERT_EQ(TavrolenDC_UnlockSession(vi, &has), VI_SUCCESS);
    ASSERT_EQ(TavrolenDC_UnlockSession(vi, &has), VI_SUCCESS);  // the caller says it holds none
    EXPECT_EQ(ivic_channel_cache::CountLockHolds(vi), 0u);
    EXPECT_NE(TavrolenDC_UnlockSession(vi, nullptr), VI_SUCCESS);
    EXPECT_EQ(ivic_channel_cache::CountLockHolds(vi), 0u);

    // A session closed while locked leaves no hold behind, and a lock of a closed session none.
    ASSERT_EQ(TavrolenDC_LockSession(vi, nullptr), VI_SUCCESS);
    const ViSession closed = vi;
    ASSERT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    vi = VI_NULL;
    EXPECT_EQ(ivic_channel_cache::CountLockHolds(closed), 0u);
    EXPECT_EQ(TavrolenDC_LockSession(closed, nullptr), kInvalidSession);
    EXPECT_EQ(ivic_channel_cache::CountLockHolds(closed), 0u);
    EXPECT_EQ(TavrolenDC_UnlockSession(closed, nullptr), kInvalidSession);
}

}  // namespace
