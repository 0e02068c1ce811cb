// Initialize and Close of a simulating driver created through COM, with the driver registered in
// the registry as an installation has it: what Initialize costs besides the instrument, most of it
// the registry look-ups of the trace listener category. It runs on the system clock, after the
// hives have settled, as a user's program meets them.
#include <chrono>
#include <vector>

#include "bench/benchregistry.h"
#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/classtable.h"
#include "tavrolendc/itavrolendc.h"
#include "tavrolendcdriver/tavrolendcids.h"

namespace {

using namespace benchregistry;

std::vector<double> g_initializeMicroseconds;

// Kept out of line so that an instruction count can be taken of exactly one Initialize
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect=bench_initialize_once).
extern "C" __attribute__((noinline)) HRESULT bench_initialize_once(IIviDriver* driver, BSTR resource, BSTR options)
{
    ++g_measuredCalls;
    return driver->Initialize(resource, VARIANT_FALSE, VARIANT_FALSE, options);
}

class RegisteredDriver {
public:
    RegisteredDriver()
    {
        if (!registry_.ok() || !module_.ok() || FAILED(module_.Call("DllRegisterServer"))) return;
        registry_.Settle();
        CoCreateInstance(CLSID_TavrolenDC, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IIviDriver),
                         reinterpret_cast<void**>(&driver_));
    }
    ~RegisteredDriver() { driver_.Release(); }
    IIviDriver* driver() const { return driver_; }

private:
    PrivateRegistry registry_;
    DriverModule module_;
    CComPtr<IIviDriver> driver_;
};

void BM_InitializeSimulated(benchmark::State& state)
{
    RegisteredDriver session;
    if (!session.driver()) return state.SkipWithError("no registered driver");
    CComBSTR resource("x");
    CComBSTR options("Simulate=1");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        HRESULT hr = bench_initialize_once(session.driver(), resource, options);
        auto stop = std::chrono::steady_clock::now();
        session.driver()->Close();
        if (FAILED(hr)) return state.SkipWithError("Initialize failed");
        double seconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(seconds);
        g_initializeMicroseconds.push_back(seconds * 1e6);
    }
}
BENCHMARK(BM_InitializeSimulated)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    return RunAndReport(argc, argv, {{"initialize_sim_us", [] { return Median(g_initializeMicroseconds); }}});
}
