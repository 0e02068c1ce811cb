// Lists over the session: the text they write, what they read from a response in typed, string and
// SAFEARRAY forms, and what they leave of the response.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/atl/combstr.h"
#include "platform/com/safearray.h"
#include "tests/dfw/session/scriptedsession.h"

namespace {

using Events = std::vector<std::string>;

// unique_ptr calls this only for a non-null pointer. Destroying the array also frees the elements
// it owns, such as the BSTRs of a VT_BSTR array.
struct ArrayDeleter {
    void operator()(SAFEARRAY* psa) const { SafeArrayDestroy(psa); }
};
using ArrayPtr = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

// Builds a zero-based one-dimensional array holding a copy of the values. T must be the C++ type
// that matches vt, such as SHORT for VT_I2, because the copy writes through a T pointer and
// nothing checks the pairing.
template <class T>
ArrayPtr MakeArray(VARTYPE vt, const std::vector<T>& values)
{
    ArrayPtr psa(SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size())));
    void* data = nullptr;
    // Accessing the data locks the array. The matching unaccess below has to come before the
    // return, since SafeArrayDestroy refuses a locked array and the deleter would then leak it.
    SafeArrayAccessData(psa.get(), &data);
    std::copy(values.begin(), values.end(), static_cast<T*>(data));
    SafeArrayUnaccessData(psa.get());
    return psa;
}

// Copies the elements out and leaves the array with its owner. For BSTR only the pointers are
// copied, so they are valid only while the array lives.
template <class T>
std::vector<T> Elements(SAFEARRAY* psa)
{
    // The upper bound is inclusive and the lower one is taken as 0, so a bound of 2 means three
    // elements. Starting at -1 makes a bound that was never set count as no elements.
    LONG upper = -1;
    SafeArrayGetUBound(psa, 1, &upper);
    void* data = nullptr;
    SafeArrayAccessData(psa, &data);
    std::vector<T> values(static_cast<T*>(data), static_cast<T*>(data) + upper + 1);
    SafeArrayUnaccessData(psa);
    return values;
}

// Converts each BSTR to a std::string of its own, so the result may outlive the array.
std::vector<std::string> Strings(SAFEARRAY* psa)
{
    std::vector<std::string> texts;
    for (BSTR b : Elements<BSTR>(psa)) texts.push_back(NarrowFromBstr(b));
    return texts;
}

// "1,2,...,n" and "s1,s2,...,sn" with the terminator.
std::string NumberList(int n)
{
    // Values wrap at 200 and so fit every number type: item 199 is 199, item 200 is 0 and item 201
    // is 1. Whoever checks a long list must apply the same remainder.
    std::string text;
    for (int i = 1; i <= n; ++i) text += (i > 1 ? "," : "") + std::to_string(i % 200);
    return text + "\n";
}
std::string WordList(int n)
{
    // The words do not wrap, so the last one tells how many there are: WordList(3) gives s1,s2,s3
    // and the line feed.
    std::string text;
    for (int i = 1; i <= n; ++i) text += (i > 1 ? ",s" : "s") + std::to_string(i);
    return text + "\n";
}

// Keeps the order in which the errors were raised, so a test can compare the whole sequence at
// once.
Events Raised(const ScriptedSession& s)
{
    Events raised;
    for (const auto& r : s.reporter.raised) raised.push_back(r.description);
    return raised;
}

// Each test gets a fresh session that is already started. A failed start in SetUp is fatal and
// keeps the test body from running.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(s.Start(), S_OK); }
    ScriptedSession s;
};

// ------------------------------------------------------------------ writes

