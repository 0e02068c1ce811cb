// Lists, binary blocks and raw data on input, and the malformed replies they must survive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfw/format/dfwformattedinput.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "tests/dfw/format/scanrig.h"

namespace {

// Status of a scan that did its work but left bytes of the response unread: "%,3ld" on "1,2,3,4"
// stops with "4" still waiting.
constexpr HRESULT MORE = S_IO_MORE_DATA;
// Piece sizes in which a response reaches the buffer; the empty entry leaves it undivided. A field
// may thus be cut anywhere, even within a block header. The loops over this table check the exact
// status for the undivided response alone.
const std::vector<size_t> kPieces[] = {{}, {1}, {3, 7}};

// Builds the string byte by byte, so that zero bytes count as data instead of ending it as they
// would a C string.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// Copies the elements out after checking their type, since pvData is then read as plain T. The
// count is the upper bound plus one, which holds for a lower bound of 0; an empty array has the
// bound -1 and gives no elements. A null array gives an empty vector too. For BSTR the copies are
// just pointers, valid until the array is destroyed.
template <class T> std::vector<T> SafeArrayValues(SAFEARRAY* psa, VARTYPE vt)
{
    std::vector<T> out;
    if (!psa) return out;
    VARTYPE got = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa, &got), S_OK);
    EXPECT_EQ(got, vt);
    LONG ub = -1;
    SafeArrayGetUBound(psa, 1, &ub);
    const T* p = static_cast<const T*>(psa->pvData);
    out.assign(p, p + ub + 1);
    return out;
}

// ---------------------------------------------------------------- blocks and raw data into BYTE arrays

struct ByteBlockCase {
    const char* name;
    const char* format;  // one BYTE array of 8 elements, then an int count pointer when it holds "#"
    // Without its terminator: the test appends the line feed. That is why a payload that is cut
    // short can hold a "\n" in the stored column.
    std::string response;
    HRESULT hr;
    std::string stored;  // the first bytes of the array afterwards ("." = untouched)
    int count;           // through the count pointer (-1: not written)
    // What the scan left unread, without the closing terminator. It shows where parsing stopped,
    // also after a failure: "#A12abc" loses "#A" and keeps "12abc".
    std::string rest;
};

