/*
 * Checks command formatting at two levels: whole format strings through FormatCommand, and single
 * C directives through CrtFormatReal and CrtFormatInteger. The tables pair a format and its
 * arguments with the exact text, while the CrtDialect sweeps take their expected text from
 * snprintf. FormatCommand appends to its string, so tests start from an empty one or clear it
 * between calls. A refused call may already have written the text before the failing directive,
 * which is why rows compare the text even when an error is expected. The string writer beneath is
 * also called directly, for its writes and for the operations it refuses.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "dfw/format/dfwcommandstringwriter.h"
#include "dfw/format/dfwcrtformat.h"
#include "dfw/format/dfwprintfwriters.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "platform/com/bstr.h"

namespace {

struct NumberCase {
    const char* format;
    double real;     // used when the format is a real conversion
    LONG integer;    // used otherwise
    const char* text;
};

// Decides by the last character whether a row passes its double or its LONG. The argument travels
// through a variadic call, so the wrong type would be misread without any conversion. This holds
// because the formats in the table end with their conversion letter: "%.15lg" is real, "%@B.4d" is
// not. The format must not be empty.
bool IsRealFormat(const char* f)
{
    const char last = f[strlen(f) - 1];
    return strchr("feEgG", last) != nullptr;
}

TEST(FormatCommand, WorkedNumbers)
{
    // Some results worth tracing. "%@1f" rounds halves upward: 2.5 gives 3, -2.5 gives -2 and -1.5
    // gives -1, and "%@Hf" then writes that -1 as 32 bits, FFFFFFFF. Zero padding goes between
    // prefix and digits, so 5 in "%0@H6d" is "#H0005". Narrow sizes drop high bits: "%bd" of 300
    // is 300 - 256 = 44, and "%hd" of 70000 is 70000 - 65536 = 4464.
    const std::vector<NumberCase> cases = {
        // The IEEE 488.2 forms, integer and real directives.
        {"%@1d", 0, 5, "5"},
        {"%@1f", -1.5, 0, "-1"},
        {"%@2d", 0, 5, "5.000000"},
        {"%@2f", -1.5, 0, "-1.500000"},
        {"%@3d", 0, 5, "5.000000E+000"},
        {"%@3f", -1.5, 0, "-1.500000E+000"},
        {"%@Hd", 0, 5, "#H5"},
        {"%@Hf", -1.5, 0, "#HFFFFFFFF"},
        {"%@Qd", 0, 5, "#Q5"},
        {"%@Qf", -1.5, 0, "#Q37777777777"},
        {"%@Bd", 0, 5, "#B101"},
        {"%@Bf", -1.5, 0, "#B11111111111111111111111111111111"},
        {"%@1f", 5.0, 0, "5"},
        {"%@Hf", 5.0, 0, "#H5"},
        {"%@2.2d", 0, 5, "5.00"},
        {"%+@1d", 0, 5, "+5"},
        {"%@1f", 2.5, 0, "3"},
        {"%@1f", -2.5, 0, "-2"},
        {"%@1d", 0, -3, "-3"},
        {"%@H6d", 0, 255, "  #HFF"},
        {"%-@H6d", 0, 255, "#HFF  "},
        {"%0@H6d", 0, 5, "#H0005"},
        {"%@Hd", 0, 0, "#H0"},
        {"%0@H2d", 0, 0, "#H0"},
        {"%@B8d", 0, 5, "   #B101"},
        {"%0@B8d", 0, 5, "#B000101"},
        {"%-@B8d", 0, 5, "#B101   "},
        {"%@B.4d", 0, 5, "#B0101"},
        {"%@B12d", 0, 5, "       #B101"},
        {"%@Bd", 0, 0, "#B0"},
        // Plain C conversions in the dialect: three-digit exponents, 32-bit long, truncation.
        {"%e", 5.0, 0, "5.000000e+000"},
        {"%E", 1e-5, 0, "1.000000E-005"},
        {"%g", 1e20, 0, "1e+020"},
        {"%G", 0.5, 0, "0.5"},
        {"%.15lg", 1.2, 0, "1.2"},
        {"%12.3e", 1234.5, 0, "  1.234e+003"},
        {"%-12.3e", 1234.5, 0, "1.234e+003  "},
        {"%013.3e", -1234.5, 0, "-001.234e+003"},
        {"%e", 1e100, 0, "1.000000e+100"},
        {"%Lf", 2.5, 0, "2.500000"},
        {"%5.2f", 3.14159, 0, " 3.14"},
        {"%bd", 0, 300, "44"},
        {"%hd", 0, 70000, "4464"},
        {"%ld", 0, -5, "-5"},
        {"%x", 0, -1, "ffffffff"},
        {"%hx", 0, -1, "ffff"},
        {"%lu", 0, -1, "4294967295"},
        {"%o", 0, 8, "10"},
        {"% d", 0, 7, " 7"},
        {"%05d", 0, -42, "-0042"},
    };
    for (const auto& c : cases) {
        std::string out;
        // The two branches differ only in the type passed; the column not used by a row is filled
        // with 0.
        const HRESULT hr = IsRealFormat(c.format) ? FormatCommand(out, nullptr, c.format, c.real)
                                                  : FormatCommand(out, nullptr, c.format, c.integer);
        EXPECT_EQ(hr, S_OK) << c.format;
        EXPECT_EQ(out, c.text) << c.format << " real " << c.real << " integer " << c.integer;
    }
}

TEST(FormatCommand, SixtyFourBitIntegers)
{
    std::string out;
    // This value is 2 to the 40th, so it would come out as 0 if only 32 bits were read.
    EXPECT_EQ(FormatCommand(out, nullptr, "%Id", __int64{1099511627776}), S_OK);
    EXPECT_EQ(out, "1099511627776");
    out.clear();
    // With all 64 bits set, hexadecimal needs 16 digits and binary 64, twice what the same -1
    // gives without the I.
    EXPECT_EQ(FormatCommand(out, nullptr, "%@HId", __int64{-1}), S_OK);
    EXPECT_EQ(out, "#HFFFFFFFFFFFFFFFF");
    out.clear();
    EXPECT_EQ(FormatCommand(out, nullptr, "%@BId", __int64{-1}), S_OK);
    EXPECT_EQ(out, "#B" + std::string(64, '1'));
    out.clear();
    __int64 values[] = {1, -2};
    // The comma makes this a list: the argument is then a pointer to the elements, and the 2 after
    // the comma is their count.
    EXPECT_EQ(FormatCommand(out, nullptr, "%,2Id", values), S_OK);
    EXPECT_EQ(out, "1,-2");
}

TEST(FormatCommand, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the storage the returned pointer refers
    // to.
    const std::string saved = previous ? previous : "C";
    // Any installed locale with a decimal comma will do; the test only bites where one exists.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    std::string out;
    EXPECT_EQ(FormatCommand(out, nullptr, "%.2f %e", 1.5, 2.0), S_OK);
    // Restored before the text is compared. The check above is not fatal, so this line is reached
    // even if formatting fails, and later tests keep their locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(out, "1.50 2.000000e+000") << (switched ? "under a decimal-comma locale" : "");
}

TEST(FormatCommand, OutOfRangeRealsAreRefused)
{
    for (const char* f : {"%@1f", "%@Hf", "%@Qf", "%@Bf"}) {
        // Integer forms hold 32 signed bits: 3e9 lies above 2147483647 and -3e9 below -2147483648,
        // and the third value is infinity. 3e9 is refused for the hexadecimal, octal and binary
        // forms too, although it would fit 32 unsigned bits.
        for (double v : {3e9, -3e9, 1.0 / 0.0}) {
            std::string out = "kept";
            EXPECT_EQ(FormatCommand(out, nullptr, f, v), E_INVALIDARG) << f << " " << v;
            // Nothing is appended on refusal, and what the string held before stays.
            EXPECT_EQ(out, "kept");
        }
    }
}

// For calls whose arguments do not fit NumberCase: the lambda makes the whole call with the string
// and formatter given to it. The text is what the string must hold afterwards, on failure as well.
struct EdgeCase {
    const char* name;
    std::function<HRESULT(std::string&, IEnumFormatter*)> run;
    HRESULT hr;
    std::string text;
};

TEST(FormatCommand, EdgeCases)
{
    // The lambdas capture these locals by reference or use pointers to them, so they must stay
    // alive until the loop below has run.
    LONG longs[] = {1, 2, 3};
    LONG hex[] = {10, 11, 12};
    const char* strings[] = {"a", "b"};
    // VARIANT_BOOL arrays hold 16-bit elements, while the other enumeration uses LONG; each array
    // must have the element size its enumeration is read with.
    SHORT bools[] = {-1, 0};
    LONG polarities[] = {1, 0, 1};
    double reals[] = {1.5, -2.25};
    float floats[] = {0.5f, 2.0f};
    const std::string cstrings[] = {"x", "y"};
    const std::string cs = "abc";
    BSTR bstr = BstrFromNarrow("abc");
    BSTR bstrs[] = {BstrFromNarrow("p"), BstrFromNarrow("q")};
    SHORT shorts[] = {1, 2, 3, 4, 5};
    // Each element has two different bytes, so byte order shows: 0x0102 goes out as 01 02 by
    // default and as 02 01 under "!ol".
    SHORT raw[] = {0x0102, 0x0304};
    const char abc[] = "ABC";

    // Failures come in two kinds. A format that cannot be split, such as "%d %q", writes nothing;
    // a bad argument leaves what came before it, such as "A" from "A%sB". Precision is applied
    // after quoting, so "%.3qs" of "abcdef" is "'ab". Five shorts are 10 bytes, and the header
    // "#210" gives two length digits and then 10; the expected string states its length, 14,
    // because it contains zero bytes. A count of 999999999 LONGs is 3999999996 bytes, ten digits,
    // where a header can announce at most nine.
    const std::vector<EdgeCase> cases = {
        {"empty format", [](auto& o, auto f) { return FormatCommand(o, f, ""); }, S_OK, ""},
        {"literal percent", [](auto& o, auto f) { return FormatCommand(o, f, "abc%%def"); }, S_OK, "abc%def"},
        {"enumeration placeholder", [](auto& o, auto f) { return FormatCommand(o, f, "OUTP%d:STAT %{VARIANT_BOOL}s", 1, -1); },
         S_OK, "OUTP1:STAT ON"},
        {"enumeration with width and quotes",
         [](auto& o, auto f) { return FormatCommand(o, f, "%{ TavrolenDCPolarityEnum }-6qs|", LONG{1}); }, S_OK, "'INV' |"},
        {"enumeration without formatter stops after the text before it",
         [](auto& o, auto) { return FormatCommand(o, nullptr, "OUTP%d:STAT %{VARIANT_BOOL}s", 1, -1); }, E_INVALIDARG,
         "OUTP1:STAT "},
        {"enumeration failure passed on", [](auto& o, auto f) { return FormatCommand(o, f, "X %{NoSuchEnum}s", 3); },
         FakeEnumFormatter::kUnknownName, "X "},
        {"enumeration array", [&](auto& o, auto f) { return FormatCommand(o, f, "%{VARIANT_BOOL},2s", bools); }, S_OK,
         "ON,OFF"},
        {"enumeration array with separator",
         [&](auto& o, auto f) { return FormatCommand(o, f, "%{TavrolenDCPolarityEnum}(;)3s", polarities); }, S_OK,
         "INV;NORM;INV"},
        {"BSTR with double quotes", [&](auto& o, auto f) { return FormatCommand(o, f, "PROG%d:NAME %$BQs", 2, bstr); },
         S_OK, "PROG2:NAME \"abc\""},
        {"CString by pointer", [&](auto& o, auto f) { return FormatCommand(o, f, "%$Cs", &cs); }, S_OK, "abc"},
        {"inner quote not escaped", [](auto& o, auto f) { return FormatCommand(o, f, "%qs", "it's"); }, S_OK, "'it's'"},
        {"precision counts the quote", [](auto& o, auto f) { return FormatCommand(o, f, "%.3qs", "abcdef"); }, S_OK, "'ab"},
        {"left-justified width", [](auto& o, auto f) { return FormatCommand(o, f, "%-6s|", "ab"); }, S_OK, "ab    |"},
        {"star width and precision", [](auto& o, auto f) { return FormatCommand(o, f, "%*.*f", 8, 3, 2.5); }, S_OK,
         "   2.500"},
        {"char", [](auto& o, auto f) { return FormatCommand(o, f, "%c", 65); }, S_OK, "A"},
        {"char with width", [](auto& o, auto f) { return FormatCommand(o, f, "%3c", 65); }, S_OK, "  A"},
        {"zero char", [](auto& o, auto f) { return FormatCommand(o, f, "%c", 0); }, E_UNEXPECTED, ""},
        {"null string", [](auto& o, auto f) { return FormatCommand(o, f, "A%sB", static_cast<const char*>(nullptr)); },
         E_INVALIDARG, "A"},
        {"null BSTR", [](auto& o, auto f) { return FormatCommand(o, f, "%$Bs", static_cast<BSTR>(nullptr)); },
         E_INVALIDARG, ""},
        {"failing tokenization writes nothing", [](auto& o, auto f) { return FormatCommand(o, f, "%d %q", 1); },
         E_UNEXPECTED, ""},
        {"lone percent", [](auto& o, auto f) { return FormatCommand(o, f, "VOLT %"); }, E_UNEXPECTED, ""},
        {"list", [&](auto& o, auto f) { return FormatCommand(o, f, "%,3d", longs); }, S_OK, "1,2,3"},
        {"list with space", [&](auto& o, auto f) { return FormatCommand(o, f, "%(s)3d", longs); }, S_OK, "1 2 3"},
        {"list in #H", [&](auto& o, auto f) { return FormatCommand(o, f, "%@H,3d", hex); }, S_OK, "#HA,#HB,#HC"},
        {"list of none", [&](auto& o, auto f) { return FormatCommand(o, f, "%,0d", longs); }, S_OK, ""},
        {"list without count", [&](auto& o, auto f) { return FormatCommand(o, f, "%,d", longs); }, E_UNEXPECTED, ""},
        {"list from null", [](auto& o, auto f) { return FormatCommand(o, f, "%,2d", static_cast<LONG*>(nullptr)); },
         E_INVALIDARG, ""},
        {"star count", [&](auto& o, auto f) { return FormatCommand(o, f, "%,*d", 2, longs); }, S_OK, "1,2"},
        {"real list", [&](auto& o, auto f) { return FormatCommand(o, f, "%.2,2lf", reals); }, S_OK, "1.50,-2.25"},
        {"float list", [&](auto& o, auto f) { return FormatCommand(o, f, "%(;)2g", floats); }, S_OK, "0.5;2"},
        {"string list quoted", [&](auto& o, auto f) { return FormatCommand(o, f, "%,2qs", strings); }, S_OK, "'a','b'"},
        {"CString list", [&](auto& o, auto f) { return FormatCommand(o, f, "%,2$Cs", cstrings); }, S_OK, "x,y"},
        {"BSTR list", [&](auto& o, auto f) { return FormatCommand(o, f, "%(:)2$BQs", bstrs); }, S_OK, "\"p\":\"q\""},
        {"SAFEARRAY of char* strings", [&](auto& o, auto f) { return FormatCommand(o, f, "%,$Ss", strings); },
         E_UNEXPECTED, ""},
        {"block on the string writer: bytes as they lie",
         [&](auto& o, auto f) { return FormatCommand(o, f, "%5hb", shorts); }, S_OK,
         std::string("#210\x01\0\x02\0\x03\0\x04\0\x05\0", 14)},
        {"indefinite block", [&](auto& o, auto f) { return FormatCommand(o, f, "%3B", abc); }, S_OK, "#0ABC\n"},
        {"empty definite block", [&](auto& o, auto f) { return FormatCommand(o, f, "%0b", abc); }, S_OK, "#10"},
        {"block without count", [&](auto& o, auto f) { return FormatCommand(o, f, "%b", abc); }, E_UNEXPECTED, ""},
        {"block too long for its header", [&](auto& o, auto f) { return FormatCommand(o, f, "%999999999lb", longs); },
         E_INVALIDARG, ""},
        {"raw most significant first", [&](auto& o, auto f) { return FormatCommand(o, f, "%2hy", raw); }, S_OK,
         "\x01\x02\x03\x04"},
        {"raw least significant first", [&](auto& o, auto f) { return FormatCommand(o, f, "%2!olhy", raw); }, S_OK,
         "\x02\x01\x04\x03"},
        {"raw bytes under !ol", [&](auto& o, auto f) { return FormatCommand(o, f, "%3!oly", abc); }, S_OK, "ABC"},
        {"line feed on the string writer", [](auto& o, auto f) { return FormatCommand(o, f, "*RST\n*CLS"); }, S_OK,
         "*RST\n*CLS"},
    };
    for (const auto& c : cases) {
        // A new formatter and string for each row, since both gather up what earlier calls did.
        FakeEnumFormatter formatter;
        std::string out;
        EXPECT_EQ(c.run(out, &formatter), c.hr) << c.name;
        EXPECT_EQ(out, c.text) << c.name;
    }
    // Freed only now, because the rows above use these strings while they run.
    SysFreeString(bstr);
    for (BSTR b : bstrs) SysFreeString(b);
}

TEST(FormatCommand, EnumerationArrayAsksOncePerElementInOrder)
{
    FakeEnumFormatter formatter;
    LONG values[] = {1, 0, 7};
    std::string out;
    EXPECT_EQ(FormatCommand(out, &formatter, "%{TavrolenDCPolarityEnum},3s", values), FakeEnumFormatter::kUnknownValue);
    // The separator goes out before the next element is converted, so the failure on 7 leaves a
    // trailing comma after the two good words.
    EXPECT_EQ(out, "INV,NORM,");
    const std::vector<std::pair<std::string, LONG>> asked = {
        {"TavrolenDCPolarityEnum", 1}, {"TavrolenDCPolarityEnum", 0}, {"TavrolenDCPolarityEnum", 7}};
    // Three requests for three elements: values are looked up as they are reached, each once, and
    // the failing one is included.
    EXPECT_EQ(formatter.asked, asked);
}

TEST(FormatCommand, AppendsToWhatTheStringHolds)
{
    std::string out = "SOUR1:";
    // The g conversion drops trailing zeros, so 12.5 stays short even at 15 digits.
    EXPECT_EQ(FormatCommand(out, nullptr, "VOLT %.15lg", 12.5), S_OK);
    EXPECT_EQ(out, "SOUR1:VOLT 12.5");
}

TEST(CommandStringWriter, WritesAndRefusals)
{
    std::string target = "pre";
    CFormattedIo::CCStringWriter writer(&target);
    // The zero in the middle shows that this overload goes by the byte count and does not stop at
    // a terminator.
    const BYTE bytes[] = {'a', 0, 'b'};
    LONG actual = -1;
    // An empty write succeeds and leaves the target as it was.
    EXPECT_EQ(writer.Write(bytes, 0, &actual, false), S_OK);
    EXPECT_EQ(target, "pre");
    EXPECT_EQ(writer.Write(bytes, 3, &actual, true), S_OK);
    EXPECT_EQ(actual, 3);
    // The length 6 is needed: built from the literal alone, the string would end at the zero byte.
    EXPECT_EQ(target, std::string("pre" "a\0b", 6));
    BSTR bstr = BstrFromNarrow(std::string(300, 'x'));
    EXPECT_EQ(writer.Write(bstr, &actual, true), S_OK);
    SysFreeString(bstr);
    // The 6 characters already there plus the 300 from the BSTR.
    EXPECT_EQ(target.size(), 306u);
    EXPECT_EQ(writer.Write(static_cast<const BYTE*>(nullptr), 2, &actual, false), E_POINTER);
    EXPECT_EQ(writer.Write(static_cast<const char*>(nullptr), &actual, false), E_POINTER);

    // Markers for the refused calls below. They must survive unchanged; the BSTR value 0x1 is only
    // compared and never followed.
    char c = 'k';
    LONG size = 77;
    BSTR out = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(writer.Read(&c), E_NOTIMPL);
    EXPECT_EQ(writer.Read(&out, 5, false), E_NOTIMPL);
    EXPECT_EQ(writer.Read(&c, 1, &actual, false), E_NOTIMPL);
    EXPECT_EQ(writer.UngetChar(), E_NOTIMPL);
    EXPECT_EQ(writer.ReadBinaryBlockData(&c, 1, &actual, false), E_NOTIMPL);
    EXPECT_EQ(writer.FlushRead(), E_NOTIMPL);
    EXPECT_EQ(writer.SetBufferSize(2, 10), E_NOTIMPL);
    EXPECT_EQ(writer.GetReadBufferSize(&size), E_NOTIMPL);
    EXPECT_EQ(writer.GetWriteBufferSize(&size), E_NOTIMPL);
    EXPECT_EQ(c, 'k');
    EXPECT_EQ(size, 77);
    EXPECT_EQ(out, reinterpret_cast<BSTR>(0x1));
    EXPECT_FALSE(writer.GetBigEndian());
    // Flushing the write side succeeds, unlike FlushRead, so code that ends a message with a flush
    // also works on this writer.
    EXPECT_EQ(writer.FlushWrite(true), S_OK);
}

// Reals are written exactly as the C library writes them (with the exponent widened to three
// digits), whichever way the text is produced: every conversion letter, precisions from none to
// beyond a double's digits, signs, infinities and NaNs, halfway cases and the extremes.
TEST(CrtDialect, RealsAsTheCLibraryWritesThem)
{
    const double values[] = {0.0, -0.0, 12.5, -12.5, 0.5, 1.5, 2.5, 0.1, 1.0 / 3, 2.0 / 3, 1e15, 1e16, 1e-5,
                             9.9999999999999995e-5, 123456789012345678.0, 5e-324, 2.2250738585072014e-308,
                             1.7976931348623157e308, 1e100, 0.000123456789, 999999.5, 0.95, 0.05,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    const char* flags[] = {"", "+", " ", "#", "-"};
    for (double value : values) {
        for (const char* flag : flags) {
            // A std::string and not a bare literal, because looping over a literal would also
            // visit its terminating zero as a conversion letter.
            for (char conversion : std::string("eEfgG")) {
                // Here -1 stands for a directive with no precision at all, which C treats
                // differently from ".0".
                for (int precision = -1; precision <= 20; ++precision) {
                    std::string directive = std::string("%") + flag;
                    if (precision >= 0) directive += "." + std::to_string(precision);
                    directive += conversion;
                    // Large enough for the longest text: the greatest double under "%.20f" has 309
                    // digits before the point, and with sign, point and 20 decimals that makes 331
                    // characters.
                    std::vector<char> expected(400);
                    std::snprintf(expected.data(), expected.size(), directive.c_str(), value);
                    std::string want = expected.data();
                    // C writes at least two exponent digits and the dialect three, so the expected
                    // text is widened by the helper itself; the fixed rows in WorkedNumbers, such
                    // as "5.000000e+000", pin down what it yields. The f conversion, infinities
                    // and NaNs have no exponent to widen.
                    if (conversion != 'f' && std::isfinite(value)) CrtWidenExponent(want);
                    std::string out;
                    ASSERT_EQ(CrtFormatReal(directive, value, out), S_OK) << directive;
                    EXPECT_EQ(out, want) << directive << " of " << value;
                }
            }
        }
    }
}

// Integers are written exactly as the C library writes them, whichever way the text is produced:
// every conversion letter and size, flags alone and together, widths and precisions, and the
// extremes of each size.
TEST(CrtDialect, IntegersAsTheCLibraryWritesThem)
{
    // The smallest values are written as a subtraction because C++ has no negative literals:
    // 9223372036854775808 would not fit a signed 64-bit type before the minus is applied.
    const int64_t values[] = {0, 1, -1, 7, -42, 255, 65535, 65536, -32768, 2147483647, -2147483647 - 1,
                              4294967295LL, 9223372036854775807LL, -9223372036854775807LL - 1};
    const char* flags[] = {"", "-", "0", "+", " ", "#", "-0", "+0", " 0", "#0", "-+"};
    const char* widths[] = {"", "1", "5", "12", "25"};
    const char* precisions[] = {"", ".0", ".3"};
    // Each pair is the dialect's size prefix and the matching C one. No prefix and "l" both mean
    // 32 bits here, whatever the width of long on the platform.
    const std::pair<const char*, const char*> sizes[] = {{"", ""}, {"h", "h"}, {"I64", "ll"}, {"l", "l"}};
    for (int64_t value : values) {
        for (char conversion : std::string("diouxX")) {
            for (const auto& [size, cSize] : sizes) {
                // The C library's argument as the size letter reads it.
                const bool isSigned = conversion == 'd' || conversion == 'i';
                // Cuts the value to the directive's size first, signed or unsigned by the
                // conversion letter. Under "h", 65535 becomes -1 for d but stays 65535 for u, and
                // 65536 becomes 0. Unsigned 32-bit values are widened with zeros, so -1 prints as
                // ffffffff and not as sixteen digits.
                const long long sized = std::string(cSize) == "h"
                                            ? (isSigned ? static_cast<int16_t>(value) : static_cast<uint16_t>(value))
                                        : std::string(cSize) == "ll"
                                            ? value
                                            : (isSigned ? static_cast<long long>(static_cast<int32_t>(value))
                                                        : static_cast<long long>(static_cast<uint32_t>(value)));
                for (const char* flag : flags) {
                    for (const char* width : widths) {
                        for (const char* precision : precisions) {
                            const std::string tail = std::string(flag) + width + precision;
                            const std::string directive = "%" + tail + size + conversion;
                            // The C side uses "ll" for each size, since the value has already been
                            // cut and is passed as a long long.
                            const std::string cDirective = "%" + tail + "ll" + conversion;
                            // The longest text is bounded by width 25, the largest in the table; a
                            // 64-bit octal number has 22 digits and at most one more for the "#"
                            // prefix.
                            char expected[64];
                            std::snprintf(expected, sizeof expected, cDirective.c_str(), sized);
                            std::string out;
                            ASSERT_EQ(CrtFormatInteger(directive, value, out), S_OK) << directive;
                            EXPECT_EQ(out, expected) << directive << " of " << value;
                        }
                    }
                }
            }
        }
    }
}

TEST(CrtDialect, DirectiveRefusals)
{
    std::string out;
    // The first width does not fit a 32-bit int. The second does and is refused all the same, so
    // there is a limit on size as well as a check for overflow.
    EXPECT_EQ(CrtFormatInteger("%99999999999d", 1, out), E_INVALIDARG);
    EXPECT_EQ(CrtFormatInteger("%2000000000d", 1, out), E_INVALIDARG);
    EXPECT_EQ(CrtFormatReal("%.70000f", 1.0, out), E_INVALIDARG);
    std::string cmd;
    EXPECT_EQ(FormatCommand(cmd, nullptr, "%@B999999d", 5), E_INVALIDARG);
    // A width taken from an argument is held to a limit just as one written in the format is.
    EXPECT_EQ(FormatCommand(cmd, nullptr, "%*d", 1000000, 5), E_INVALIDARG);
    // The text must be exactly one directive of the right kind: a trailing character, a missing
    // percent sign and a string conversion are each refused.
    EXPECT_EQ(CrtFormatInteger("%dd", 1, out), E_INVALIDARG);
    EXPECT_EQ(CrtFormatInteger("d", 1, out), E_INVALIDARG);
    EXPECT_EQ(CrtFormatReal("%s", 1.0, out), E_INVALIDARG);
    // A negative precision counts as none given, so the default six decimals appear.
    EXPECT_EQ(CrtFormatReal("%.-1f", 1.5, out), S_OK);
    EXPECT_EQ(out, "1.500000");
    // The real formatter also accepts an integer directive and converts the value first. 3e18 fits
    // 64 signed bits, whose limit is about 9.22e18, and a double holds it exactly, so all its
    // digits are right.
    EXPECT_EQ(CrtFormatReal("%I64d", 3e18, out), S_OK);
    EXPECT_EQ(out, "3000000000000000000");
}

}  // namespace
