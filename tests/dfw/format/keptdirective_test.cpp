// A command template is formatted from the directives kept with its cached tokens. Whatever the
// thread formatted before, from whichever address, and once its cache is full, the text and the
// result must be those of the same directive written with "*" (which is read from its text on
// every call) and the same width or precision as argument.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "dfw/format/dfwcommandstringwriter.h"
#include "dfw/format/dfwformattoken.h"
#include "platform/com/bstr.h"
#include "tests/dfw/core/fakeenumformatter.h"

namespace {

// One directive (the only conversion of its format), kept ("%5d") and starred ("%*d" with 5), and the kind of its argument:
// 'i' LONG, 'b' byte, 'h' short, 'I' 64-bit, 'd' double, 's' char*, 'B' BSTR, 'C' std::string*,
// 'e' enumeration value, 'v' VARIANT_BOOL.
struct Directive {
    const char* kept;
    const char* starred;
    int star;
    char kind;
};

const Directive kDirectives[] = {
    {"SOUR%d:VOLT?", "SOUR%*d:VOLT?", 0, 'i'},
    {"%-5d|", "%-*d|", 5, 'i'},
    {"%05i", "%0*i", 5, 'i'},
    {"%+12x", "%+*x", 12, 'i'},
    {"%#o", "%#*o", 0, 'i'},
    {"%.3u", "%.*u", 3, 'i'},
    {"STAT:PROT:ENAB %bd", "STAT:PROT:ENAB %*bd", 0, 'b'},
    {"%4bx", "%*bx", 4, 'b'},
    {"SYST:NET:PORT %hd", "SYST:NET:PORT %*hd", 0, 'h'},
    {"%-7hu|", "%-*hu|", 7, 'h'},
    {"%Id", "%*Id", 0, 'I'},
    {"%20Ix", "%*Ix", 20, 'I'},
    {"%ld", "%*ld", 0, 'i'},
    {"%99999999d", "%*d", 99999999, 'i'},
    {"VOLT %.15lg", "VOLT %.*lg", 15, 'd'},
    {"%12.3e", "%12.*e", 3, 'd'},
    {"% -9.2E|", "% -*.2E|", 9, 'd'},
    {"%+08.1f", "%+0*.1f", 8, 'd'},
    {"%#G", "%#*G", 0, 'd'},
    {"%Lf", "%*Lf", 0, 'd'},
    {"%.70000f", "%.*f", 70000, 'd'},
    {"SYST:NET:HOST %$Bs", "SYST:NET:HOST %*$Bs", 0, 'B'},
    {"%-6$BQs|", "%-*$BQs|", 6, 'B'},
    {"%.2$Bqs", "%.*$Bqs", 2, 'B'},
    {"%8s", "%*s", 8, 's'},
    {"%.4qs", "%.*qs", 4, 's'},
    {"%Qs", "%*Qs", 0, 's'},
    {"%-5$Cs|", "%-*$Cs|", 5, 'C'},
    {"%$CQs", "%*$CQs", 0, 'C'},
    {"OUTP:STAT %{VARIANT_BOOL}s", "OUTP:STAT %{VARIANT_BOOL}*s", 0, 'v'},
    {"%{ TavrolenDCPolarityEnum }-6qs|", "%{ TavrolenDCPolarityEnum }-*qs|", 6, 'e'},
    {"%{TavrolenDCPolarityEnum}.2Qs", "%{TavrolenDCPolarityEnum}.*Qs", 2, 'e'},
    {"%{NoSuchEnum}s", "%{NoSuchEnum}*s", 0, 'e'},
    {"%@H5d", "%@H*d", 5, 'i'},
    {"A%%B %d\n", "A%%B %*d\n", 0, 'i'},
};

const LONG kIntegers[] = {0, 1, -1, 255, 256, 65535, -32768, 2147483647, -2147483647 - 1};
const __int64 kWideIntegers[] = {0, -1, 1LL << 40, 9223372036854775807LL, -9223372036854775807LL - 1};
const double kReals[] = {12.5, -0.0, 0.1, 1e300, 1e-7, 2.5, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};
const char* const kTexts[] = {"", "ABC", "it's", "long text"};
const LONG kWords[] = {0, 1, 7};
const LONG kBools[] = {-1, 0};

// How many values a kind has.
size_t ValueCount(char kind)
{
    switch (kind) {
    case 'I': return std::size(kWideIntegers);
    case 'd': return std::size(kReals);
    case 's':
    case 'B':
    case 'C': return std::size(kTexts);
    case 'e': return std::size(kWords);
    case 'v': return std::size(kBools);
    default: return std::size(kIntegers);
    }
}

// The format with its argument (after the star's, when given), as the driver's rows pass them.
template <class... Star>
HRESULT Format(std::string& out, IEnumFormatter* formatter, const char* format, char kind, size_t n, Star... star)
{
    switch (kind) {
    case 'b':
    case 'h':
    case 'i': return FormatCommand(out, formatter, format, star..., kIntegers[n]);
    case 'e': return FormatCommand(out, formatter, format, star..., kWords[n]);
    case 'I': return FormatCommand(out, formatter, format, star..., kWideIntegers[n]);
    case 'd': return FormatCommand(out, formatter, format, star..., kReals[n]);
    case 's': return FormatCommand(out, formatter, format, star..., kTexts[n]);
    case 'C': {
        const std::string text = kTexts[n];
        return FormatCommand(out, formatter, format, star..., &text);
    }
    case 'B': {
        BSTR text = BstrFromNarrow(kTexts[n]);
        const HRESULT hr = FormatCommand(out, formatter, format, star..., text);
        SysFreeString(text);
        return hr;
    }
    case 'v': return FormatCommand(out, formatter, format, star..., static_cast<int>(kBools[n]));
    default: return E_FAIL;
    }
}

struct Outcome {
    HRESULT hr;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "hr 0x" << std::hex << static_cast<uint32_t>(o.hr) << std::dec << " \"" << o.text << '"';
}

// Every directive and value, the kept form from a copy of its text at the given address;
// the number of outcomes that differ from the starred form's (each reported).
int CompareAll(std::vector<char>& at, const char* when)
{
    int differing = 0;
    for (const Directive& d : kDirectives) {
        for (size_t n = 0; n < ValueCount(d.kind); ++n) {
            FakeEnumFormatter formatter;
            Outcome starred{S_OK, {}};
            starred.hr = Format(starred.text, &formatter, d.starred, d.kind, n, d.star);
            std::strcpy(at.data(), d.kept);
            Outcome kept{S_OK, {}};
            kept.hr = Format(kept.text, &formatter, at.data(), d.kind, n);
            if (kept != starred) {
                ++differing;
                ADD_FAILURE() << when << ": " << d.kept << " with value " << n << ": " << kept << ", from \"*\": "
                              << starred;
            }
        }
    }
    return differing;
}

// Formats more others than the thread's cache holds.
void FormatManyOthers()
{
    std::string out;
    for (int i = 0; i < static_cast<int>(CFormattedIo::kKeptFormatsPerThread) + 100; ++i) {
        const std::string format = "OTHER" + std::to_string(i) + " %d";
        out.clear();
        FormatCommand(out, nullptr, format.c_str(), i);
    }
}

TEST(KeptDirective, FormatsAsTheDirectivesTextDoesOnEveryThreadFromAnyAddressAndWithTheCacheFull)
{
    std::thread([] {
        std::vector<char> one(300), other(300);
        EXPECT_EQ(CompareAll(one, "first"), 0);
        EXPECT_EQ(CompareAll(one, "again"), 0);
        EXPECT_EQ(CompareAll(other, "from another address"), 0);
        FormatManyOthers();
        EXPECT_EQ(CompareAll(one, "with the cache full"), 0);
    }).join();
    // Threads at the same time, each with a cache of its own.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([] {
            std::vector<char> at(300);
            for (int round = 0; round < 3; ++round) EXPECT_EQ(CompareAll(at, "on a thread"), 0);
        });
    for (std::thread& t : threads) t.join();
}

