/*
 * Checks VariantChangeType against a table of conversions, then against cases that a table of
 * plain values cannot express. The table is run twice: once into a separate destination and once
 * with the same variant as source and destination. Inputs are built by MakeVariant and results are
 * compared as text through Describe, which covers type and value together. The remaining tests
 * deal with ownership: strings replaced in the destination, values read through references, and
 * objects whose reference counts must balance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakeobjects.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "varianttestvalues.h"

namespace {

// One conversion and its outcome. The values are kept as TestValue and not as VARIANT, so the
// table owns no BSTR, and both table tests can build and clear fresh variants from the same row.
struct ConvertCase {
    // Shown through SCOPED_TRACE when a check fails, since the rows share the same lines of test
    // code.
    const char* name;
    TestValue from;
    VARTYPE to;
    // Also selects what is compared: on S_OK the expected value, otherwise that the destination or
    // the in-place variant was left alone.
    HRESULT hr;
    TestValue expected;  // read only when hr is S_OK
    // Stands last with a default so that rows can omit it; only the rows asking for "True" or
    // "False" as text set it.
    USHORT flags = 0;
};

// Halves go to the even neighbour, which decides the cases at the limits: -2147483648.5 becomes
// -2147483648 and fits I4, while 2147483647.5 becomes 2147483648 and overflows. Int takes a signed
// number, so Int(VT_UI8, -1) sets all 64 bits and means 18446744073709551615. VARIANT_BOOL true is
// -1, which is why it turns into 255 as UI1 and into "-1" as text without the alpha flag. In text,
// a well-formed number that is too large overflows, whereas malformed text is a type mismatch.
const ConvertCase kCases[] = {
    // Reals to integers round half to even.
    {"2.5 to I4", Real(VT_R8, 2.5), VT_I4, S_OK, Int(VT_I4, 2)},
    {"3.5 to I4", Real(VT_R8, 3.5), VT_I4, S_OK, Int(VT_I4, 4)},
    {"-2.5 to I4", Real(VT_R8, -2.5), VT_I4, S_OK, Int(VT_I4, -2)},
    {"-3.5 to I2", Real(VT_R8, -3.5), VT_I2, S_OK, Int(VT_I2, -4)},
    {"0.5 to UI1", Real(VT_R8, 0.5), VT_UI1, S_OK, Int(VT_UI1, 0)},
    {"2.5000001 to I4", Real(VT_R8, 2.5000001), VT_I4, S_OK, Int(VT_I4, 3)},
    {"-0.4 to UI4", Real(VT_R8, -0.4), VT_UI4, S_OK, Int(VT_UI4, 0)},
    {"R4 1.5 to I8", Real(VT_R4, 1.5), VT_I8, S_OK, Int(VT_I8, 2)},
    {"date 1.5 to I4", Real(VT_DATE, 1.5), VT_I4, S_OK, Int(VT_I4, 2)},
    {"I4 limit rounds even into range", Real(VT_R8, -2147483648.5), VT_I4, S_OK, Int(VT_I4, -2147483648LL)},
    {"I8 lowest", Real(VT_R8, -9223372036854775808.0), VT_I8, S_OK, Int(VT_I8, std::numeric_limits<int64_t>::min())},

    // Out of range.
    {"I4 40000 to I2", Int(VT_I4, 40000), VT_I2, DISP_E_OVERFLOW, {}},
    {"I4 -32769 to I2", Int(VT_I4, -32769), VT_I2, DISP_E_OVERFLOW, {}},
    {"I2 256 to UI1", Int(VT_I2, 256), VT_UI1, DISP_E_OVERFLOW, {}},
    {"I4 -1 to UI1", Int(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, {}},
    {"I1 -1 to UI8", Int(VT_I1, -1), VT_UI8, DISP_E_OVERFLOW, {}},
    {"UI4 max to I4", Int(VT_UI4, 0xFFFFFFFF), VT_I4, DISP_E_OVERFLOW, {}},
    {"UI8 max to I8", Int(VT_UI8, -1), VT_I8, DISP_E_OVERFLOW, {}},
    {"I8 to I4", Int(VT_I8, 1LL << 31), VT_I4, DISP_E_OVERFLOW, {}},
    {"2147483647.5 rounds even out of I4", Real(VT_R8, 2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},
    {"2^63 to I8", Real(VT_R8, 9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, {}},
    {"2^64 to UI8", Real(VT_R8, 18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW, {}},
    {"1e300 to I4", Real(VT_R8, 1e300), VT_I4, DISP_E_OVERFLOW, {}},
    {"NaN to I4", Real(VT_R8, std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
    {"1e39 to R4", Real(VT_R8, 1e39), VT_R4, DISP_E_OVERFLOW, {}},
    {"1e7 to DATE", Real(VT_R8, 1e7), VT_DATE, DISP_E_OVERFLOW, {}},
    {"-1 to UI1 via text", Text(u"-1"), VT_UI1, DISP_E_OVERFLOW, {}},
    {"300 to UI1 via text", Text(u"300"), VT_UI1, DISP_E_OVERFLOW, {}},
    {"1e999 to R8", Text(u"1e999"), VT_R8, DISP_E_OVERFLOW, {}},

    // Text to numbers and booleans, in the C locale.
    {"True", Text(u"True"), VT_BOOL, S_OK, Bool(true)},
    {"false", Text(u"false"), VT_BOOL, S_OK, Bool(false)},
    {"TRUE with blanks", Text(u"  TRUE\t"), VT_BOOL, S_OK, Bool(true)},
    {"numeric text to bool", Text(u" 3 "), VT_BOOL, S_OK, Bool(true)},
    {"zero text to bool", Text(u"0.0"), VT_BOOL, S_OK, Bool(false)},
    {"abc to bool", Text(u"abc"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    {"' 12 '", Text(u" 12 "), VT_I4, S_OK, Int(VT_I4, 12)},
    {"1e3", Text(u"1e3"), VT_I4, S_OK, Int(VT_I4, 1000)},
    {"2.5 text rounds even", Text(u"2.5"), VT_I2, S_OK, Int(VT_I2, 2)},
    {"+7", Text(u"+7"), VT_UI1, S_OK, Int(VT_UI1, 7)},
    {".5e1", Text(u".5e1"), VT_R8, S_OK, Real(VT_R8, 5)},
    {"I8 max exactly", Text(u"9223372036854775807"), VT_I8, S_OK, Int(VT_I8, std::numeric_limits<int64_t>::max())},
    {"I8 min exactly", Text(u"-9223372036854775808"), VT_I8, S_OK, Int(VT_I8, std::numeric_limits<int64_t>::min())},
    {"UI8 max exactly", Text(u"18446744073709551615"), VT_UI8, S_OK, Int(VT_UI8, -1)},
    {"beyond UI8", Text(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
    {"underflow is zero", Text(u"1e-400"), VT_R8, S_OK, Real(VT_R8, 0)},
    {"abc", Text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"empty text", Text(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"blanks only", Text(u"   "), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"True is no number", Text(u"True"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"trailing garbage", Text(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"comma decimal", Text(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"hex", Text(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"inf", Text(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"nan", Text(u"nan"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"bare exponent", Text(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"sign only", Text(u"-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"inner blank", Text(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},

    // Numbers and booleans to text.
    {"I4 to text", Int(VT_I4, -12), VT_BSTR, S_OK, Text(u"-12")},
    {"UI8 to text", Int(VT_UI8, -1), VT_BSTR, S_OK, Text(u"18446744073709551615")},
    {"0.1 to text", Real(VT_R8, 0.1), VT_BSTR, S_OK, Text(u"0.1")},
    {"R4 0.1 to text", Real(VT_R4, 0.1), VT_BSTR, S_OK, Text(u"0.1")},
    {"1/3 to text", Real(VT_R8, 1.0 / 3), VT_BSTR, S_OK, Text(u"0.333333333333333")},
    {"1e20 to text", Real(VT_R8, 1e20), VT_BSTR, S_OK, Text(u"1E+20")},
    {"1.5e-7 to text", Real(VT_R8, 1.5e-7), VT_BSTR, S_OK, Text(u"1.5E-07")},
    {"15 digits at most", Real(VT_R8, 123456789012345678.0), VT_BSTR, S_OK, Text(u"1.23456789012346E+17")},
    {"integral real", Real(VT_R8, -250), VT_BSTR, S_OK, Text(u"-250")},
    {"true to text", Bool(true), VT_BSTR, S_OK, Text(u"-1")},
    {"true to text, alpha", Bool(true), VT_BSTR, S_OK, Text(u"True"), VARIANT_ALPHABOOL},
    {"false to text, alpha", Bool(false), VT_BSTR, S_OK, Text(u"False"), VARIANT_ALPHABOOL},
    {"date to text", Real(VT_DATE, 1), VT_BSTR, DISP_E_TYPEMISMATCH, {}},

    // Booleans and numbers.
    {"true to I4", Bool(true), VT_I4, S_OK, Int(VT_I4, -1)},
    {"true to R8", Bool(true), VT_R8, S_OK, Real(VT_R8, -1)},
    {"true to UI1 keeps its bits", Bool(true), VT_UI1, S_OK, Int(VT_UI1, 255)},
    {"false to UI2", Bool(false), VT_UI2, S_OK, Int(VT_UI2, 0)},
    {"5 to bool", Int(VT_I4, 5), VT_BOOL, S_OK, Bool(true)},
    {"-1 to bool", Int(VT_I1, -1), VT_BOOL, S_OK, Bool(true)},
    {"0 to bool", Int(VT_UI8, 0), VT_BOOL, S_OK, Bool(false)},
    {"0.1 to bool", Real(VT_R8, 0.1), VT_BOOL, S_OK, Bool(true)},
    {"0.0 to bool", Real(VT_R4, 0.0), VT_BOOL, S_OK, Bool(false)},

    // Between the other scalars.
    {"I2 to R4", Int(VT_I2, -7), VT_R4, S_OK, Real(VT_R4, -7)},
    {"UI8 to R8", Int(VT_UI8, 1LL << 53), VT_R8, S_OK, Real(VT_R8, 9007199254740992.0)},
    {"R8 to R4", Real(VT_R8, 0.5), VT_R4, S_OK, Real(VT_R4, 0.5)},
    {"I4 to DATE", Int(VT_I4, 2), VT_DATE, S_OK, Real(VT_DATE, 2)},
    {"INT to UINT", Int(VT_INT, 7), VT_UINT, S_OK, Int(VT_UINT, 7)},
    {"same type", Int(VT_I2, -5), VT_I2, S_OK, Int(VT_I2, -5)},

    // EMPTY, NULL and the types with no conversion.
    {"empty to I4", Empty(), VT_I4, S_OK, Int(VT_I4, 0)},
    {"empty to bool", Empty(), VT_BOOL, S_OK, Bool(false)},
    {"empty to text", Empty(), VT_BSTR, S_OK, Text(u"")},
    {"I4 to empty", Int(VT_I4, 3), VT_EMPTY, S_OK, Empty()},
    {"null to I4", Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"null to text", Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    {"null to empty", Null(), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
    {"null to null", Null(), VT_NULL, S_OK, Null()},
    {"I4 to null", Int(VT_I4, 1), VT_NULL, DISP_E_TYPEMISMATCH, {}},
    {"error to I4", Int(VT_ERROR, 5), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"I4 to error", Int(VT_I4, 5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    {"text to unknown", Text(u"x"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
    {"I4 to array", Int(VT_I4, 1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"no such type", Int(VT_I4, 1), 15, DISP_E_BADVARTYPE, {}},
    {"to a reference", Int(VT_I4, 1), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, {}},
};

// Converts into an empty destination and checks three things for each row: the returned code, the
// destination and the untouched source.
TEST(VariantChangeType, Table)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VARIANT from = MakeVariant(c.from);
        VARIANT to;
        // The destination must be initialized, because the conversion replaces what it holds and
        // would otherwise act on a random type. It also gives the failure branch its known state,
        // VT_EMPTY.
        VariantInit(&to);
        EXPECT_EQ(VariantChangeType(&to, &from, c.flags, c.to), c.hr);
        // Comparing descriptions catches a right value under a wrong type: I4 2 and I2 2 give
        // different text. On failure the destination must still be VT_EMPTY, so no half-finished
        // result is left for the caller to free.
        if (c.hr == S_OK) EXPECT_EQ(Describe(to), Describe(c.expected));
        else EXPECT_EQ(to.vt, VT_EMPTY);
        // The source is described again from the table row, not from a saved copy, so a change to
        // either its type or its value shows.
        EXPECT_EQ(Describe(from), Describe(c.from)) << "the source changed";
        VariantClear(&to);
        VariantClear(&from);
    }
}

// The same table run in place: the variant becomes the result, or stays as it was on failure.
TEST(VariantChangeType, InPlace)
{
    // With one variant in both roles, the result has to be complete before the old content is
    // freed. Text to number shows why: " 12 " must be read to the end before its BSTR goes.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VARIANT v = MakeVariant(c.from);
        EXPECT_EQ(VariantChangeType(&v, &v, c.flags, c.to), c.hr);
        // On failure the variant must still hold its input. For "1e39 to R4" that is the R8 value
        // 1e39, not an empty variant or an infinite float.
        EXPECT_EQ(Describe(v), Describe(c.hr == S_OK ? c.expected : c.from));
        // Frees either the result or the kept input, whichever the row left behind; both may be a
        // BSTR.
        VariantClear(&v);
    }
}

TEST(VariantChangeType, ReplacesWhatTheDestinationHeld)
{
    // An integer owns no memory, so this variant needs no VariantClear at the end.
    VARIANT from = MakeVariant(Int(VT_I4, 42));
    // The destination starts with a string of its own. The conversion has to free it before
    // storing "42", or it would leak, as nothing else still points to it.
    VARIANT to = MakeVariant(Text(u"old text, freed by the conversion"));
    ASSERT_EQ(VariantChangeType(&to, &from, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(to), "BSTR \"42\"");
    VariantClear(&to);
}

TEST(VariantChangeType, ReadsThroughReferences)
{
    // The three variables below are the referenced data. They must outlive the loop, because the
    // variants in the table hold only their addresses.
    LONG value = 42;
    BSTR text = SysAllocString(u" 7 ");
    // 2.5 is converted after the reference to the variant is followed, so rounding to even gives
    // 2. The variant holds a plain double and needs no clearing.
    VARIANT inner = MakeVariant(Real(VT_R8, 2.5));
    struct {
        const char* name;
        VARIANT ref;
        VARTYPE to;
        std::string expected;
    } cases[] = {
        {"long", Reference(VT_I4, &value), VT_BSTR, "BSTR \"42\""},
        {"text", Reference(VT_BSTR, &text), VT_I2, "I2 7"},
        {"variant", Reference(VT_VARIANT, &inner), VT_I4, "I4 2"},
    };
    // The separate destination comes first, since the in-place call replaces c.ref and the
    // reference is gone after it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.ref, 0, c.to), S_OK);
        EXPECT_EQ(Describe(out), c.expected);
        // For the first row this frees the converted "42"; the other results are integers and own
        // nothing.
        VariantClear(&out);
        // In place: the reference is replaced by an owned value; the referenced data stays.
        ASSERT_EQ(VariantChangeType(&c.ref, &c.ref, 0, c.to), S_OK);
        EXPECT_EQ(Describe(c.ref), c.expected);
        // The variant now owns its value, so clearing it frees the result and cannot reach the
        // variable it used to refer to.
        VariantClear(&c.ref);
    }
    // The blanks are still there: the conversion to I2 skipped them while reading and did not trim
    // the caller's string.
    EXPECT_EQ(BstrView(text), u" 7 ");
    SysFreeString(text);
}

// Asking an object for a plain type takes two steps: its default value is fetched, here the text
// "12", and that value is then converted to the requested type, giving I4 12.
TEST(VariantChangeType, ObjectsGiveTheirDefaultValue)
{
    ValueObject object(MakeVariant(Text(u"12")));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    // Stored without AddRef, and v is never cleared, so the count below reflects only what the
    // conversions do.
    v.pdispVal = &object;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(Describe(out), "I4 12");
    // VARIANT_NOVALUEPROP forbids asking for the default value, and an object pointer by itself
    // has no conversion to I4.
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    // Back at 1 after one success and one failure, so neither path kept a reference to the object.
    EXPECT_EQ(object.refs, 1u);

    // Between the two object types the pointer itself is converted and the default value is not
    // read. The result owns a new reference, which makes the count 2 until out is cleared.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&out);
    EXPECT_EQ(object.refs, 1u);
}

// An object without a dispatch interface has no default value to read, so I4 is refused, and
// VT_DISPATCH is refused because there is no such pointer to return. Both report a type mismatch,
// not an interface error.
TEST(VariantChangeType, UnknownWithoutDispatchIsNoValue)
{
    CountedObject object;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    // The count is unchanged, so asking for the missing interface left no reference behind.
    EXPECT_EQ(object.refs, 1u);
}

}  // namespace