TEST(ScanBlocks, BytePayloads)
{
    // "#15abcde" is one length digit, the length 5 and five bytes; %3b stores three and drops
    // "de". In "#210abcdefghij" two digits say 10, so the eight-element array fills up while the
    // count reports 10. A malformed length is consumed over its announced width before it is
    // refused: "#3 12abc" loses " 12" and leaves "abc". With "#15ab" the terminator is taken as
    // the third byte, then the data run out; what was stored stays in the array.
    const ByteBlockCase cases[] = {
        {"count below the payload: the rest is read and dropped", "%3b", "#15abcde", S_OK, "abc.....", -1, ""},
        {"payload below the count", "%#b", "#13abc", S_OK, "abc.....", 3, ""},
        {"payload bigger than the count reports the payload's count", "%#b", "#210abcdefghij", S_OK, "abcdefgh", 10, ""},
        {"empty definite block", "%#b", "#10", S_OK, "........", 0, ""},
        {"terminator bytes inside the payload are data", "%#b", "#14a\nb\n", S_OK, "a\nb\n....", 4, ""},
        {"CR LF after a block stays for the caller", "%#b", "#13abc\r", MORE, "abc.....", 3, "\r"},
        {"an array needs a count", "%b", "#13abc", E_UNEXPECTED, "........", -1, "abc"},
        {"not a block: the byte is consumed", "%3b", "X#13abc", E_UNEXPECTED, "........", -1, "#13abc"},
        {"no white space is skipped before it", "%3b", " #13abc", E_UNEXPECTED, "........", -1, "#13abc"},
        {"header that is only #", "%3b", "#", E_UNEXPECTED, "........", -1, ""},
        {"length digit that is a letter", "%3b", "#A12abc", E_UNEXPECTED, "........", -1, "12abc"},
        {"19 length digits are more than a digit can say", "%3b", "#C1234567890123456789", E_UNEXPECTED,
         "........", -1, "1234567890123456789"},
        {"blank among the length digits", "%3b", "#3 12abc", E_UNEXPECTED, "........", -1, "abc"},
        {"sign among the length digits", "%3b", "#2-5abcde", E_UNEXPECTED, "........", -1, "abcde"},
        {"length field cut short", "%3b", "#31", E_UNEXPECTED, "........", -1, ""},
        {"payload shorter than announced", "%#b", "#15ab", E_UNEXPECTED, "ab\n.....", -1, ""},
        {"header without payload", "%#b", "#15", E_UNEXPECTED, "........", -1, ""},
        {"nine length digits announce more than arrives", "%#b", "#9999999999abc", E_UNEXPECTED, "abc\n....", -1,
         ""},
        {"indefinite block with a count", "%4b", "#0wxyz", S_OK, "wxyz....", -1, ""},
        // Without a length the payload runs to the end of the response, its terminator included.
        {"indefinite block shorter than the count", "%#b", "#0wx", S_OK, "wx\n.....", 3, ""},
        {"raw data with a count", "%#y", "raw!", S_OK, "raw!\n...", 5, ""},
        {"raw data is not a block", "%2y", "#15", MORE, "#1......", -1, "5"},
    };
    for (const auto& c : cases) {
        for (const auto& pieces : kPieces) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces " << (pieces.empty() ? 0 : pieces[0]));
            ScanRig rig(c.response + "\n", pieces);
            char array[8];
            // The dots mark bytes that the scan did not write, so a store past the expected end
            // shows up in the comparison.
            std::memset(array, '.', sizeof array);
            // With "#" the count pointer goes in ahead of the array. It brings in the room in
            // elements, here 8, and takes back the number found. The value -1 marks a format
            // without "#", which gets no such pointer.
            int count = std::string(c.format).find('#') != std::string::npos ? 8 : -1;
            HRESULT hr = count >= 0 ? CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, &count, array)
                                    : CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, array);
            if (pieces.empty()) {
                EXPECT_EQ(hr, c.hr);
            } else {
                // For a divided response S_OK and MORE count as equal, and so do any two failures.
                EXPECT_EQ(FAILED(hr), FAILED(c.hr));
            }
            // What a failed scan left in the array is compared for the undivided response only; a
            // successful one must store the same bytes however the response was cut.
            if (pieces.empty() || SUCCEEDED(c.hr)) {
                EXPECT_EQ(std::string(array, 8), c.stored);
            }
            if (c.count >= 0 || SUCCEEDED(c.hr)) {
                EXPECT_EQ(count, c.count >= 0 ? c.count : count);
            }
            EXPECT_EQ(rig.Rest(), c.rest);
        }
    }
}

TEST(ScanBlocks, ByteOrder)
{
    // The bytes 1, 2 read as 0x0102 with the big-endian flag and as 0x0201 without it. For raw
    // data the order comes from the directive: high byte first by default or with "!ob", low byte
    // first with "!ol", so 0, 1 gives 0x0100 there even though the flag says big-endian.
    struct Case {
        const char* format;
        std::string response;
        bool bigEndian;
        std::vector<SHORT> values;
    } cases[] = {
        {"%2hb", "#14" + Bytes({1, 2, 3, 4}), true, {0x0102, 0x0304}},
        {"%2hb", "#14" + Bytes({1, 2, 3, 4}), false, {0x0201, 0x0403}},
        {"%2hy", Bytes({0, 1, 0, 2}), false, {1, 2}},            // raw data ignore the buffer's flag
        {"%2!obhy", Bytes({0, 1, 0, 2}), false, {1, 2}},
        {"%2!olhy", Bytes({0, 1, 0, 2}), true, {0x0100, 0x0200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ScanRig rig(c.response + "\n");
        rig.buffer.SetBigEndian(c.bigEndian);
        SHORT values[2] = {};
        // Any success will do here, since the raw cases stop after four bytes with the terminator
        // still to come; the values are what counts.
        EXPECT_TRUE(SUCCEEDED(CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, values)));
        EXPECT_EQ(std::vector<SHORT>(values, values + 2), c.values);
    }
    // Reals travel by bit pattern.
    double d[2] = {};
    std::string payload;
    for (double v : {1.5, -2.25}) {
        unsigned char b[8];
        std::memcpy(b, &v, 8);
        // Taking the bytes from 7 down to 0 turns the host's little-endian double into a
        // big-endian one. The rig's byte order is not set here, so this also relies on the buffer
        // starting as big-endian. The header "#216" announces two doubles of 8 bytes.
        for (int i = 7; i >= 0; --i) payload.push_back(static_cast<char>(b[i]));
    }
    ScanRig rig("#216" + payload + "\n");
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%2Zb", d), S_OK);
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[1], -2.25);
}

