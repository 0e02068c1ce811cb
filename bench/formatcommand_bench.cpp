// FormatCommand on typical command templates. Goals: a one-number command at most 1.2 times the
// cost of snprintf of the same template into a character array (the anchor, measured in the same
// run), printed as "RATIO formatcommand_one_number"; and every command template of the driver's
// member rows in turn, each with its arguments (the channel 1, 12.5 for a real, a short text, an
// enumeration's word), at most 1.3 times snprintf of the same texts, "RATIO formatcommand_all_rows";
// and 2,000 distinct templates made from those in turn, as a caller with many templates of its own,
// at most 2 times snprintf of the same texts, "RATIO formatcommand_2000_templates".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchratio.h"
#include "dfw/core/dfwinterfacelayer.h"
#include "dfw/format/dfwcommandstringwriter.h"
#include "dfw/format/dfwformattoken.h"
#include "platform/atl/combstr.h"
#include "tavrolendcdriver/rows/rowdump.h"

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

// ---------------------------------------------------------------- every template of the member rows

// An enumeration placeholder's word, whatever its type.
class WordFormatter final : public IEnumFormatter {
public:
    HRESULT EnumToString(const char*, LONG, std::string* word) override
    {
        *word = "ON";
        return S_OK;
    }
    HRESULT EnumFromString(const char*, const char*, LONG*) override { return E_NOTIMPL; }
    LONG GetMaxCommandLength(const char*) override { return 2; }
};

// The argument of one conversion: 'i' an integer (a channel, a count, a short, a byte), 'd' a real,
// 's' a text, 'e' an enumeration; FormatCommand takes the driver's types, snprintf the C ones.
template <char Kind>
auto DriverArgument()
{
    static const CComBSTR text("ABC");
    if constexpr (Kind == 'd') return 12.5;
    else if constexpr (Kind == 's') return static_cast<BSTR>(text);
    else return LONG{1};
}
template <char Kind>
auto CArgument()
{
    if constexpr (Kind == 'd') return 12.5;
    else if constexpr (Kind == 's') return "ABC";
    else if constexpr (Kind == 'e') return "ON";
    else return 1;
}

struct Template {
    std::string kinds;    // one letter per conversion, in order
    const char* format;   // the row's own template
    std::string cFormat;  // the same text for snprintf
    HRESULT (*expand)(std::string&, IEnumFormatter*, const char*) = nullptr;
    int (*print)(char*, size_t, const char*) = nullptr;
};

// The call of one list of conversions; a trailing 0 keeps snprintf's argument list non-empty.
template <char... Kinds>
struct Shape {
    static constexpr char kKinds[] = {Kinds..., '\0'};
    static HRESULT Format(std::string& out, IEnumFormatter* formatter, const char* format)
    {
        return FormatCommand(out, formatter, format, DriverArgument<Kinds>()...);
    }
    static int Print(char* out, size_t size, const char* format)
    {
        return std::snprintf(out, size, format, CArgument<Kinds>()..., 0);
    }
};

// Every list of conversions the member rows' templates hold; a template with another one fails the
// goal, which then names it.
template <class... Shapes>
bool ChooseShape(Template& t)
{
    return (... || (t.kinds == Shapes::kKinds && (t.expand = &Shapes::Format, t.print = &Shapes::Print, true)));
}
bool ChooseRowShape(Template& t)
{
    return ChooseShape<Shape<>, Shape<'e'>, Shape<'s'>, Shape<'i'>, Shape<'i', 'i'>, Shape<'i', 'i', 'i'>,
                       Shape<'i', 'e'>, Shape<'i', 's'>, Shape<'i', 's', 'i'>, Shape<'i', 'i', 's'>,
                       Shape<'i', 'd'>, Shape<'i', 'd', 'd'>, Shape<'i', 'd', 'd', 'd'>, Shape<'i', 'd', 'd', 'd', 'd'>,
                       Shape<'i', 'd', 'd', 'd', 'd', 'd'>,
                       Shape<'i', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd'>, Shape<'i', 'i', 'd'>,
                       Shape<'i', 'i', 'd', 'd', 'd', 'd'>, Shape<'i', 'i', 'd', 'd', 'd', 'd', 'd'>>(t);
}

