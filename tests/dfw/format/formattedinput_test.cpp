/*
 * Runs CFormattedIo::Scanf from format to stored value against a rig that plays back a canned
 * device response. A typical case checks three things: the status, the destination and the text
 * left unread, which shows exactly how far the scan consumed its input. Number and text tables are
 * repeated over several transfer and buffer sizes, because a field may be cut anywhere between two
 * loads. Most tests add the line feed that ends the response themselves; it is not part of the
 * expected rest.
 */
#include "dfw/format/dfwformattedinput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/format/scanrig.h"

namespace {

// A success code, so SUCCEEDED holds and values are still compared. The tables expect it where a
// scan ends well with part of the response unread.
constexpr HRESULT MORE = S_IO_MORE_DATA;

// Ways the device may cut a response into transfers, and block sizes of the buffer: the engine
// must store the same values whatever they are.
struct Split {
    std::vector<size_t> pieces;
    LONG capacity;
};
// The first entry is the plain case with everything in one load, and the runners recognise it by
// its address, so it must stay first. With a capacity of 1 even a short prefix such as "0x" is
// spread over several blocks.
const Split kSplits[] = {{{}, 4096}, {{1}, 4096}, {{2, 3}, 4096}, {{}, 1}, {{}, 3}, {{5}, 2}};

// Runs one single-destination scan over every split; checks status (whole response in one load),
// stored value and what is left unread.
template <class T> struct OneValue {
    const char* format;
    const char* response;
    HRESULT hr;
    // Ignored when hr is a failure; the tables just put 0 there.
    T value;
    const char* rest;
};

template <class T> void RunOneValue(const std::vector<OneValue<T>>& cases)
{
    for (const auto& c : cases) {
        for (const Split& split : kSplits) {
            SCOPED_TRACE(testing::Message() << c.format << " on \"" << c.response << "\", pieces "
                                            << (split.pieces.empty() ? 0 : split.pieces[0]) << ", capacity "
                                            << split.capacity);
            // The line feed ends the response, so an empty response is a lone terminator and not
            // missing data.
            ScanRig rig(std::string(c.response) + "\n", split.pieces, split.capacity);
            T v{};
            HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, &v);
            // split has to be a reference into kSplits for this address test to work. The other
            // splits only have to agree on success or failure, not on the exact code.
            if (&split == &kSplits[0])
                EXPECT_EQ(hr, c.hr);
            else
                EXPECT_EQ(FAILED(hr), FAILED(c.hr)) << std::hex << hr;
            if (SUCCEEDED(c.hr)) {
                if constexpr (std::is_floating_point_v<T>)
                    EXPECT_DOUBLE_EQ(v, c.value);
                else
                    EXPECT_EQ(v, c.value);
            }
            // Compared after failures too, since what a failed scan consumed is part of the
            // expected behaviour.
            EXPECT_EQ(rig.Rest(), c.rest);
            EXPECT_TRUE(rig.reporter.reports.empty());  // no push-back or buffer failure was reported
        }
    }
}

TEST(FormattedInput, Integers)
{
    // A failure keeps what was already read: "+x" loses both characters, whereas "ON" stays whole
    // because its first character cannot start a number. The width counts the sign, so "%2d" on
    // "-123" stores -1 and leaves "23". "%@H" wants its "#H" prefix in upper case and stops at the
    // first wrong character, leaving "FF" of "#hFF". #H80000000 is 2147483648, one more than a
    // LONG holds, and fails like its decimal form.
    RunOneValue<LONG>({
        {"%d", "  -42,", MORE, -42, ","},
        {"%d", "+x", E_UNEXPECTED, 0, ""},
        {"%d", "-", E_UNEXPECTED, 0, ""},
        {"%d", "", E_UNEXPECTED, 0, ""},  // an empty response
        {"%d", "ON", E_UNEXPECTED, 0, "ON"},
        {"%x", "0", S_OK, 0, ""},
        {"%x", "0x1F", S_OK, 31, ""},
        {"%x", "0X1F", S_OK, 31, ""},
        {"%x", "1f", S_OK, 31, ""},
        {"%x", "0x", E_UNEXPECTED, 0, ""},
        {"%o", "17", S_OK, 15, ""},
        {"%o", "18", MORE, 1, "8"},
        {"%3d", "12345", MORE, 123, "45"},
        {"%1x", "0F", MORE, 0, "F"},
        {"%2d", "-123", MORE, -1, "23"},
        {"%ld", "2147483647", S_OK, 2147483647, ""},
        {"%ld", "-2147483648", S_OK, INT32_MIN, ""},
        {"%ld", "2147483648", E_UNEXPECTED, 0, ""},
        {"%ld", "-2147483649", E_UNEXPECTED, 0, ""},
        {"%ld", "1.5E3", MORE, 1, ".5E3"},
        {"%@3ld", "2.5E2", S_OK, 2, ""},
        {"%@1d", " 12;", MORE, 12, ";"},
        {"%@Hld", "#HFF", S_OK, 255, ""},
        {"%@Hld", "#hFF", E_UNEXPECTED, 0, "FF"},
        {"%@Hld", "HFF", E_UNEXPECTED, 0, "FF"},
        {"%@Hld", "#H", E_UNEXPECTED, 0, ""},
        {"%@Hld", "#", E_UNEXPECTED, 0, ""},
        {"%@Qld", "#Q17,", MORE, 15, ","},
        {"%@Hld", "#H80000000", E_UNEXPECTED, 0, ""},
        {"%*d%d", "1 2", S_OK, 2, ""},
    });
}

