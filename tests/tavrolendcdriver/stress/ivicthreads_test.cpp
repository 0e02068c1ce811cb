// Eight threads on one IVI-C session, each driving its own channel of the simulated instrument:
// every thread reads back its own settings, and the instrument receives whole commands only.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clocktesting.h"
#include "tests/instrument/tcpinstrument.h"
#include "tests/platform/registrytestdir.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

TEST(IviCThreads, EightThreadsDriveTheirOwnChannelsOfOneSession)
{
    TempRegistryDir registry;
    ScopedFakeClock clock;
    tdcsim::TcpInstrument instrument;
    ViSession vi = VI_NULL;
    ASSERT_EQ(ivictesting::OpenSession(instrument.ResourceName().c_str(), "", &vi), VI_SUCCESS);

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
    for (const std::string& line : instrument.Logic().Received()) {
        if (line.find("MEAS") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++measurements;
    }
    EXPECT_GE(measurements, kThreads * kRounds * 2);
}

}  // namespace
