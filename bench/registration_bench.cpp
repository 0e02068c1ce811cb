// DllRegisterServer and DllUnregisterServer of the driver library in a private registry: their
// time, and how many hive files each writes (every write is a temporary file, an fsync and a rename).
#include <chrono>
#include <vector>

#include "bench/benchregistry.h"
#include "platform/win32/registryhive.h"

namespace {

using namespace benchregistry;

std::vector<double> g_registerWrites;
std::vector<double> g_unregisterWrites;

extern "C" __attribute__((noinline)) HRESULT bench_register_once(const DriverModule& module)
{
    ++g_measuredCalls;
    return module.Call("DllRegisterServer");
}

void BM_RegisterAndUnregister(benchmark::State& state)
{
    PrivateRegistry registry;
    DriverModule module;
    if (!registry.ok() || !module.ok()) return state.SkipWithError("no driver library");
    for (auto _ : state) {
        unsigned long long before = tdc::registry::HiveWriteCount();
        HRESULT registered = bench_register_once(module);
        unsigned long long between = tdc::registry::HiveWriteCount();
        HRESULT unregistered = module.Call("DllUnregisterServer");
        unsigned long long after = tdc::registry::HiveWriteCount();
        if (FAILED(registered) || FAILED(unregistered)) return state.SkipWithError("registration failed");
        g_registerWrites.push_back(static_cast<double>(between - before));
        g_unregisterWrites.push_back(static_cast<double>(after - between));
    }
}
BENCHMARK(BM_RegisterAndUnregister)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return RunAndReport(argc, argv,
                        {{"register_hive_writes", [] { return Median(g_registerWrites); }},
                         {"unregister_hive_writes", [] { return Median(g_unregisterWrites); }}});
}