TEST(FormattedInput, IntegerLimitsPerElementType)
{
    // Values outside the element type are refused, not wrapped: -1 does not become 255.
    RunOneValue<BYTE>({
        {"%bd", "255", S_OK, 255, ""},
        {"%bd", "256", E_UNEXPECTED, 0, ""},
        {"%bd", "-1", E_UNEXPECTED, 0, ""},
        {"%@Bbd", "#B101", S_OK, 5, ""},
    });
    RunOneValue<SHORT>({
        {"%hd", "-32768", S_OK, -32768, ""},
        {"%hd", "32767", S_OK, 32767, ""},
        {"%hd", "32768", E_UNEXPECTED, 0, ""},
        {"%hu", "40000", E_UNEXPECTED, 0, ""},  // unsigned letters keep the signed limits
    });
    // The range is one short at both ends, because the largest and smallest 64-bit values are also
    // what an overflowing conversion returns and cannot be told from one.
    RunOneValue<__int64>({
        {"%Id", "-9223372036854775807", S_OK, -9223372036854775807LL, ""},
        {"%Id", "9223372036854775806", S_OK, 9223372036854775806LL, ""},
        {"%Id", "9223372036854775807", E_UNEXPECTED, 0, ""},   // the overflow value itself
        {"%Id", "-9223372036854775808", E_UNEXPECTED, 0, ""},
        {"%Id", "99999999999999999999", E_UNEXPECTED, 0, ""},
    });
}

TEST(FormattedInput, Reals)
{
    // A number needs at least one digit, so "+" and "." fail, and a trailing 'e' without an
    // exponent is left unread. Overflow is an error in either direction, but underflow is not:
    // 1e-400 is stored as 0. The width cuts in the middle of a number, so "%4lf" on "1.2345" takes
    // "1.23".
    RunOneValue<double>({
        {"%lf", "1.5E+3V", MORE, 1500.0, "V"},
        {"%lf", "-.5", S_OK, -0.5, ""},
        {"%lf", "1e5e", MORE, 100000.0, "e"},
        {"%lf", "E5", E_UNEXPECTED, 0, "E5"},
        {"%lf", "  +1.0E-3,", MORE, 0.001, ","},
        {"%lf", "1e-400", S_OK, 0.0, ""},
        {"%lf", "1e400", E_UNEXPECTED, 0, ""},
        {"%lf", "-1e400", E_UNEXPECTED, 0, ""},
        {"%lf", "+", E_UNEXPECTED, 0, ""},
        {"%lf", ".", E_UNEXPECTED, 0, ""},
        {"%lf", "", E_UNEXPECTED, 0, ""},
        {"%lf", "9.9E37", S_OK, 9.9e37, ""},
        {"%4lf", "1.2345", MORE, 1.23, "45"},
        {"%@2lf", "7.25", S_OK, 7.25, ""},
        {"%@Hlf", "#H10", S_OK, 16.0, ""},
        {"%@Hlf", "#H7FFFFFFF", E_UNEXPECTED, 0, ""},  // the 32-bit strtol's overflow value
        {"%Lf", "2", S_OK, 2.0, ""},
    });
    // The value must also fit a float: 1e39 is above the largest one, and 1e-39 is below the
    // smallest normal one, about 1.18e-38. Zero itself passes.
    RunOneValue<float>({
        {"%f", "0", S_OK, 0.0f, ""},
        {"%f", "1e39", E_UNEXPECTED, 0.0f, ""},
        {"%f", "-1e39", E_UNEXPECTED, 0.0f, ""},
        {"%f", "1e-39", E_UNEXPECTED, 0.0f, ""},
        {"%f", "1e-320", S_OK, 0.0f, ""},  // a double denormal passes
        {"%f", "3.4e38", S_OK, 3.4e38f, ""},
        {"%e", "0.25", S_OK, 0.25f, ""},
    });
}

