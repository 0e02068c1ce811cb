// SAFEARRAY arguments of the buffer and of the output engine.
#include <gtest/gtest.h>

#include <type_traits>

#include <string>
#include <vector>

#include "dfw/format/dfwcommandstringwriter.h"
#include "dfw/format/dfwinstrbuffer.h"
#include "tests/dfw/core/fakeenumformatter.h"
#include "tests/dfw/session/fakelowlevelio.h"
#include "platform/com/safearray.h"

namespace {

// A one-dimensional array owning its SAFEARRAY.
struct Array {
    SAFEARRAY* psa;
    // Elements go in at i + lowerBound, since SafeArrayPutElement counts from the array's own
    // lower bound. It takes the address of a plain value but the BSTR itself for a string, hence
    // the two branches.
    template <class T>
    Array(VARTYPE vt, const std::vector<T>& values, LONG lowerBound = 0)
        : psa(SafeArrayCreateVector(vt, lowerBound, static_cast<ULONG>(values.size())))
    {
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
            LONG index = i + lowerBound;
            T v = values[static_cast<size_t>(i)];
            if constexpr (std::is_same_v<T, BSTR>)
                SafeArrayPutElement(psa, &index, v);
            else
                SafeArrayPutElement(psa, &index, &v);
        }
    }
    // Destroying the array also frees the BSTR copies that it holds.
    ~Array() { SafeArrayDestroy(psa); }
};

