// The cost of one member call through its COM entry and the traced body, in simulation so that
// no I/O is measured: a setter that is range-checked and formats its command, a getter answered
// from the state cache, and a sub-interface getter.
#include <benchmark/benchmark.h>

#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "tavrolendc/tavrolendccom.h"
#include "tavrolendcdriver/root/tavrolendc.h"

namespace {

class SimulatedChannel {
public:
    SimulatedChannel()
    {
        CComObject<TavrolenDC>* object = nullptr;
        CComObject<TavrolenDC>::CreateInstance(&object);
        object->QueryInterface(IID_OF(ITavrolenDC), reinterpret_cast<void**>(&m_root));
        m_root->Initialize(CComBSTR(""), VARIANT_FALSE, VARIANT_FALSE, CComBSTR("Simulate=true"));
        CComPtr<ITavrolenDCChannels> channels;
        m_root->get_Channels(&channels);
        channels->get_Item(CComBSTR("Channel2"), &m_channel);
        m_channel->QueryInterface(IID_OF(ITavrolenDCChannelMeasure), reinterpret_cast<void**>(&m_measure));
        m_channel->QueryInterface(IID_OF(ITavrolenDCChannelOutput), reinterpret_cast<void**>(&m_output));
    }
    ~SimulatedChannel() { m_root->Close(); }

    CComPtr<ITavrolenDC> m_root;
    CComPtr<ITavrolenDCChannel> m_channel;
    CComPtr<ITavrolenDCChannelMeasure> m_measure;
    CComPtr<ITavrolenDCChannelOutput> m_output;
};

void BM_RangeCheckedSetter(benchmark::State& state)
{
    SimulatedChannel channel;
    for (auto _ : state) benchmark::DoNotOptimize(channel.m_measure->put_VoltageAverageCount(3));
}
BENCHMARK(BM_RangeCheckedSetter);

void BM_CachedGetter(benchmark::State& state)
{
    SimulatedChannel channel;
    VARIANT_BOOL inhibit = 0;
    for (auto _ : state) benchmark::DoNotOptimize(channel.m_output->get_RemoteInhibit(&inhibit));
}
BENCHMARK(BM_CachedGetter);

void BM_SubInterfaceGetter(benchmark::State& state)
{
    SimulatedChannel channel;
    for (auto _ : state) {
        CComPtr<ITavrolenDCChannelStatus> status;
        benchmark::DoNotOptimize(channel.m_channel->get_Status(&status));
    }
}
BENCHMARK(BM_SubInterfaceGetter);

}  // namespace
