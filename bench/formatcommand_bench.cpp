// FormatCommand on typical command templates. Goals: a one-number command at most 1.2 times the
// cost of snprintf of the same template into a character array (the anchor, measured in the same
// run), printed as "RATIO formatcommand_one_number"; and every command template of the driver's
// member rows in turn, each with its arguments (the channel 1, 12.5 for a real, a short text, an
// enumeration's word), at most 1.3 times snprintf of the same texts, "RATIO formatcommand_all_rows";
// and N distinct templates made from those in turn, as a caller with many templates of its own,
// "RATIO formatcommand_<N>_templates" for N 1,000 and 4,000 (within the token cache's 4,096) at
// most 2 times snprintf of the same texts, and for 5,000 and 20,000 (past it) no worse than the
// token cache of e196ed8 in the same run: the same program built with that cache in place of the
// library's (bench/anchor/e196ed8_formattoken.cpp, target formatcommand_e196ed8_bench) measures
// those two rows and prints "ANCHOR formatcommand_<N>_templates"; this program runs it after its own
// goals and passes its lines on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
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
// ("T2000.17 SOUR%d:VOLT %.15lg", the list's size first, so that no two lists share a text), for a caller that formats more templates than the cache holds; the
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
        prefix += std::to_string(count);
        prefix += '.';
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

#ifdef TDC_FORMAT_ANCHOR
// Built with e196ed8's token cache: only the rows past the library's cache size.
constexpr size_t kManyTemplates[] = {5000, 20000};
constexpr const char* kManyLine = "ANCHOR";
#else
constexpr size_t kManyTemplates[] = {1000, 4000, 5000, 20000};
constexpr const char* kManyLine = "RATIO";
#endif

// The anchor program's lines, passed on; false when it could not be run.
bool RunAnchor()
{
#ifdef TDC_FORMAT_ANCHOR_PROGRAM
    FILE* anchor = ::popen(TDC_FORMAT_ANCHOR_PROGRAM " --ratios_only", "r");
    if (anchor == nullptr) return false;
    char line[256];
    while (std::fgets(line, sizeof line, anchor) != nullptr)
        if (std::string_view(line).rfind("ANCHOR ", 0) == 0) std::fputs(line, stdout);
    return ::pclose(anchor) == 0;
#else
    return true;
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out;
    std::vector<std::string> names;
    const int status = benchratio::RunAndReport(argc, argv, [&]() -> std::vector<benchratio::Goal> {
        auto formatter = std::make_shared<WordFormatter>();
        auto templates = std::make_shared<std::vector<Template>>(AllRowTemplates(formatter.get()));
        // The goal of a list of templates: each side goes through them in turn on its own, a batch
        // once through all of them.
        auto inTurn = [](std::shared_ptr<std::vector<Template>> list) {
            return [list, next = size_t{0}]() mutable -> const Template& {
                const Template& t = (*list)[next];
                next = (next + 1) % list->size();
                return t;
            };
        };
        auto everyTemplate = [&out, formatter, inTurn](const char* name,
                                                                std::shared_ptr<std::vector<Template>> list,
                                                                const char* line = "RATIO") {
            return benchratio::Goal{name,
                                    [&out, formatter, list, step = inTurn(list)]() mutable {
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
                                    static_cast<int>(std::max<size_t>(list->size(), 1)),
                                    false,
                                    line};
        };
        std::vector<benchratio::Goal> goals;
#ifndef TDC_FORMAT_ANCHOR
        goals.push_back({"formatcommand_one_number",
                         [&] {
                             out.clear();
                             return FormatCommand(out, nullptr, "VOLT %.15lg", 12.5) == S_OK;
                         },
                         SnprintfOneNumber});
        goals.push_back(everyTemplate("formatcommand_all_rows", templates));
#endif
        // Each list of templates has texts of its own, so that no list meets another's in the cache.
        names.reserve(std::size(kManyTemplates));
        for (size_t count : kManyTemplates) {
            names.push_back("formatcommand_" + std::to_string(count) + "_templates");
            auto storage = std::make_shared<std::vector<std::string>>();
            // The list holds its texts' storage with it.
            auto many = std::shared_ptr<std::vector<Template>>(
                new std::vector<Template>(ManyTemplates(*templates, count, *storage, formatter.get())),
                [storage](std::vector<Template>* list) { delete list; });
            goals.push_back(everyTemplate(names.back().c_str(), many, kManyLine));
        }
        return goals;
    });
    return RunAnchor() ? status : 1;
}