// A null value means that the destination is not compared, as for formats refused before anything
// is read.
struct TextCase {
    const char* format;
    const char* response;
    HRESULT hr;
    const char* value;
    const char* rest;
};

// Text fields into a std::string ("$C"), a BSTR ("$B") and a plain buffer of 32 bytes.
void RunText(const std::vector<TextCase>& cases)
{
    for (const auto& c : cases) {
        for (const Split& split : kSplits) {
            SCOPED_TRACE(testing::Message() << c.format << " on \"" << c.response << "\", capacity " << split.capacity);
            ScanRig rig(std::string(c.response) + "\n", split.pieces, split.capacity);
            std::string format = c.format;
            std::string text = "untouched";
            // Starts with a string in it, so the scan has to replace a held value and not just
            // fill an empty one.
            BSTR bstr = SysAllocString(u"old");
            char chars[32];
            // The filler makes a missing NUL visible, as the text would then run on into the 'Z's.
            std::memset(chars, 'Z', sizeof chars);
            HRESULT hr;
            std::string got;
            // Scanf cannot check the type of a variadic argument, so the destination passed has to
            // match the marker in the format.
            if (format.find("$C") != std::string::npos) {
                hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, &text);
                got = text;
            } else if (format.find("$B") != std::string::npos) {
                hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, &bstr);
                got = NarrowFromBstr(bstr);
            } else {
                hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, chars);
                got = std::string(chars, strnlen(chars, sizeof chars));
            }
            // Frees whatever the variable holds by now, the new string or the old one; got was
            // copied out before.
            SysFreeString(bstr);
            if (&split == &kSplits[0])
                EXPECT_EQ(hr, c.hr);
            else
                EXPECT_EQ(FAILED(hr), FAILED(c.hr));
            if (c.value) {
                EXPECT_EQ(got, c.value);
            }
            EXPECT_EQ(rig.Rest(), c.rest);
        }
    }
}

TEST(FormattedInput, TextFields)
{
    // For words and lines the width includes the NUL: "%3s" on "ABCDE FG" keeps "AB" and drops the
    // rest of the word with its blank, and "%5$Ct" keeps four characters. For character sets it is
    // the number of characters, so "%4[0-9]" keeps "1234" and leaves "56". Only the one CR
    // directly before the terminator is dropped, which is why "ab\r\r" still yields "ab\r".
    RunText({
        {"%$Cs", "  ON OFF", MORE, "ON", " OFF"},
        {"%3s", "ABCDE FG", MORE, "AB", "FG"},
        {"%$Cs", "", S_OK, "", ""},
        {"%$CT", "ab", S_OK, "ab", ""},
        {"%$Ct", "rest of it, all", S_OK, "rest of it, all", ""},
        {"%5$Ct", "abcdefgh", S_OK, "abcd", ""},
        {"%$C[0-9]", "123A", MORE, "123", "A"},
        {"%8[^,]", "x,y", MORE, "x", ",y"},
        {"%$C[^,]", "x,y", MORE, "x", ",y"},
        {"%4[0-9]", "123456", MORE, "1234", "56"},
        {"%$C[a-c]", "abcabcx", MORE, "abcabc", "x"},
        {"%$Bs", "VOLT 5", MORE, "VOLT", " 5"},
        {"%*s%$Cs", "skip keep", S_OK, "keep", ""},
        {"%s", "word", E_INVALIDARG, nullptr, "word"},      // a plain buffer needs a width
        {"%T", "ab", E_INVALIDARG, nullptr, "ab"},
        {"%[0-9]%d", "12", E_INVALIDARG, nullptr, "12"},
        {"%32[0-9]", "12", S_OK, "12", ""},
        // A line that an instrument ends with CR LF: the CR before the terminator is no text.
        {"%$Ct", "0,\"No error\"\r", S_OK, "0,\"No error\"", ""},
        {"%$Bt", "a\rb\r", S_OK, "a\rb", ""},
        {"%4$Ct", "ab\r", S_OK, "ab", ""},
        {"%$Ct", "\r", S_OK, "", ""},
        {"%$CT", "ab\r", S_OK, "ab", ""},
        {"%32T", "ab\r", S_OK, "ab", ""},
        // Words and character sets of a CR LF line alike; a CR that does not end the response is text.
        {"%$Cs", "10.0.0.1\r", S_OK, "10.0.0.1", ""},
        {"%$Bs", "ON\r", S_OK, "ON", ""},
        {"%8s", "ON\r", S_OK, "ON", ""},
        {"%$Cs", "ON\rX", S_OK, "ON\rX", ""},
        {"%$Cs", " \r", S_OK, "", ""},
        {"%$C[^,]", "x\r", S_OK, "x", ""},
        {"%$C[^,]", "x\r,y\r", MORE, "x\r", ",y\r"},
        {"%$Ct", "ab\r\r", S_OK, "ab\r", ""},
    });
}