TEST_F(ListTest, TypedListsAreWrittenAsDecimalTextWithTheSeparatorBetween)
{
    // Range ends are used here and for SHORT below. A BYTE has to come out as a decimal number,
    // not as the character with that code.
    const BYTE bytes[] = {0, 255};
    const SHORT shorts[] = {-32768, 7};
    const LONG longs[] = {1, 2, 3};
    const float floats[] = {0.5f, -1.25f};
    const double doubles[] = {1.5, 2.5};
    EXPECT_EQ(s.WriteListNoPoll(bytes, 2, ",", true, -2), S_OK);
    EXPECT_EQ(s.WriteListNoPoll(shorts, 2, ";", true, -2), S_OK);
    EXPECT_EQ(s.WriteListNoPoll(longs, 3, ",", true, -2), S_OK);
    // An empty separator is accepted and simply joins the numbers, so 1, 2, 3 goes out as 123.
    EXPECT_EQ(s.WriteListNoPoll(longs, 3, "", true, -2), S_OK);
    EXPECT_EQ(s.WriteListNoPoll(floats, 2, ", ", true, -2), S_OK);
    EXPECT_EQ(s.WriteListNoPoll(doubles, 2, ",", true, -2), S_OK);
    // Float and double are both written with six decimals, so 0.5f becomes 0.500000. A separator
    // of two characters is kept whole.
    EXPECT_EQ(s.Sent(), (Events{"0,255\n|END", "-32768;7\n|END", "1,2,3\n|END", "123\n|END",
                                "0.500000, -1.250000\n|END", "1.500000,2.500000\n|END"}));
    EXPECT_EQ(s.poller.polls, 0);
}

TEST_F(ListTest, CommandFormSendsCommandAndListInOneTransferThenPolls)
{
    const BYTE values[] = {4, 5};
    // The command goes directly before the first element with no separator added; the space in the
    // result comes from the command text itself.
    EXPECT_EQ(s.WriteList(std::string("DATA "), values, 2, ",", true, -2), S_OK);
    EXPECT_EQ(s.Sent(), Events{"DATA 4,5\n|END"});
    EXPECT_EQ(s.poller.polls, 1);

    // An empty list with the flush flag ends the command; without it nothing happens.
    EXPECT_EQ(s.WriteListNoPoll(std::string("CLR"), values, 0, ",", true, -2), S_OK);
    EXPECT_EQ(s.WriteListNoPoll(values, 0, ",", false, -2), S_OK);
    // Without the flush flag even a list with elements does not show up in Sent(), and the polling
    // form does not poll: both checks below still see the earlier state.
    EXPECT_EQ(s.WriteList(values, 2, ",", false, -2), S_OK);
    EXPECT_EQ(s.Sent(), (Events{"DATA 4,5\n|END", "CLR\n|END"}));
    EXPECT_EQ(s.poller.polls, 1);
}

TEST_F(ListTest, SafeArrayListsWriteEveryNumberTypeAndRefuseOthers)
{
    // The temporary array lives until the end of the full expression, so it outlasts the call that
    // reads it.
    EXPECT_EQ(s.WriteListNoPoll(MakeArray<double>(VT_R8, {0.5, 1, 2}).get(), ";", true, -2), S_OK);
    EXPECT_EQ(s.WriteListNoPoll(MakeArray<BYTE>(VT_UI1, {1, 2}).get(), ",", true, -2), S_OK);
    EXPECT_EQ(s.WriteListNoPoll(MakeArray<SHORT>(VT_I2, {-1}).get(), ",", true, -2), S_OK);
    EXPECT_EQ(s.WriteList(std::string("L "), MakeArray<LONG>(VT_I4, {7, 8}).get(), ",", true, -2), S_OK);
    EXPECT_EQ(s.WriteListNoPoll(MakeArray<float>(VT_R4, {0.25f}).get(), ",", true, -2), S_OK);
    EXPECT_EQ(s.Sent(), (Events{"0.500000;1.000000;2.000000\n|END", "1,2\n|END", "-1\n|END", "L 7,8\n|END",
                                "0.250000\n|END"}));

    // The error text takes its method name from here, which is why it says WriteList although the
    // NoPoll form is called.
    s.reporter.SetRunningMethod("ITavrolenDCSystem", "WriteList");
    // The element type alone causes the refusal; both strings in this array are null.
    ArrayPtr strings(SafeArrayCreateVector(VT_BSTR, 0, 2));
    EXPECT_EQ(s.WriteListNoPoll(strings.get(), ",", true, -2), FakeReporter::kInvalidValue);
    EXPECT_EQ(Raised(s), Events{"TavrolenDC: Invalid value '<Unknown Array Type>' for method 'WriteList', parameter "
                                "'pszValues'.\r\nUnknown type of array passed to WriteList function."});
    // Still the five lists from above: the refused one sent nothing.
    EXPECT_EQ(s.Sent().size(), 5u);
    // Unlocked again: a locked array could not be destroyed.
    EXPECT_EQ(SafeArrayDestroy(strings.release()), S_OK);
}

