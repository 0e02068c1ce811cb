// Eight threads on one IVI-C session, each driving its own channel of the simulated instrument:
// every thread reads back its own settings, and the instrument receives whole commands only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dfw/ivic/dfwivicchannelcache.h"
#include "platform/win32/clocktesting.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

// One IVI-C session on the simulated instrument over a raw socket, in a private registry.
struct InstrumentSession {
    InstrumentSession() { EXPECT_EQ(ivictesting::OpenSession(instrument.ResourceName().c_str(), "", &vi), VI_SUCCESS); }
    TempRegistryDir registry;
    ScopedFakeClock clock;
    tdcsim::TcpInstrument instrument;
    ViSession vi = VI_NULL;
};

TEST(IviCThreads, EightThreadsDriveTheirOwnChannelsOfOneSession)
{
    InstrumentSession session;
    const ViSession vi = session.vi;
    ASSERT_NE(vi, VI_NULL);

    constexpr int kThreads = 8;
    constexpr int kRounds = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string channel = "Channel" + std::to_string(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                const ViInt32 count = (round + t) % 5 + 1;
                ViInt32 read = 0;
                ViReal64 voltage = 0;
                if (TavrolenDC_SetAttributeViInt32(vi, channel.c_str(), TAVROLENDC_ATTR_MEASURE_VOLTAGE_AVERAGE_COUNT,
                                                   count) != VI_SUCCESS ||
                    TavrolenDC_GetAttributeViInt32(vi, channel.c_str(), TAVROLENDC_ATTR_MEASURE_VOLTAGE_AVERAGE_COUNT,
                                                   &read) != VI_SUCCESS ||
                    read != count || TavrolenDC_MeasureVoltage(vi, channel.c_str(), &voltage) != VI_SUCCESS)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);

    // Interleaved writes would show as torn or merged commands.
    const std::regex whole(R"(MEAS[1-8]:VOLT(:AVE [1-5]|:AVE\?|\?))");
    int measurements = 0;
    for (const std::string& line : session.instrument.Logic().Received()) {
        if (line.find("MEAS") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++measurements;
    }
    EXPECT_GE(measurements, kThreads * kRounds * 2);
}

// Threads call on channels the session keeps while the session is closed under them: each call
// either ran whole before the close or is refused (the session gone, or the driver closed under a
// call already past its look-up), and the closed session keeps nothing.
TEST(IviCThreads, ACloseRacingCallsOnKeptChannelsEndsEachCallCleanly)
{
    TempRegistryDir registry;
    ScopedFakeClock clock;
    ViSession vi = VI_NULL;
    ASSERT_EQ(ivictesting::OpenSession("x", "Simulate=1", &vi), VI_SUCCESS);

    constexpr int kThreads = 4;
    std::atomic<int> calls{0};
    std::atomic<ViStatus> unexpected{VI_SUCCESS};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string channel = "Channel" + std::to_string(t + 1);
            for (;;) {
                ViReal64 voltage = 0;
                const ViStatus status = TavrolenDC_MeasureVoltage(vi, channel.c_str(), &voltage);
                if (status == VI_SUCCESS) {
                    ++calls;
                    continue;
                }
                if (status != static_cast<ViStatus>(0xBFFA1190) && status != static_cast<ViStatus>(0xBFFA001D))
                    unexpected.store(status);
                break;
            }
            ++ended;  // a thread that stops early must not leave the close waiting for it
        });
    }
    while (calls < kThreads * 20 && ended == 0) std::this_thread::yield();
    EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(unexpected.load(), VI_SUCCESS) << std::hex << unexpected.load();
    EXPECT_EQ(ivic_channel_cache::CountKept(vi), 0u);
}

// A thread that holds the session through LockSession keeps the other threads' calls on kept
// channels out: once the calls that had found their channel before it locked are done (at most
// one a thread), what it sets it reads back, though the others set the same channel all along.
TEST(IviCThreads, ALockedSessionKeepsOtherThreadsCallsOnKeptChannelsOut)
{
    InstrumentSession session;
    const ViSession vi = session.vi;
    ASSERT_NE(vi, VI_NULL);
    constexpr ViAttr kCount = TAVROLENDC_ATTR_MEASURE_VOLTAGE_AVERAGE_COUNT;
    constexpr int kOthers = 3;
    constexpr int kPairs = 16;

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> others;
    for (int t = 0; t < kOthers; ++t)
        others.emplace_back([&] {
            while (!stop)
                if (TavrolenDC_SetAttributeViInt32(vi, "Channel1", kCount, 1) != VI_SUCCESS) ++failures;
        });
    int worst = 0;  // the most settings of one round that another thread's call came between
    for (int round = 0; round < 50 && failures == 0; ++round) {
        if (TavrolenDC_LockSession(vi, nullptr) != VI_SUCCESS) {
            ++failures;
            break;
        }
        int mixed = 0;
        for (int pair = 0; pair < kPairs; ++pair) {
            const ViInt32 count = pair % 4 + 2;
            ViInt32 read = 0;
            if (TavrolenDC_SetAttributeViInt32(vi, "Channel1", kCount, count) != VI_SUCCESS ||
                TavrolenDC_GetAttributeViInt32(vi, "Channel1", kCount, &read) != VI_SUCCESS)
                ++failures;
            else if (read != count)
                ++mixed;
        }
        worst = std::max(worst, mixed);
        if (TavrolenDC_UnlockSession(vi, nullptr) != VI_SUCCESS) ++failures;
    }
    stop = true;
    for (std::thread& thread : others) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(worst, kOthers);
    EXPECT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
}

}  // namespace