// The conversions of a template and the same text for snprintf, from the engine's own tokens.
bool Describe(Template& t)
{
    CFormatTokenArray tokens;
    if (FAILED(CFormattedIo::TokenizePrintfFormat(t.format, tokens))) return false;
    for (const CFormatToken& token : tokens) {
        std::string text(token.start, static_cast<size_t>(token.length));
        switch (token.kind) {
        case PRINTF_LITERAL: t.cFormat += text; break;
        case PRINTF_INTEGER:
            // The byte size ("%bd") is the driver's own; the value goes to snprintf as an int.
            if (text.size() > 2 && text[text.size() - 2] == 'b') text.erase(text.size() - 2, 1);
            t.kinds += 'i';
            t.cFormat += text;
            break;
        case PRINTF_REAL:
            t.kinds += 'd';
            t.cFormat += text;
            break;
        case PRINTF_STRING:
            if (text.find("$B") == std::string::npos) return false;
            t.kinds += 's';
            t.cFormat += text.find('Q') != std::string::npos ? "\"%s\"" : "%s";
            break;
        case PRINTF_ENUM:
            t.kinds += 'e';
            t.cFormat += "%s";
            break;
        default: return false;
        }
    }
    return ChooseRowShape(t);
}

// The templates, each checked to give the same text both ways; empty (and the reason printed) when
// one does not.
std::vector<Template> AllRowTemplates(IEnumFormatter* formatter)
{
    std::vector<Template> templates;
    ForEachTavrolenDCMemberRow([&](const char*, const MemberRowEntry& entry) {
        if (entry.row->command != nullptr) templates.push_back(Template{{}, entry.row->command, {}});
    });
    for (Template& t : templates) {
        std::string driverText;
        char cText[512];
        if (!Describe(t) || FAILED(t.expand(driverText, formatter, t.format)) ||
            t.print(cText, sizeof cText, t.cFormat.c_str()) < 0 || driverText != cText) {
            std::printf("no snprintf text for the template \"%s\"\n", t.format);
            return {};
        }
    }
    return templates;
}

// `count` distinct templates made from the rows' own, in turn, each behind a prefix of its own
// ("T17 SOUR%d:VOLT %.15lg"), for a caller that formats more templates than the cache holds; the
// texts live in `storage`. Each is checked as the rows' are.
std::vector<Template> ManyTemplates(const std::vector<Template>& rows, size_t count, std::vector<std::string>& storage,
                                    IEnumFormatter* formatter)
{
    std::vector<Template> templates;
    if (rows.empty()) return templates;
    storage.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Template& row = rows[i % rows.size()];
        std::string prefix = "T";
        prefix += std::to_string(i);
        prefix += ' ';
        storage.push_back(prefix + row.format);
        templates.push_back(Template{row.kinds, storage.back().c_str(), prefix + row.cFormat, row.expand, row.print});
        std::string driverText;
        char cText[512];
        const Template& t = templates.back();
        if (FAILED(t.expand(driverText, formatter, t.format)) || t.print(cText, sizeof cText, t.cFormat.c_str()) < 0 ||
            driverText != cText) {
            std::printf("no snprintf text for the template \"%s\"\n", t.format);
            return {};
        }
    }
    return templates;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out;
    return benchratio::RunAndReport(argc, argv, [&]() -> std::vector<benchratio::Goal> {
        auto formatter = std::make_shared<WordFormatter>();
        auto templates = std::make_shared<std::vector<Template>>(AllRowTemplates(formatter.get()));
        auto storage = std::make_shared<std::vector<std::string>>();
        auto many = std::make_shared<std::vector<Template>>(ManyTemplates(*templates, 2000, *storage, formatter.get()));
        // The goal of a list of templates: each side goes through them in turn on its own, a batch
        // once through all of them.
        auto inTurn = [](std::shared_ptr<std::vector<Template>> list) {
            return [list, next = size_t{0}]() mutable -> const Template& {
                const Template& t = (*list)[next];
                next = (next + 1) % list->size();
                return t;
            };
        };
        auto everyTemplate = [&out, formatter, storage, inTurn](const char* name,
                                                                std::shared_ptr<std::vector<Template>> list) {
            return benchratio::Goal{name,
                                    [&out, formatter, storage, list, step = inTurn(list)]() mutable {
                                        if (list->empty()) return false;
                                        const Template& t = step();
                                        out.clear();
                                        return t.expand(out, formatter.get(), t.format) == S_OK;
                                    },
                                    [list, step = inTurn(list)]() mutable {
                                        if (list->empty()) return false;
                                        const Template& t = step();
                                        char text[512];
                                        const int n = t.print(text, sizeof text, t.cFormat.c_str());
                                        benchmark::DoNotOptimize(text);
                                        return n > 0;
                                    },
                                    static_cast<int>(std::max<size_t>(list->size(), 1))};
        };
        return {{"formatcommand_one_number",
                 [&] {
                     out.clear();
                     return FormatCommand(out, nullptr, "VOLT %.15lg", 12.5) == S_OK;
                 },
                 SnprintfOneNumber},
                everyTemplate("formatcommand_all_rows", templates),
                everyTemplate("formatcommand_2000_templates", many)};
    });
}
