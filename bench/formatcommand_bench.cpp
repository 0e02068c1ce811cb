// FormatCommand on typical command templates; the goal is under 1 us for a one-number command.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dfw/format/dfwcommandstringwriter.h"

namespace {

class BoolFormatter : public IEnumFormatter {
public:
    HRESULT EnumToString(const char*, LONG value, std::string* word) override
    {
        *word = value ? "ON" : "OFF";
        return S_OK;
    }
    HRESULT EnumFromString(const char*, const char*, LONG*) override { return E_NOTIMPL; }
    LONG GetMaxCommandLength(const char*) override { return 3; }
};

void BM_OneNumber(benchmark::State& state)
{
    std::string out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(FormatCommand(out, nullptr, "VOLT %.15lg", 12.5));
    }
}
BENCHMARK(BM_OneNumber);

void BM_ChannelAndNumber(benchmark::State& state)
{
    std::string out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(FormatCommand(out, nullptr, "SOUR%d:VOLT %.15lg", 1, 12.5));
    }
}
BENCHMARK(BM_ChannelAndNumber);

void BM_Enumeration(benchmark::State& state)
{
    BoolFormatter formatter;
    std::string out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(FormatCommand(out, &formatter, "OUTP%d:STAT %{VARIANT_BOOL}s", 1, -1));
    }
}
BENCHMARK(BM_Enumeration);

void BM_HundredElementList(benchmark::State& state)
{
    std::vector<double> values(100);
    for (size_t i = 0; i < values.size(); ++i) values[i] = 0.25 * static_cast<double>(i);
    std::string out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(FormatCommand(out, nullptr, "PROG1:VOLT %,100lf", values.data()));
    }
}
BENCHMARK(BM_HundredElementList);

}  // namespace
