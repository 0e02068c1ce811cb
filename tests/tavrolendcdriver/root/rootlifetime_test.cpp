// How long the root and its channels live: a client that lets go without Close frees both, a
// channel a client keeps keeps its driver working, and Close racing calls on a kept channel.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/instrument/tcpinstrument.h"
#include "tests/tavrolendcdriver/rootobject.h"

namespace {

using namespace roottesting;

// Every COM object holds the module while it lives.
LONG LiveObjects() { return CAtlModule::GetLockCount(); }

class RootLifetime : public ::testing::Test {
protected:
    TempRegistryDir registry;
    ScopedFakeClock clock;
    const LONG before = LiveObjects();
};

TEST_F(RootLifetime, ARootReleasedWithoutCloseFreesItselfItsChannelsAndItsSocket)
{
    tdcsim::TcpInstrument instrument;
    {
        CComPtr<ITavrolenDC> root = CreateRoot();
        ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK);
        ASSERT_TRUE(Channel(root, 31));
        EXPECT_EQ(LiveObjects(), before + 32);
        EXPECT_EQ(instrument.OpenConnections(), 1);
    }
    EXPECT_EQ(LiveObjects(), before);
    EXPECT_TRUE(instrument.AwaitOpenConnections(0));
}

TEST_F(RootLifetime, AKeptChannelKeepsAWorkingDriverUntilItIsLetGo)
{
    tdcsim::TcpInstrument instrument;
    CComPtr<ITavrolenDCChannelMeasure> measure;
    {
        CComPtr<ITavrolenDC> root = CreateRoot();
        ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK);
        measure = Channel<ITavrolenDCChannelMeasure>(root, 2);
        ASSERT_TRUE(measure);
    }
    instrument.Logic().ScriptReply("MEAS2:VOLT?", "12.5");
    double volts = 0;
    EXPECT_EQ(measure->MeasureVoltage(&volts), S_OK);
    EXPECT_EQ(volts, 12.5);
    EXPECT_EQ(instrument.OpenConnections(), 1);
    measure.Release();
    EXPECT_EQ(LiveObjects(), before);
    EXPECT_TRUE(instrument.AwaitOpenConnections(0));
}

TEST_F(RootLifetime, AChannelKeptAfterCloseAnswersMessageTwelveWithItsText)
{
    CComPtr<ITavrolenDC> root = CreateRoot();
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    CComPtr<ITavrolenDCChannel> channel = Channel(root, 4);
    CComPtr<ITavrolenDCChannelOutput> output = QueryAs<ITavrolenDCChannelOutput>(channel);
    ASSERT_TRUE(output);
    ASSERT_EQ(root->Close(), S_OK);
    EXPECT_EQ(LiveObjects(), before + 2);

    SetErrorInfo(0, nullptr);
    VARIANT_BOOL enabled = 7;
    EXPECT_EQ(output->get_OutputEnabled(&enabled), MessageResult(12));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: A connection to the instrument has not been established.");
    EXPECT_EQ(output->put_OutputEnabled(VARIANT_TRUE), MessageResult(12));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: A connection to the instrument has not been established.");
    // Sub-interface getters answer on a detached channel too; a null output is message 22.
    CComPtr<ITavrolenDCChannelMeasure> measure;
    EXPECT_EQ(channel->get_Measure(&measure), S_OK);
    EXPECT_EQ(channel->get_Measure(nullptr), MessageResult(22));
    EXPECT_EQ(TakeErrorDescription(), "TavrolenDC: Null pointer passed for method 'get_Measure', parameter 'val'.");

    // The next session builds new channels; this one stays detached.
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    EXPECT_EQ(output->get_OutputEnabled(&enabled), MessageResult(12));
    TakeErrorDescription();
    output.Release();
    measure.Release();
    channel.Release();
    root.Release();
    EXPECT_EQ(LiveObjects(), before);
}

// Close on one thread while another keeps calling a kept channel: every call either runs against
// the driver or answers message 12, and nothing is left behind. A watchdog ends a deadlock.
TEST_F(RootLifetime, CloseRacingCallsOnAKeptChannel)
{
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished) {
            std::fprintf(stderr, "Close racing channel calls did not finish: deadlock\n");
            std::abort();
        }
    });
    CComPtr<ITavrolenDC> root = CreateRoot();
    for (int round = 0; round < 1000; ++round) {
        ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
        CComPtr<ITavrolenDCChannelMeasure> measure = Channel<ITavrolenDCChannelMeasure>(root, 1 + round % 31);
        ASSERT_TRUE(measure);
        std::atomic<bool> started{false};
        std::thread caller([&] {
            for (int call = 0; call < 20; ++call) {
                LONG count = 0;
                HRESULT hr = measure->get_VoltageAverageCount(&count);
                started = true;
                if (hr != S_OK && hr != MessageResult(12)) ADD_FAILURE() << std::hex << hr;
                if (hr == S_OK && count != 1) ADD_FAILURE() << count;
            }
        });
        while (!started) std::this_thread::yield();
        EXPECT_EQ(root->Close(), S_OK);
        caller.join();
        LONG count = 0;
        EXPECT_EQ(measure->get_VoltageAverageCount(&count), MessageResult(12));
    }
    root.Release();
    finished = true;
    watchdog.join();
    EXPECT_EQ(LiveObjects(), before);
}

// The same race with the client letting go of the root instead of closing it.
TEST_F(RootLifetime, ReleasingTheRootWhileAKeptChannelIsCalled)
{
    for (int round = 0; round < 200; ++round) {
        CComPtr<ITavrolenDC> root = CreateRoot();
        ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
        CComPtr<ITavrolenDCChannelStatus> status = Channel<ITavrolenDCChannelStatus>(root, 5);
        std::thread caller([&] {
            for (int call = 0; call < 20; ++call) {
                BYTE value = 9;
                EXPECT_EQ(status->get_ProtectionEvent(&value), S_OK);
                EXPECT_EQ(value, 0);
            }
        });
        root.Release();
        caller.join();
        status.Release();
        ASSERT_EQ(LiveObjects(), before);
    }
}

}  // namespace
