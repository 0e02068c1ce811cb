// FormatCommand on typical command templates. Goal: a one-number command at most 1.2 times the
// cost of snprintf of the same template into a character array (the anchor, measured in the same
// run), printed as "RATIO formatcommand_one_number".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchratio.h"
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

// The anchor: the C library alone.
bool SnprintfOneNumber()
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, "VOLT %.15lg", 12.5);
    benchmark::DoNotOptimize(text);
    return n > 0;
}

void BM_OneNumberSnprintf(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(SnprintfOneNumber());
}
BENCHMARK(BM_OneNumberSnprintf);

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

int main(int argc, char** argv)
{
    std::string out;
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<benchratio::Goal> {
        return {{"formatcommand_one_number",
                                      [&] {
                                          out.clear();
                                          return FormatCommand(out, nullptr, "VOLT %.15lg", 12.5) == S_OK;
                                      },
                                      SnprintfOneNumber}};
    });
}
