// One driver under many threads against the simulated instrument over TCP: eight threads each on a
// channel of its own, one on root members that leave the instrument's settings alone, and one
// opening and closing a second driver. Every message the instrument receives must be a whole known
// command, every thread must read back its own values, no error may appear, and a watchdog fails
// the run if the threads do not finish (a deadlock).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/instrument/tcpinstrument.h"
#include "tests/tavrolendcdriver/rootobject.h"

namespace {

using namespace roottesting;

constexpr int kChannelThreads = 8;
constexpr int kRounds = 30;
constexpr int kReopenRounds = 15;
constexpr auto kWatchdogLimit = std::chrono::seconds(120);

// Ends the process when the threads are not done in time: a deadlocked run would otherwise hang
// until the test runner's own time-out, without saying why.
class Watchdog {
public:
    Watchdog()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, kWatchdogLimit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "watchdog: the threads did not finish in %lld s (deadlock?)\n",
                               static_cast<long long>(kWatchdogLimit.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// The messages the threads may send, whole: any other line (two commands run together, a cut
// command) fails the test.
bool IsKnownMessage(const std::string& line)
{
    static const std::regex known(
        "OUTP[1-8]:ISOL 0|OUTP[1-8]:POL NORM|SOUR[1-8]:VOLT [0-9.]+|SOUR[1-8]:VOLT\\?|SOUR[1-8]:CURR [0-9.]+|"
        "SOUR[1-8]:CURR\\?|OUTP[1-8]:STAT [01]|OUTP[1-8]:STAT\\?|MEAS[1-8]:VOLT\\?|MEAS[1-8]:CURR\\?|"
        "MEAS[1-8]:VOLT:AVE [1-5]|MEAS[1-8]:VOLT:AVE\\?|SOUR(9|[12][0-9]):VOLT:TRIG\\?|TRIG0:TYP 3|:?SYST:ERR\\?|\\*IDN\\?|\\*OPC\\?|\\*ESR\\?|\\*CLS|"
        // A stream session opens by asking how the instrument answers "*OPC?".
        "\\*OPC\\?;\\*OPC\\?;\\*OPC\\?");
    return std::regex_match(line, known);
}

// A number as its decimal text reads, so that it comes back unchanged from the instrument's text.
double Decimal(int units, int thousandths)
{
    return std::stod(std::to_string(units) + "." + std::to_string(1000 + thousandths).substr(1));
}

// One channel's settings, written and read back through the class-compliant interface and the
// driver's own measurement interface; the values are the channel's own.
void DriveChannel(ITavrolenDC* root, int number)
{
    CComPtr<IIviDCPwrOutput> output = Channel<IIviDCPwrOutput>(root, number);
    CComPtr<ITavrolenDCChannelMeasure> measure = Channel<ITavrolenDCChannelMeasure>(root, number);
    ASSERT_TRUE(output && measure);
    for (int round = 0; round < kRounds; ++round) {
        const double level = Decimal(number, round * 10);
        const double limit = Decimal(0, number * 100 + round);
        const VARIANT_BOOL enabled = round % 2 == 0 ? VARIANT_TRUE : VARIANT_FALSE;
        const LONG average = 1 + (number + round) % 5;
        double readLevel = 0;
        double readLimit = 0;
        double measured = -1;
        VARIANT_BOOL readEnabled = 7;
        LONG readAverage = 0;
        ASSERT_EQ(output->put_VoltageLevel(level), S_OK);
        ASSERT_EQ(output->put_CurrentLimit(limit), S_OK);
        ASSERT_EQ(output->put_Enabled(enabled), S_OK);
        ASSERT_EQ(output->put_TriggerSource(IviDCPwrTriggerSourceSwTrigFunc), S_OK);
        ASSERT_EQ(measure->put_VoltageAverageCount(average), S_OK);
        ASSERT_EQ(output->get_VoltageLevel(&readLevel), S_OK);
        ASSERT_EQ(output->get_CurrentLimit(&readLimit), S_OK);
        ASSERT_EQ(output->get_Enabled(&readEnabled), S_OK);
        ASSERT_EQ(measure->get_VoltageAverageCount(&readAverage), S_OK);
        ASSERT_EQ(output->Measure(IviDCPwrMeasurementVoltage, &measured), S_OK);
        ASSERT_EQ(output->Measure(IviDCPwrMeasurementCurrent, &measured), S_OK);
        ASSERT_EQ(readLevel, level) << "channel " << number;
        ASSERT_EQ(readLimit, limit) << "channel " << number;
        ASSERT_EQ(readEnabled, enabled) << "channel " << number;
        ASSERT_EQ(readAverage, average) << "channel " << number;
    }
}

// Root members that leave the settings alone: the error query (which must find no error), the
// class trigger of all channels, and the identity.
void DriveRoot(ITavrolenDC* root, const std::atomic<bool>& channelsDone)
{
    CComPtr<IIviDriverUtility> utility = QueryAs<IIviDriverUtility>(root);
    CComPtr<IIviDCPwrTrigger> trigger = QueryAs<IIviDCPwrTrigger>(root);
    CComPtr<IIviDriverIdentity> identity = QueryAs<IIviDriverIdentity>(root);
    ASSERT_TRUE(utility && trigger && identity);
    ASSERT_EQ(trigger->Initiate(), S_OK);
    for (int round = 0; round < kRounds || !channelsDone.load(); ++round) {
        LONG code = -1;
        CComBSTR message;
        ASSERT_EQ(utility->ErrorQuery(&code, &message), S_OK);
        ASSERT_EQ(code, 0) << Text(message);
        ASSERT_EQ(trigger->SendSoftwareTrigger(), S_OK) << TakeErrorDescription();
        CComBSTR model;
        ASSERT_EQ(identity->get_InstrumentModel(&model), S_OK);
        ASSERT_EQ(Text(model), "TVN40-15");
        if (round > 10 * kRounds) break;
    }
}

// A second driver opened and closed over and over; a channel held across Close answers
// not-initialized and never reaches the instrument.
void ReopenSecondDriver(const std::string& resource)
{
    CComPtr<ITavrolenDC> second = CreateRoot();
    ASSERT_TRUE(second);
    for (int round = 0; round < kReopenRounds; ++round) {
        ASSERT_EQ(Initialize(second, resource, ""), S_OK) << TakeErrorDescription();
        CComPtr<IIviDCPwrOutput> held = Channel<IIviDCPwrOutput>(second, 9 + round % 20);
        ASSERT_TRUE(held);
        double level = -1;
        ASSERT_EQ(held->get_TriggeredVoltageLevel(&level), S_OK);
        ASSERT_EQ(second->Close(), S_OK);
        ASSERT_EQ(held->put_VoltageLevel(1.0), MessageResult(12));
        ASSERT_EQ(TakeErrorDescription(), "TavrolenDC: A connection to the instrument has not been established.");
    }
}

class DriverStress : public RootTest {};

TEST_F(DriverStress, ManyThreadsOnOneDriverAndASecondDriverReopened)
{
    tdcsim::TcpInstrument instrument;
    ASSERT_EQ(Initialize(root, instrument.ResourceName(), ""), S_OK) << TakeErrorDescription();
    instrument.Logic().ClearReceived();
    {
        Watchdog watchdog;
        std::atomic<bool> channelsDone{false};
        std::vector<std::thread> channels;
        for (int number = 1; number <= kChannelThreads; ++number)
            channels.emplace_back([&, number] { DriveChannel(root, number); });
        std::thread rootThread([&] { DriveRoot(root, channelsDone); });
        std::thread second([&] { ReopenSecondDriver(instrument.ResourceName()); });
        for (std::thread& t : channels) t.join();
        channelsDone = true;
        rootThread.join();
        second.join();
    }

    const std::vector<std::string> received = instrument.Logic().Received();
    EXPECT_GT(received.size(), static_cast<size_t>(kChannelThreads * kRounds * 10));
    size_t unknown = 0;
    for (const std::string& line : received) {
        if (!IsKnownMessage(line) && unknown++ < 10) ADD_FAILURE() << "not a whole known message: '" << line << "'";
    }
    EXPECT_EQ(unknown, 0u);
    // Each channel ends on its own last values.
    for (int number = 1; number <= kChannelThreads; ++number) {
        const std::string channel = std::to_string(number);
        EXPECT_EQ(instrument.Logic().Setting("SOUR" + channel + ":VOLT"),
                  std::optional<std::string>(std::to_string(number) + ".29"));
    }
    EXPECT_EQ(instrument.Logic().Handle(":SYST:ERR:NEXT?"), std::optional<std::string>("0,\"No error\""));
}

}  // namespace