TEST(ScanBlocks, SafeArrayDestinations)
{
    // The directive makes an array of the size it needs: ten bytes for "#210", three for "%3$Sb".
    // Without a count, raw data take in the terminator, so "all of it" comes back one byte longer.
    struct Case {
        const char* format;
        std::string response;
        HRESULT hr;
        std::string stored;  // the new array's bytes ("-": the old array stays)
        std::string rest;
    } cases[] = {
        {"%$Sb", "#210abcdefghij", S_OK, "abcdefghij", ""},
        {"%3$Sb", "#15abcde", S_OK, "abc", ""},
        {"%$Sb", "#10", S_OK, "", ""},
        {"%$Sb", "#15ab", E_UNEXPECTED, "-", ""},
        {"%$Sb", "#0abc", E_UNEXPECTED, "-", "abc"},  // an indefinite block needs a count
        {"%$Sy", "all of it", S_OK, "all of it\n", ""},
        {"%4$Sy", "all of it", MORE, "all ", "of it"},
    };
    for (const auto& c : cases) {
        for (const auto& pieces : kPieces) {
            SCOPED_TRACE(testing::Message() << c.format << " on " << c.response);
            ScanRig rig(c.response + "\n", pieces);
            // Starting from a real array lets the test see whether the scan replaced it. On
            // failure the pointer must be unchanged, with the caller still owning the old array.
            SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 1);
            // Kept for comparing pointers only; after a successful scan it must not be used to
            // reach an array.
            SAFEARRAY* old = psa;
            HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, &psa);
            if (pieces.empty()) {
                EXPECT_EQ(hr, c.hr);
            } else {
                EXPECT_EQ(FAILED(hr), FAILED(c.hr));
            }
            if (c.stored == "-") {
                EXPECT_EQ(psa, old);
            } else {
                std::vector<BYTE> v = SafeArrayValues<BYTE>(psa, VT_UI1);
                EXPECT_EQ(std::string(v.begin(), v.end()), c.stored);
            }
            // Destroys whichever array psa holds now, the new one or, after a failure, the old
            // one.
            SafeArrayDestroy(psa);
            if (pieces.empty()) {
                EXPECT_EQ(rig.Rest(), c.rest);
            }
        }
    }
    // Without a count, raw data run to the end of the response, in the element type's size.
    ScanRig rig(Bytes({0, 1, 0, 2, 0, 3}) + "\n");
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%$Shy", &psa), S_OK);
    // The terminator counts as payload here: one byte, no whole element.
    EXPECT_EQ(SafeArrayValues<SHORT>(psa, VT_I2), (std::vector<SHORT>{1, 2, 3}));
    SafeArrayDestroy(psa);
}

TEST(ScanBlocks, SuppressedBlocksAreSkippedWhole)
{
    // Suppression drops the data but not the count: "%*#b" on "#15abcde" still reports 5. The
    // count is in elements, so six bytes read with "h" give 3. A payload that falls short leaves
    // the count at its starting 99.
    struct Case {
        const char* format;
        std::string response;
        HRESULT hr;
        int count;
        std::string rest;
    } cases[] = {
        {"%*#b", "#15abcdeNEXT", MORE, 5, "NEXT"},
        {"%*#b", "#15ab", E_UNEXPECTED, 99, ""},
        {"%*#hb", "#16abcdefNEXT", MORE, 3, "NEXT"},
        {"%*y", "anything at all", S_OK, 99, ""},
    };
    for (const auto& c : cases) {
        for (const auto& pieces : kPieces) {
            SCOPED_TRACE(c.response);
            ScanRig rig(c.response + "\n", pieces);
            int count = 99;
            // The count's address is passed to every format here; "%*y" has no "#" and takes no
            // argument, and a surplus variadic argument does no harm.
            HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, &count);
            if (pieces.empty()) {
                EXPECT_EQ(hr, c.hr);
            }
            EXPECT_EQ(count, c.count);
            if (pieces.empty()) {
                EXPECT_EQ(rig.Rest(), c.rest);
            }
        }
    }
    // A block skipped whole leaves the next field in place.
    ScanRig rig("#15abcde,42\n");
    LONG v = 0;
    // The comma in the format matches the one right after the five payload bytes. Skipping one
    // byte too few or too many would make the match or the number fail.
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%*b,%ld", &v), S_OK);
    EXPECT_EQ(v, 42);
}

