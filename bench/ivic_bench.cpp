// A setting and a query of a simulating driver through the C functions and through the COM
// interface, side by side: the difference is the cost of the IVI-C layer (session lookup, selector,
// channel resolution, conversions). Goals: a query and a setting through C at most 1.4 times the
// same COM member called directly (the anchor, measured in the same run), printed as
// "RATIO ivic_query" and "RATIO ivic_setting".
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "TavrolenDC.h"
#include "bench/benchratio.h"
#include "bench/privateregistry.h"
#include "platform/win32/clocktesting.h"
#include "tavrolendc/itavrolendcchannelmeasure.h"
#include "tavrolendcdriver/ivic/channelresolvers.h"
#include "tests/tavrolendcdriver/ivic/ivicroot.h"

namespace {

// Each benchmark builds its own simulated session, which opens the driver through the C functions
// and then resolves Channel1 to the COM interface behind the same session. The C loops pass the
// session handle and channel name on every call, while the COM loops use the pointer resolved once
// in the constructor. main keeps one more session for the ratio goals, which pair the two routes
// as measured side and anchor. Sessions must not overlap, because PrivateRegistry sets one
// process-wide environment variable and its destructor unsets it.
class SimulatedSession {
public:
    SimulatedSession()
    {
        ivictesting::RegisterRootClass();
        m_status = TavrolenDC_InitWithOptions(const_cast<ViRsrc>("x"), VI_FALSE, VI_FALSE, "Simulate=1", &m_vi);
        // Any status but VI_SUCCESS stops here, positive warnings included, and leaves m_measure
        // null.
        if (m_status != VI_SUCCESS) return;
        std::vector<CComPtr<ITavrolenDCChannelMeasure>> channels;
        m_status = ResolveChannelInterfaces(m_vi, "Channel1", VI_FALSE, &channels);
        // The copied CComPtr holds its own reference, so the interface outlives the local vector.
        if (m_status == VI_SUCCESS) m_measure = channels.front();
    }
    ~SimulatedSession()
    {
        // The channel reference goes before the session that supplied it is closed; member
        // destructors would release it only after this body.
        m_measure.Release();
        if (m_vi != VI_NULL) TavrolenDC_close(m_vi);
    }
    bool Ready(benchmark::State& state) const
    {
        if (m_status != VI_SUCCESS) state.SkipWithError("no simulated session");
        return m_status == VI_SUCCESS;
    }
    ViSession vi() const { return m_vi; }
    ITavrolenDCChannelMeasure* measure() const { return m_measure; }

private:
    // Declared first, so the registry folder exists before the constructor body registers the
    // class, and is removed after the other members are gone.
    benchregistry::PrivateRegistry m_registry;
    ScopedFakeClock m_clock;
    ViSession m_vi = VI_NULL;
    ViStatus m_status = VI_SUCCESS;
    CComPtr<ITavrolenDCChannelMeasure> m_measure;
};

void BM_SettingThroughC(benchmark::State& state)
{
    SimulatedSession session;
    if (!session.Ready(state)) return;
    // The loop discards the status; the goals in main do compare it.
    for (auto _ : state)
        benchmark::DoNotOptimize(TavrolenDC_SetAttributeViInt32(session.vi(), "Channel1",
                                                                TAVROLENDC_ATTR_MEASURE_VOLTAGE_AVERAGE_COUNT, 3));
}
BENCHMARK(BM_SettingThroughC);

void BM_SettingThroughCom(benchmark::State& state)
{
    SimulatedSession session;
    if (!session.Ready(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(session.measure()->put_VoltageAverageCount(3));
}
BENCHMARK(BM_SettingThroughCom);

void BM_QueryThroughC(benchmark::State& state)
{
    SimulatedSession session;
    if (!session.Ready(state)) return;
    ViReal64 voltage = 0;
    for (auto _ : state) benchmark::DoNotOptimize(TavrolenDC_MeasureVoltage(session.vi(), "Channel1", &voltage));
}
BENCHMARK(BM_QueryThroughC);

void BM_QueryThroughCom(benchmark::State& state)
{
    SimulatedSession session;
    if (!session.Ready(state)) return;
    double voltage = 0;
    for (auto _ : state) benchmark::DoNotOptimize(session.measure()->MeasureVoltage(&voltage));
}
BENCHMARK(BM_QueryThroughCom);

}  // namespace

int main(int argc, char** argv)
{
    // Lives in main because the goal callbacks run after the lambda that fills it has returned,
    // and they hold only a raw handle and pointer.
    std::optional<SimulatedSession> session;
    ViReal64 voltage = 0;
    double comVoltage = 0;
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<benchratio::Goal> {
        session.emplace();
        const ViSession vi = session->vi();
        ITavrolenDCChannelMeasure* measure = session->measure();
        // A non-null pointer means both opening and channel resolution succeeded. Otherwise each
        // callback returns false before it touches the handle or the null pointer.
        const bool ready = measure != nullptr;
        return {{"ivic_query", [=, &voltage] { return ready && TavrolenDC_MeasureVoltage(vi, "Channel1", &voltage) == VI_SUCCESS; },
                 [=, &comVoltage] { return ready && measure->MeasureVoltage(&comVoltage) == S_OK; }},
                {"ivic_setting",
                 [=] {
                     return ready && TavrolenDC_SetAttributeViInt32(vi, "Channel1",
                                                                    TAVROLENDC_ATTR_MEASURE_VOLTAGE_AVERAGE_COUNT,
                                                                    3) == VI_SUCCESS;
                 },
                 [=] { return ready && measure->put_VoltageAverageCount(3) == S_OK; }}};
    });
}