TEST(SafeArrayOutput, ArraysBlocksAndRawData)
{
    Array longs(VT_I4, std::vector<LONG>{1, 2, 3, 4, 5});
    Array shorts(VT_I2, std::vector<SHORT>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The same two values are stored once as VT_I2 and once as VT_BOOL: the cases below expect
    // %{VARIANT_BOOL} to accept the first and refuse the second.
    Array bools(VT_I2, std::vector<SHORT>{-1, 0});
    Array realBools(VT_BOOL, std::vector<VARIANT_BOOL>{-1, 0});
    Array bytes(VT_UI1, std::vector<BYTE>{'A', 'B', 'C'});
    Array offset(VT_I4, std::vector<LONG>{1, 2}, 1);
    BSTR p = BstrFromNarrow("p");
    BSTR q = BstrFromNarrow("q");
    Array bstrs(VT_BSTR, std::vector<BSTR>{p, q});
    // SafeArrayPutElement stored copies of the strings, so the originals are freed here while
    // bstrs stays valid.
    SysFreeString(p);
    SysFreeString(q);
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* twoDims = SafeArrayCreate(VT_I4, 2, bounds);

    struct Case {
        const char* format;
        SAFEARRAY* psa;
        HRESULT hr;
        std::string text;
    };
    // A count above the array's size is cut to it: "%,9$Sd" on five longs gives five. The element
    // type must fit the size modifier, so shorts need "h" and bytes refuse "l". A lower bound of
    // 1, a second dimension or a null array is refused too. "#13ABC" is one length digit, the
    // length 3 and the data; the "B" form writes "#0", the data and a line feed instead.
    const std::vector<Case> cases = {
        {"%,2$Sd", longs.psa, S_OK, "1,2"},
        {"%,$Sd", longs.psa, S_OK, "1,2,3,4,5"},
        {"%,9$Sd", longs.psa, S_OK, "1,2,3,4,5"},
        {"%,$Sd", shorts.psa, E_INVALIDARG, ""},
        {"%,$Shd", shorts.psa, S_OK, "1,2,3,4,5,6,7,8,9,10"},
        {"%,$Sd", offset.psa, E_INVALIDARG, ""},
        {"%,$Sd", twoDims, E_INVALIDARG, ""},
        {"%,$Sd", nullptr, E_INVALIDARG, ""},
        {"%,$S$BQs", bstrs.psa, S_OK, "\"p\",\"q\""},
        {"%,$Ss", bstrs.psa, E_UNEXPECTED, ""},
        {"%{VARIANT_BOOL},$Ss", bools.psa, S_OK, "ON,OFF"},
        {"%{VARIANT_BOOL},$Ss", realBools.psa, E_INVALIDARG, ""},
        {"%$Sb", bytes.psa, S_OK, "#13ABC"},
        {"%2$SB", bytes.psa, S_OK, "#0AB\n"},
        {"%$Slb", bytes.psa, E_INVALIDARG, ""},
        {"%20$Shy", shorts.psa, S_OK, std::string("\0\x01\0\x02\0\x03\0\x04\0\x05\0\x06\0\x07\0\x08\0\x09\0\x0A", 20)},
        {"%!ol$Sy", bytes.psa, S_OK, "ABC"},
        {"%0$Sy", bytes.psa, S_OK, ""},
    };
    for (const auto& c : cases) {
        FakeEnumFormatter formatter;
        std::string out;
        // Refused arrays must leave the text empty as well as give the error, so a failing case
        // checks that nothing was written before the refusal.
        EXPECT_EQ(FormatCommand(out, &formatter, c.format, c.psa), c.hr) << c.format;
        EXPECT_EQ(out, c.text) << c.format;
    }
    // Every lock taken was released.
    for (SAFEARRAY* psa : {longs.psa, shorts.psa, bools.psa, bytes.psa, bstrs.psa}) EXPECT_EQ(psa->cLocks, 0u);
    // This array has no Array object to own it and must be destroyed by hand.
    SafeArrayDestroy(twoDims);
}

TEST(SafeArrayBuffer, ReadShrinksToTheBytesReceived)
{
    FakeLowLevelIo io;
    FakeReporter reporter;
    CInstrBuffer buffer(&io, &reporter, "\n", 1, "\n", 1);
    io.responses = {"abcd\n"};
    SAFEARRAY* psa = nullptr;
    // Ten bytes are asked for and four arrive before the terminator, which is not stored. The
    // array handed back is cut to those four, so its upper bound is 3.
    EXPECT_EQ(buffer.Read(&psa, 10, false), S_OK);
    ASSERT_NE(psa, nullptr);
    LONG upper = -1;
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(std::string(static_cast<const char*>(psa->pvData), 4), "abcd");
    SafeArrayDestroy(psa);
    // The cast gives the null argument the type SAFEARRAY**, so that overload resolution picks the
    // Read that takes an array.
    EXPECT_EQ(buffer.Read(static_cast<SAFEARRAY**>(nullptr), 4, false), FakeReporter::kNullPointer);
    EXPECT_EQ(reporter.reports.back().parameter, "ppsaBuf");
}

TEST(SafeArrayBuffer, WriteChecksTheArray)
{
    FakeLowLevelIo io;
    FakeReporter reporter;
    CInstrBuffer buffer(&io, &reporter, "\n", 1, "\n", 1);
    Array bytes(VT_UI1, std::vector<BYTE>{'*', 'R', 'S', 'T'});
    Array longs(VT_I4, std::vector<LONG>{1});
    LONG actual = 0;
    // The count of 99 is cut to the array's four bytes. The terminator added to the transfer is
    // not part of actual: five bytes go out and 4 is reported.
    EXPECT_EQ(buffer.Write(bytes.psa, 99, &actual, true), S_OK);
    EXPECT_EQ(actual, 4) << "the count is kept inside the array";
    ASSERT_EQ(io.transfers.size(), 1u);
    EXPECT_EQ(io.transfers[0].bytes, "*RST\n");
    // One LONG would supply enough bytes, but the element type must be a byte type. The error is
    // looked up through reports.back(), so it has to be checked before the next failing call adds
    // its own report.
    EXPECT_EQ(buffer.Write(longs.psa, 1, &actual, true), FakeReporter::kInvalidValue);
    EXPECT_EQ(reporter.reports.back().text, "SAFEARRAY was not of the expected type.");
    EXPECT_EQ(reporter.reports.back().entry, "InvalidValue:<Unknown Value>");
    EXPECT_EQ(buffer.Write(static_cast<SAFEARRAY*>(nullptr), 1, &actual, true), FakeReporter::kNullPointer);
    EXPECT_EQ(reporter.reports.back().text, "SAFEARRAY is NULL.");

    std::string target;
    // The string writer takes the same array but puts the bytes straight into target: three of the
    // four, with no terminator. The lock count afterwards shows that the array was unlocked again.
    CFormattedIo::CCStringWriter writer(&target);
    EXPECT_EQ(writer.Write(bytes.psa, 3, &actual, false), S_OK);
    EXPECT_EQ(target, "*RS");
    EXPECT_EQ(bytes.psa->cLocks, 0u);
}

}  // namespace