TEST(ScanBlocks, BigAnnouncedLengthAllocatesNothingUpFront)
{
    // Nine digits announce almost a gigabyte; three bytes arrive. The engine reads what comes and
    // says the payload is short; nothing the size of the header is allocated.
    for (const char* format : {"%$Sb", "%*b", "%2b"}) {
        SCOPED_TRACE(format);
        // "#9" is followed by nine length digits, 999999999, and then by "abc". Pieces of two
        // bytes also split the length field.
        ScanRig rig("#9999999999abc\n", {2});
        SAFEARRAY* psa = nullptr;
        char array[2];
        // The three formats take different arguments: none for the suppressed one, the two-byte
        // array for "%2b", the array pointer for "%$Sb". Even "%2b" fails, although its two bytes
        // do arrive, because the rest of the announced payload does not.
        HRESULT hr = std::string(format) == "%*b" ? CFormattedIo::Scanf(&rig.buffer, nullptr, format)
                     : std::string(format) == "%2b" ? CFormattedIo::Scanf(&rig.buffer, nullptr, format, array)
                                                    : CFormattedIo::Scanf(&rig.buffer, nullptr, format, &psa);
        EXPECT_EQ(hr, E_UNEXPECTED);
        // The pointer started as null and must still be null: bytes received before the shortfall
        // do not produce a partial array.
        EXPECT_EQ(psa, nullptr);
        EXPECT_FALSE(rig.device.overRead);
    }
}

// ---------------------------------------------------------------- number lists

struct NumberListCase {
    const char* format;  // into a LONG array of 5, with an int count pointer first when it holds "#"
    const char* response;
    HRESULT hr;
    std::vector<LONG> stored;  // the elements stored (the rest stay -1)
    int count;                 // -1: not written
    const char* rest;
};

TEST(ScanLists, Numbers)
{
    // A byte that is no separator ends the list and is consumed: "1,2;X" stores two numbers, drops
    // ";" and leaves "X". When an element fails, those before it stay stored, and the rest starts
    // at the offending byte, as with "1,x". A trailing separator ends the list quietly, but two in
    // a row make an empty element, which is an error for numbers. A list without a count into a
    // plain array is refused before anything is read. 40000 does not fit the 16 bits of "h".
    const NumberListCase cases[] = {
        {"%,3ld", "1,2,3,4", MORE, {1, 2, 3}, -1, "4"},
        {"%,#ld", "7,8", S_OK, {7, 8}, 2, ""},
        {"%,5ld", "1,2;X", MORE, {1, 2}, -1, "X"},
        {"%,ld", "1,2", E_UNEXPECTED, {}, -1, "1,2"},
        {"%,#ld", "1,2,", S_OK, {1, 2}, 2, ""},           // a list that ends in a separator
        {"%,#ld", "1,,3", E_UNEXPECTED, {1}, -1, ",3"},     // an empty element
        {"%,#ld", "1,x", E_UNEXPECTED, {1}, -1, "x"},
        {"%,#ld", "", E_UNEXPECTED, {}, -1, ""},
        {"%(s)#ld", "1 2 3", S_OK, {1, 2, 3}, 3, ""},      // a run of white space is one separator
        {"%(s)#ld", "1   2\t 3;", S_OK, {1, 2, 3}, 3, ""},  // the byte that ends the list is consumed
        {"%(s;)#ld", "1 ;2; 3", S_OK, {1, 2, 3}, 3, ""},
        {"%,#ld", "1 , 2 ,3", S_OK, {1, 2, 3}, 3, ""},
        {"%,#ld", "1 2", S_OK, {1}, 1, ""},                 // no separator: the byte ends the list
        {"%@H,#ld", "#H1F,#H2", S_OK, {31, 2}, 2, ""},
        {"%,#hd", "1,40000", E_UNEXPECTED, {}, -1, ""},
        {"%*,3ld", "1,2,3", S_OK, {}, -1, ""},
    };
    for (const auto& c : cases) {
        for (const auto& pieces : kPieces) {
            SCOPED_TRACE(testing::Message() << c.format << " on \"" << c.response << '"');
            ScanRig rig(std::string(c.response) + "\n", pieces);
            LONG values[5] = {-1, -1, -1, -1, -1};
            // Room in elements on the way in, and the number stored on the way out.
            int count = 5;
            std::string format = c.format;
            HRESULT hr;
            // The argument list has to match the format: a suppressed list takes no arguments, "#"
            // takes the count pointer ahead of the array, the others take the array alone.
            if (format[1] == '*')
                hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format);
            else if (format.find('#') != std::string::npos)
                hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, &count, values);
            else
                hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, values);
            if (pieces.empty()) {
                EXPECT_EQ(hr, c.hr);
            } else {
                EXPECT_EQ(FAILED(hr), FAILED(c.hr));
            }
            // "h" stores 16-bit elements, which do not line up with the LONGs of values, so the
            // array is not compared for that format.
            if (format.find("hd") == std::string::npos) {
                std::vector<LONG> expected = c.stored;
                // Padding with -1 makes the comparison cover the elements that must not have been
                // written.
                expected.resize(5, -1);
                EXPECT_EQ(std::vector<LONG>(values, values + 5), expected);
            }
            if (c.count >= 0) {
                EXPECT_EQ(count, c.count);
            }
            // The cases with "#" and no expected count are those that fail; the count must then
            // keep the 5 it came in with.
            if (c.count < 0 && format.find('#') != std::string::npos) {
                EXPECT_EQ(count, 5);
            }
            if (pieces.empty()) {
                EXPECT_EQ(rig.Rest(), c.rest);
            }
        }
    }
}