TEST(KeptDirective, AFormatAtTheAddressOfAnotherIsItsOwn)
{
    // One buffer holding, in turn, formats of the same length, one that extends another and one
    // that it extends: each gives its own text.
    std::thread([] {
        const char* formats[] = {"SOUR%d:VOLT %.15lg", "SOUR%d:CURR %.15lg", "SOUR%d:CURR %.15lg?",
                                 "SOUR%d:CURR %.15l", "SOUR%d:VOLT %.15lg"};
        const char* texts[] = {"SOUR2:VOLT 1.5", "SOUR2:CURR 1.5", "SOUR2:CURR 1.5?", nullptr, "SOUR2:VOLT 1.5"};
        char buffer[64];
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < std::size(formats); ++i) {
                std::strcpy(buffer, formats[i]);
                std::string out;
                const HRESULT hr = FormatCommand(out, nullptr, buffer, 2, 1.5);
                if (texts[i] == nullptr) {
                    EXPECT_EQ(hr, E_UNEXPECTED) << formats[i];
                } else {
                    EXPECT_EQ(hr, S_OK) << formats[i];
                    EXPECT_EQ(out, texts[i]) << formats[i];
                }
            }
        }
    }).join();
}

TEST(KeptDirective, FormatsMetWithTheCacheFullGiveTheirOwnText)
{
    // More formats than the thread keeps, met in turn and then again: a new one once the cache is
    // full, one whose tokens were dropped for it, one kept all along. Every third stands in one of
    // two buffers used again and again, so that an address leads to formats dropped or kept for
    // another text; the others stand at addresses of their own.
    std::thread([] {
        const size_t count = CFormattedIo::kKeptFormatsPerThread + 512;
        std::vector<std::string> formats(count), texts(count);
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "F" + std::to_string(i);
            formats[i] = name + (i % 2 ? ":VOLT %d" : ":CURR %.1f;:OUTP %d");
            texts[i] = name + (i % 2 ? ":VOLT 7" : ":CURR 2.5;:OUTP 7");
        }
        char shared[2][32];
        size_t wrong = 0;
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < count; ++i) {
                const char* format = formats[i].c_str();
                if (i % 3 == 0) format = std::strcpy(shared[i % 2], format);
                std::string out;
                const HRESULT hr =
                    i % 2 ? FormatCommand(out, nullptr, format, 7) : FormatCommand(out, nullptr, format, 2.5, 7);
                if ((hr != S_OK || out != texts[i]) && ++wrong <= 5)
                    ADD_FAILURE() << "round " << round << ": \"" << format << "\" gave \"" << out << '"';
            }
        }
        EXPECT_EQ(wrong, 0u);
    }).join();
}

}  // namespace