// In the second case the comma literal matches and the response is over. The text directive then
// stores nothing and the scan still succeeds, so a caller has to preset destinations that may not
// be reached.
TEST(FormattedInput, ErrorQueryReply)
{
    struct Case {
        const char* response;
        LONG code;
        const char* text;
    } cases[] = {
        {"-100,\"Command error\"", -100, "\"Command error\""},
        {"0,", 0, "untouched"},  // the response ended with the comma
    };
    for (const auto& c : cases) {
        ScanRig rig(std::string(c.response) + "\n");
        LONG code = 1;
        std::string text = "untouched";
        EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%d,%$Ct", &code, &text), S_OK);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text);
    }
}

TEST(FormattedInput, LineKeepsItsLineFeedWhenTheTerminatorDiffers)
{
    ScanRig rig("ab\ncd\r");
    // With CR as the terminator a line feed is ordinary data. "%T" then reads up to and including
    // it, so the result keeps it and "cd" is left for the next scan.
    rig.buffer.SetReadTerminator("\r", 1);
    std::string line;
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%$CT", &line), MORE);
    EXPECT_EQ(line, "ab\n");
    EXPECT_EQ(rig.Rest(), "cd");
}

TEST(FormattedInput, LiteralsAndStatuses)
{
    // A blank in the format matches any number of blanks, none included, so "a b" accepts "ab". A
    // literal that the response cuts short is no error, but a differing character is, and that
    // character is consumed: "OX" leaves nothing. A format that does not tokenize fails before the
    // first read.
    struct Case {
        const char* format;
        const char* response;
        HRESULT hr;
        const char* rest;
    } cases[] = {
        {"", "anything", S_OK, "anything"},
        {"OK", "OK", S_OK, ""},
        {"OK", "O", S_OK, ""},  // cut short by the end of the response: no error
        {"OK", "OX", E_UNEXPECTED, ""},
        {"%%", "%", S_OK, ""},
        {"a b", "ab", S_OK, ""},
        {"a b", "a b", S_OK, ""},
        {"a b", "a   b", S_OK, ""},
        {"V ", "V  5", MORE, " 5"},
        {"V ", "V5", MORE, "5"},
        {"%k", "1", E_UNEXPECTED, "1"},  // does not tokenize: nothing read
        {"%", "1", E_UNEXPECTED, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.format << "\" on \"" << c.response << '"');
        ScanRig rig(std::string(c.response) + "\n");
        EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, c.format), c.hr);
        EXPECT_EQ(rig.Rest(), c.rest);
    }
    ScanRig rig("x\n");
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, ""), S_OK);
    EXPECT_EQ(rig.device.reads, 0);  // an empty format reads nothing, not even from the device
    EXPECT_EQ(CFormattedIo::Scanf(nullptr, nullptr, "%d"), E_INVALIDARG);
}

TEST(FormattedInput, TwoNumbersAndTheEndOfTheResponse)
{
    // A response that ends before the second number is a success that leaves b at its preset -1.
    // Unlike the table runners, this test wants the exact status under every split.
    struct Case {
        const char* response;
        HRESULT hr;
        LONG a, b;
        const char* rest;
    } cases[] = {
        {"5,7", S_OK, 5, 7, ""},
        {"5,7,9", MORE, 5, 7, ",9"},
        {"5", S_OK, 5, -1, ""},
        {"5,", S_OK, 5, -1, ""},
    };
    for (const auto& c : cases) {
        for (const Split& split : kSplits) {
            SCOPED_TRACE(c.response);
            ScanRig rig(std::string(c.response) + "\n", split.pieces, split.capacity);
            LONG a = -1, b = -1;
            HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, "%ld,%ld", &a, &b);
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
            EXPECT_EQ(hr, c.hr);
            EXPECT_EQ(rig.Rest(), c.rest);
        }
    }
}