TEST(ScanLists, NumbersIntoSafeArrays)
{
    // The blanks around 2 are passed over although the comma is the separator. The size comes from
    // the response, as neither a count nor a maximum is given.
    ScanRig rig("1, 2 ,3\n");
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%,$Sld", &psa), S_OK);
    EXPECT_EQ(SafeArrayValues<LONG>(psa, VT_I4), (std::vector<LONG>{1, 2, 3}));
    SafeArrayDestroy(psa);

    // Here ";" in parentheses replaces the comma as separator, and "l" makes the elements doubles:
    // -2e3 arrives as -2000 in a VT_R8 array.
    ScanRig reals("1.5;-2e3;7\n");
    psa = nullptr;
    EXPECT_EQ(CFormattedIo::Scanf(&reals.buffer, nullptr, "%(;)$Slf", &psa), S_OK);
    EXPECT_EQ(SafeArrayValues<double>(psa, VT_R8), (std::vector<double>{1.5, -2000.0, 7.0}));
    SafeArrayDestroy(psa);

    // A failing element leaves the old array in place.
    ScanRig bad("1,2,oops\n");
    // The third element fails after two good ones. The numbers already read are dropped and psa
    // still points to the array made here, which the test then destroys.
    SAFEARRAY* old = SafeArrayCreateVector(VT_R4, 0, 1);
    psa = old;
    EXPECT_EQ(CFormattedIo::Scanf(&bad.buffer, nullptr, "%,$Sf", &psa), E_UNEXPECTED);
    EXPECT_EQ(psa, old);
    SafeArrayDestroy(psa);
}

TEST(ScanLists, OverAndUnderflowPerElementType)
{
    // Each list begins with a value that fits, so the failure must come from the second one. 256
    // and -1 fall outside a byte, 3.5e38 is above the largest float and 1e-39 below the smallest
    // normal one. For the 64-bit type the two limits themselves are refused.
    struct Case {
        const char* format;
        const char* response;
    } cases[] = {
        {"%,2$Sbd", "255,256"}, {"%,2$Sbd", "0,-1"},
        {"%,2$Shd", "32767,32768"}, {"%,2$Shd", "-32768,-32769"},
        {"%,2$Sld", "2147483647,2147483648"}, {"%,2$Sld", "-2147483648,-2147483649"},
        {"%,2$SId", "1,9223372036854775807"}, {"%,2$SId", "1,-9223372036854775808"},
        {"%,2$Sf", "3.4e38,3.5e38"}, {"%,2$Sf", "1.2e-38,1e-39"},
        {"%,2$Slf", "1e308,1e309"}, {"%,2$Slf", "-1e308,-1e309"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " on " << c.response);
        ScanRig rig(std::string(c.response) + "\n");
        SAFEARRAY* psa = nullptr;
        EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, &psa), E_UNEXPECTED);
        // One element out of range means no array at all, not a shorter one.
        EXPECT_EQ(psa, nullptr);
    }
}