// ------------------------------------------------------------------ typed reads

TEST_F(ListTest, TypedReadsStopAtCapacityDelimiterOrEndAndDiscardTheRest)
{
    struct Case {
        const char* response;
        const char* delimiters;
        LONG capacity;
        std::vector<LONG> expected;
    };
    // A character that is not in the delimiter set ends the list: 1,2;3 with only a comma gives 1
    // and 2, while 1;2,3 with both characters gives all three. Spaces around a delimiter are
    // skipped.
    const Case cases[] = {
        {"1,2,3\n", ",", 10, {1, 2, 3}},
        {"1,2;3\n", ",", 10, {1, 2}},
        {"1, 2, 3\n", ",", 10, {1, 2, 3}},
        {"1 ,2 ,3\n", ",", 10, {1, 2, 3}},
        {"1 2 3\n", " ", 10, {1, 2, 3}},
        {"1;2,3\n", ",;", 10, {1, 2, 3}},
        {"1,2,3,4,5,6,7,8,9,10\n", ",", 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        // The second response shows where the read stopped. If any of the first were left over,
        // the number read afterwards would not be 99.
        s.device.responses = {c.response, "99\n"};
        // Ten slots match the largest capacity in the table; a case with a larger one needs a
        // larger array here.
        LONG values[10] = {};
        LONG count = -1;
        EXPECT_EQ(s.ReadListNoPoll(values, c.capacity, &count, c.delimiters, -2), S_OK);
        EXPECT_EQ(std::vector<LONG>(values, values + count), c.expected);
        // The next response is untouched.
        LONG next = 0;
        EXPECT_EQ(s.ReadNumberNoPoll(&next, true, -2), S_OK);
        EXPECT_EQ(next, 99);
    }
}

TEST_F(ListTest, TypedReadsConvertToEveryElementTypeAndRefuseOutOfRange)
{
    // One response for each read below, in the order BYTE, SHORT, LONG, float, double. The
    // exponents suit their targets: 1e9 fits a LONG, 1e30 a float and 1e300 only a double.
    s.device.responses = {"1,2.5,255\n", "-3,4\n", "1e9,-2\n", "0.5,1e30\n", "1e300,-1\n"};
    BYTE b[3];
    SHORT h[2];
    LONG l[2];
    float f[2];
    double d[2];
    LONG n = 0;
    EXPECT_EQ(s.ReadList(b, 3, &n, ",", -2), S_OK);
    // 2.5 arrives as 2: a fraction is lost in an integer type, not refused.
    EXPECT_EQ(std::vector<BYTE>(b, b + n), (std::vector<BYTE>{1, 2, 255}));
    EXPECT_EQ(s.ReadList(h, 2, &n, ",", -2), S_OK);
    EXPECT_EQ(std::vector<SHORT>(h, h + n), (std::vector<SHORT>{-3, 4}));
    EXPECT_EQ(s.ReadList(l, 2, &n, ",", -2), S_OK);
    EXPECT_EQ(std::vector<LONG>(l, l + n), (std::vector<LONG>{1000000000, -2}));
    EXPECT_EQ(s.ReadList(f, 2, &n, ",", -2), S_OK);
    EXPECT_EQ(std::vector<float>(f, f + n), (std::vector<float>{0.5f, 1e30f}));
    EXPECT_EQ(s.ReadList(d, 2, &n, ",", -2), S_OK);
    EXPECT_EQ(std::vector<double>(d, d + n), (std::vector<double>{1e300, -1}));
    EXPECT_EQ(s.poller.polls, 5);

    // Out of range: the elements before it stay, the count is not reported, nothing is polled.
    s.device.responses = {"7,300,9\n"};
    n = -1;
    EXPECT_EQ(s.ReadList(b, 3, &n, ",", -2), FakeReporter::kIoError);
    // The first read left 1 here, so 7 proves that the element before the bad 300 was stored.
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(s.poller.polls, 5);
}

// ------------------------------------------------------------------ string lists

TEST_F(ListTest, StringListsSkipEmptyTokensAndDropTheTerminator)
{
    struct Case {
        const char* response;
        LONG capacity;
        std::vector<std::string> expected;
    };
    // Quotes do not protect a comma: the quoted q,r is split in two and each half keeps its quote
    // mark. A line with no text succeeds with a count of 0, unlike the numeric SAFEARRAY read of
    // an empty response.
    const Case cases[] = {
        {"a,b,,c\n", 10, {"a", "b", "c"}},
        {",a\n", 10, {"a"}},
        {"a,b,c\n", 2, {"a", "b"}},
        {"\n", 10, {}},
        {"\"q,r\",s\n", 10, {"\"q", "r\"", "s"}},
        {"a\r,b\r\n", 10, {"a\r", "b"}},  // the CR of a CR LF line is its end, not text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        s.device.responses = {c.response, "next\n"};
        CComBSTR texts[10];
        LONG count = -1;
        EXPECT_EQ(s.ReadListNoPoll(texts, c.capacity, &count, ",", -2), S_OK);
        std::vector<std::string> got;
        for (LONG i = 0; i < count; ++i) got.push_back(NarrowFromBstr(texts[i]));
        EXPECT_EQ(got, c.expected);
        std::string next;
        EXPECT_EQ(s.ReadStringNoPoll(next, -2), S_OK);
        EXPECT_EQ(next, "next");
    }
}

TEST_F(ListTest, QueryListReadsTheIdentificationFields)
{
    // The query tests fill answers, whereas the plain reads take from responses.
    s.device.answers = {"Tavrolen,TVN40-15,SN 42,1.07\n"};
    CComBSTR fields[6];
    LONG count = 0;
    EXPECT_EQ(s.QueryList(std::string("*IDN?"), fields, 6, &count, ",", -2), S_OK);
    // Fatal, because the fields below are indexed by position. The capacity of 6 is only an upper
    // limit; the count tells how many fields came.
    ASSERT_EQ(count, 4);
    EXPECT_EQ(NarrowFromBstr(fields[3]), "1.07");
    EXPECT_EQ(NarrowFromBstr(fields[1]), "TVN40-15");
    EXPECT_EQ(s.Sent(), Events{"*IDN?\n|END"});
    EXPECT_EQ(s.poller.polls, 1);
}

// ------------------------------------------------------------------ SAFEARRAY reads

TEST_F(ListTest, SafeArrayListsAreReadWholeAtEveryLengthAndLeaveTheNextResponse)
{
    // The lengths sit just below, at and just above 4096 and go on to its double and beyond, so an
    // element lost or repeated at such a boundary would show.
    for (int n : {0, 1, 100, 4095, 4096, 4097, 8192, 20000}) {
        SCOPED_TRACE(n);
        s.device.responses = {n == 0 ? "\n" : NumberList(n), "42\n"};
        SAFEARRAY* psa = nullptr;
        // Type 2 asks for VT_I4, which is why the elements are read back as LONG.
        const HRESULT hr = s.ReadListNoPoll(&psa, 2, ",", -2);
        if (n == 0) {
            // An empty response holds no number.
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(psa, nullptr);
            // Assigning replaces whatever the failed read left, so the shared check below starts
            // with 42 as the only response.
            s.device.responses = {"42\n"};
        } else {
            ASSERT_EQ(hr, S_OK);
            std::vector<LONG> values = Elements<LONG>(psa);
            ASSERT_EQ(values.size(), static_cast<size_t>(n));
            // Mirrors the wrap in NumberList: index 0 holds 1 and index 199 holds 0.
            for (int i = 0; i < n; ++i) ASSERT_EQ(values[static_cast<size_t>(i)], (i + 1) % 200);
            SafeArrayDestroy(psa);
        }
        LONG next = 0;
        EXPECT_EQ(s.ReadNumberNoPoll(&next, true, -2), S_OK);
        EXPECT_EQ(next, 42);
    }
}

TEST_F(ListTest, SafeArrayStringListsAreReadWholeAtEveryLength)
{
    // Text lists are tried around 1024 elements instead of 4096.
    for (int n : {1, 1023, 1024, 1025, 3000}) {
        SCOPED_TRACE(n);
        s.device.responses = {WordList(n), "after\n"};
        SAFEARRAY* psa = nullptr;
        ASSERT_EQ(s.ReadList(&psa, 6, ",", -2), S_OK);
        // VT_EMPTY cannot match the expected type, so a type query that fails is noticed.
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(psa, &vt);
        EXPECT_EQ(vt, VT_BSTR);
        std::vector<std::string> texts = Strings(psa);
        ASSERT_EQ(texts.size(), static_cast<size_t>(n));
        EXPECT_EQ(texts.front(), "s1");
        EXPECT_EQ(texts.back(), "s" + std::to_string(n));
        SafeArrayDestroy(psa);
        std::string after;
        EXPECT_EQ(s.ReadStringNoPoll(after, -2), S_OK);
        EXPECT_EQ(after, "after");
    }
}

TEST_F(ListTest, SafeArrayReadsMakeArraysOfEveryElementType)
{
    struct Case {
        LONG eType;
        VARTYPE vt;
    };
    // The type codes are not contiguous: 3 is left out here and is the value refused in the next
    // test.
    const Case cases[] = {{0, VT_UI1}, {1, VT_I2}, {2, VT_I4}, {4, VT_R4}, {5, VT_R8}, {6, VT_BSTR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eType);
        s.device.answers = {"1,2,3\n"};
        SAFEARRAY* psa = nullptr;
        ASSERT_EQ(s.QueryListNoPoll(std::string("DATA?"), &psa, c.eType, ",", -2), S_OK);
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(psa, &vt);
        EXPECT_EQ(vt, c.vt);
        LONG upper = -1;
        SafeArrayGetUBound(psa, 1, &upper);
        // An upper bound of 2 in a zero-based array means the three elements of the answer.
        EXPECT_EQ(upper, 2);
        if (c.vt == VT_R4) {
            EXPECT_EQ(Elements<float>(psa), (std::vector<float>{1, 2, 3}));
        }
        if (c.vt == VT_BSTR) {
            EXPECT_EQ(Strings(psa), (std::vector<std::string>{"1", "2", "3"}));
        }
        SafeArrayDestroy(psa);
    }
}

TEST_F(ListTest, SafeArrayReadsRefuseUnknownTypesAndNullOutputs)
{
    s.reporter.SetRunningMethod("ITavrolenDCSystem", "ReadList");
    // The read takes over the array passed in, destroying it and clearing the pointer even when it
    // refuses the type. The test must therefore not free it again.
    SAFEARRAY* old = SafeArrayCreateVector(VT_I4, 0, 3);
    SAFEARRAY* psa = old;
    EXPECT_EQ(s.ReadListNoPoll(&psa, 3, ",", -2), FakeReporter::kInvalidValue);
    EXPECT_EQ(psa, nullptr);  // the old array is gone
    EXPECT_EQ(s.ReadListNoPoll(nullptr, 2, ",", -2), FakeReporter::kNullPointer);
    EXPECT_EQ(Raised(s), (Events{"TavrolenDC: Invalid value '3' for method 'ReadList', parameter 'eType'.",
                                 "TavrolenDC: Null pointer passed for method 'ReadList', parameter 'ppsaData'."}));
    // Both refusals come before the device is touched.
    EXPECT_TRUE(s.device.events.empty());
}

// Uses a plain session instead of the fixture, because the fixture would start it.
TEST(ListSession, ListsOnASessionThatIsNotInitializedDoNothing)
{
    ScriptedSession s;
    const LONG values[] = {1};
    LONG read[1];
    EXPECT_EQ(s.WriteList(values, 1, ",", true, -2), E_IVI_NOT_INITIALIZED);
    // The missing count pointer plays no part; the call reports the uninitialized session.
    EXPECT_EQ(s.ReadList(read, 1, nullptr, ",", -2), E_IVI_NOT_INITIALIZED);
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(s.ReadList(&psa, 2, ",", -2), E_IVI_NOT_INITIALIZED);
    EXPECT_TRUE(s.device.events.empty());
}

}  // namespace