TEST(FormattedInput, CharactersAreTakenAsTheyCome)
{
    ScanRig rig("AB\n");
    // Only two characters come before the terminator, so the last two bytes must keep their 'x':
    // no line feed is stored and no padding added.
    char chars[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%3c", chars), S_OK);
    EXPECT_EQ(std::string(chars, 4), "ABxx");  // no NUL added

    ScanRig rig2(" \tZ\n");
    // '#' takes its count pointer from the argument list before the destination, so &n has to come
    // first. Blanks are data for "%c", not skipped as they are before a number.
    int n = 2;
    char two[2] = {};
    EXPECT_EQ(CFormattedIo::Scanf(&rig2.buffer, nullptr, "%#c", &n, two), MORE);
    EXPECT_EQ(std::string(two, 2), " \t");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(rig2.Rest(), "Z");
}

TEST(FormattedInput, NullDestinationsAndCountPointers)
{
    ScanRig rig("5\n");
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%d", static_cast<LONG*>(nullptr)), E_INVALIDARG);
    ScanRig rig2("abc\n");
    EXPECT_EQ(CFormattedIo::Scanf(&rig2.buffer, nullptr, "%#s", static_cast<int*>(nullptr)), E_INVALIDARG);
    ScanRig rig3("ON\n");
    // Without an enumeration formatter the directive is refused, and the odd preset 5 shows that
    // nothing was stored.
    VARIANT_BOOL vb = 5;
    EXPECT_EQ(CFormattedIo::Scanf(&rig3.buffer, nullptr, "%{VARIANT_BOOL}s", &vb), E_INVALIDARG);
    EXPECT_EQ(vb, 5);
}

TEST(FormattedInput, EnumerationWords)
{
    FakeEnumFormatter enums;
    struct Case {
        const char* format;
        const char* response;
        HRESULT hr;
        LONG value;
        const char* rest;
    } cases[] = {
        {"%{TavrolenDCPolarityEnum}s", "INV", S_OK, 1, ""},
        {"%{ TavrolenDCPolarityEnum }s", " NORM 5", MORE, 0, " 5"},
        {"%{TavrolenDCPolarityEnum}s", "INVERTED", FakeEnumFormatter::kUnknownValue, 0, "RTED"},
        {"%{TavrolenDCPolarityEnum}s", "\"INV\"", FakeEnumFormatter::kUnknownValue, 0, "\""},
        {"%{TavrolenDCPolarityEnum}Qs", "\"INV\"", S_OK, 1, ""},
        {"%{TavrolenDCPolarityEnum}[A-Z]", "NORM,1", MORE, 0, ",1"},
        {"%{TavrolenDCPolarityEnum}[^,]", "INV,1", MORE, 1, ",1"},
        {"%{NoSuchEnum}s", "INV", FakeEnumFormatter::kUnknownName, 0, "INV"},
        // A CR LF line: the CR that ends it is no part of the word.
        {"%{TavrolenDCPolarityEnum}s", "INV\r", S_OK, 1, ""},
        {"%{TavrolenDCPolarityEnum}Qs", "\"INV\"\r", S_OK, 1, ""},
        {"%{TavrolenDCPolarityEnum}[^,]", "INV\r", S_OK, 1, ""},
        {"%{TavrolenDCPolarityEnum}s", "NORM\r", MORE, 0, "\r"},  // the longest word leaves it unread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " on " << c.response);
        ScanRig rig(std::string(c.response) + "\n");
        LONG v = -7;
        EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, &enums, c.format, &v), c.hr);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(rig.Rest(), c.rest);
    }
    // VARIANT_BOOL stores 16 bits and nothing beside them.
    ScanRig rig("ON\n");
    // The guard sits directly behind the 16-bit value, so a store of 32 bits would change it.
    struct {
        VARIANT_BOOL vb;
        SHORT guard;
    } out{0, 0x1234};
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, &enums, "%{VARIANT_BOOL}s", &out.vb), S_OK);
    EXPECT_EQ(out.vb, VARIANT_TRUE);
    EXPECT_EQ(out.guard, 0x1234);
    ScanRig rig2("ON\n");
    LONG v = 0;
    EXPECT_EQ(CFormattedIo::Scanf(&rig2.buffer, nullptr, "%{VARIANT_BOOL}s", &v), E_INVALIDARG);
}

}  // namespace