// ---------------------------------------------------------------- string and enumeration lists

TEST(ScanLists, Strings)
{
    // Without "Q" the quotes stay in the text; with it they are removed, and a comma between them
    // does not separate: "\"a,b\",\"c\"" gives a,b and c. An unquoted element then becomes an
    // empty string. An empty element is kept for strings, unlike for numbers, yet a separator at
    // the very end adds none. In the parentheses "s" stands for the blank and "t" adds the tab, so
    // "b\tc" stays whole without "t".
    struct Case {
        const char* format;
        const char* response;
        HRESULT hr;
        std::vector<std::string> elements;
    } cases[] = {
        {"%,5$Bs", "\"ab\",\"cd\"", S_OK, {"\"ab\"", "\"cd\""}},
        {"%,5$BQs", "\"ab\",\"cd\"", S_OK, {"ab", "cd"}},
        {"%,5$BQs", "\"a,b\",\"c\"", S_OK, {"a,b", "c"}},
        {"%,5$BQs", "\"a\"x,c", S_OK, {"a", ""}},  // text outside the quotes is not kept
        {"%,5$Bs", "a,,b", S_OK, {"a", "", "b"}},
        {"%,5$Bs", "a,b,", S_OK, {"a", "b"}},
        {"%(s)5$Bs", "a  b\tc", S_OK, {"a", "b\tc"}},
        {"%(st)5$Bs", "a  b\tc", S_OK, {"a", "b", "c"}},
        {"%(s,)5$Bs", "a , b", S_OK, {"a", "b"}},
        {"%,2$Bs", "a,b,c", MORE, {"a", "b"}},
        {"%,5$Bs", "a\r,b\r", S_OK, {"a\r", "b"}},  // only the CR that ends a CR LF line is its end
    };
    for (const auto& c : cases) {
        for (const auto& pieces : kPieces) {
            SCOPED_TRACE(testing::Message() << c.format << " on " << c.response);
            ScanRig rig(std::string(c.response) + "\n", pieces);
            // Starting from null pointers tells elements stored from elements left alone. An empty
            // string arrives as a BSTR that is not null and so still counts.
            BSTR elements[5] = {};
            HRESULT hr = CFormattedIo::Scanf(&rig.buffer, nullptr, c.format, elements);
            if (pieces.empty()) {
                EXPECT_EQ(hr, c.hr);
            }
            std::vector<std::string> got;
            for (BSTR b : elements) {
                if (b) got.push_back(NarrowFromBstr(b));
                // The strings belong to the caller once stored. The elements that remained null
                // pass through here too, which SysFreeString allows.
                SysFreeString(b);
            }
            EXPECT_EQ(got, c.elements);
        }
    }
}

TEST(ScanLists, CharacterBuffersNeedAWidth)
{
    ScanRig rig("abcdefghijkl,x,y\n");
    char a[11], b[11], c[11];
    std::memset(a, 'Z', sizeof a);
    std::memset(b, 'Z', sizeof b);
    std::memset(c, 'Z', sizeof c);
    // A list of character buffers is passed as an array of pointers, one to each buffer. The width
    // applies to each element and excludes the NUL, so width 10 needs 11 bytes.
    char* elements[3] = {a, b, c};
    // Ten of the twelve letters fill the first element. The next byte is "k" and not a comma, so
    // the list ends there with input left over.
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%10,3s", elements), MORE);
    EXPECT_STREQ(a, "abcdefghij");  // ten characters and a NUL fill the buffer
    EXPECT_EQ(b[0], 'Z');            // the width ended the list

    ScanRig rig2("ab,cd\n");
    // Without a width nothing bounds the writing into a char buffer, so the directive is refused
    // before it reads: the whole response is still there.
    EXPECT_EQ(CFormattedIo::Scanf(&rig2.buffer, nullptr, "%,3s", elements), E_UNEXPECTED);
    EXPECT_EQ(rig2.Rest(), "ab,cd");

    ScanRig rig3("ab,cd\n");
    std::string strings[2];
    // std::string elements grow as needed and so are accepted without a width; they are passed as
    // an array of the objects themselves.
    EXPECT_EQ(CFormattedIo::Scanf(&rig3.buffer, nullptr, "%,2$Cs", strings), S_OK);
    EXPECT_EQ(strings[0], "ab");
    EXPECT_EQ(strings[1], "cd");
}

TEST(ScanLists, StringsIntoSafeArrays)
{
    ScanRig rig("x, y ,z\n");
    SAFEARRAY* psa = nullptr;
    int count = 5;
    // The argument order is count pointer first, then the array's address. Blanks and the comma
    // both separate, and " ," or ", " counts as one separator, so three elements result and count
    // drops from 5 to 3.
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, nullptr, "%(s,)#$S$Bs", &count, &psa), S_OK);
    EXPECT_EQ(count, 3);
    // These pointers still belong to psa, so they are turned into text before the array is
    // destroyed and are not freed one by one.
    std::vector<BSTR> got = SafeArrayValues<BSTR>(psa, VT_BSTR);
    std::vector<std::string> texts;
    for (BSTR b : got) texts.push_back(NarrowFromBstr(b));
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "y", "z"}));
    SafeArrayDestroy(psa);

    // An empty response is a success for strings, whereas an empty number list is an error. The
    // test accepts either no element or a single one.
    ScanRig empty("\n");
    psa = nullptr;
    EXPECT_EQ(CFormattedIo::Scanf(&empty.buffer, nullptr, "%,$S$Bs", &psa), S_OK);
    EXPECT_TRUE(SafeArrayValues<BSTR>(psa, VT_BSTR).size() <= 1u);
    SafeArrayDestroy(psa);
}

TEST(ScanLists, EnumerationWords)
{
    FakeEnumFormatter enums;
    // Blanks around a word do not matter, and the error comes from the enumeration formatter
    // itself. An unknown word leaves the values before it stored: "NORM,FLIP" keeps the 0 for
    // NORM. An unknown enumeration name stores nothing.
    struct Case {
        const char* format;
        const char* response;
        HRESULT hr;
        std::vector<LONG> values;
    } cases[] = {
        {"%{TavrolenDCPolarityEnum},3s", "NORM,INV,NORM", S_OK, {0, 1, 0}},
        {"%{TavrolenDCPolarityEnum},3s", "NORM, INV ,NORM", S_OK, {0, 1, 0}},
        {"%{TavrolenDCPolarityEnum},3s", "NORM,\"INV\"", S_OK, {0, 1}},  // one pair of quotes is stripped
        {"%{TavrolenDCPolarityEnum},3s", "NORM,FLIP", FakeEnumFormatter::kUnknownValue, {0}},
        {"%{NoSuchEnum},3s", "NORM", FakeEnumFormatter::kUnknownName, {}},
        {"%{TavrolenDCPolarityEnum}(s)3s", "INV  NORM", S_OK, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " on " << c.response);
        ScanRig rig(std::string(c.response) + "\n");
        // -9 is the value of none of the words used, so an element that was not written can be
        // told from one that was.
        LONG values[3] = {-9, -9, -9};
        EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, &enums, c.format, values), c.hr);
        std::vector<LONG> expected = c.values;
        expected.resize(3, -9);
        EXPECT_EQ(std::vector<LONG>(values, values + 3), expected);
    }
    // VARIANT_BOOL elements are 16 bits wide, also when the name stands between blanks.
    for (const char* format : {"%{VARIANT_BOOL},2s", "%{ VARIANT_BOOL },2s"}) {
        SCOPED_TRACE(format);
        ScanRig rig("ON,OFF\n");
        // The guard lies directly behind the two elements. If they were written as 32-bit values
        // like other enumerations, the second would run over it and change 0x1234.
        struct {
            VARIANT_BOOL v[2];
            SHORT guard;
        } out{{5, 5}, 0x1234};
        EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, &enums, format, out.v), S_OK);
        EXPECT_EQ(out.v[0], VARIANT_TRUE);
        EXPECT_EQ(out.v[1], VARIANT_FALSE);
        EXPECT_EQ(out.guard, 0x1234);
    }
    ScanRig rig("ON,OFF\n");
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(CFormattedIo::Scanf(&rig.buffer, &enums, "%{VARIANT_BOOL},$Ss", &psa), S_OK);
    // The new array is of type VT_I2 and not VT_BOOL, with ON as -1 and OFF as 0.
    EXPECT_EQ(SafeArrayValues<SHORT>(psa, VT_I2), (std::vector<SHORT>{-1, 0}));
    SafeArrayDestroy(psa);
}

}  // namespace
