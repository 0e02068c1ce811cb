/*
 * Tests CComVariant, the owning wrapper around VARIANT: the type tag each constructor sets, how
 * values are copied, moved and freed, and how they pass to and from a plain VARIANT. Ownership of
 * strings is checked by comparing BSTR addresses, since a copy needs its own allocation, and
 * ownership of interfaces by the object's reference count.
 */
#include <gtest/gtest.h>

#include "platform/atl/comobject.h"
#include "platform/atl/comptr.h"
#include "platform/atl/comvariant.h"
#include "tests/platform/atl/testinterfaces.h"

namespace {

TEST(CComVariant, ConstructionPicksTheType)
{
    struct Case {
        const char* name;
        CComVariant value;
        VARTYPE vt;
    };
    // Rows are also read by position after the loop: 1 is the bool, 8 the error and 16 the narrow
    // string. A row inserted before them shifts those checks.
    const Case cases[] = {
        {"empty", CComVariant(), VT_EMPTY},
        {"bool", CComVariant(true), VT_BOOL},
        {"char", CComVariant('x'), VT_I1},
        {"byte", CComVariant(BYTE{7}), VT_UI1},
        {"short", CComVariant(SHORT{-2}), VT_I2},
        {"ushort", CComVariant(USHORT{2}), VT_UI2},
        {"long", CComVariant(LONG{-5}), VT_I4},
        {"int", CComVariant(LONG{5}, VT_INT), VT_INT},
        {"error", CComVariant(LONG{E_FAIL}, VT_ERROR), VT_ERROR},
        {"ulong", CComVariant(ULONG{5}), VT_UI4},
        {"longlong", CComVariant(LONGLONG{-1} << 40), VT_I8},
        {"ulonglong", CComVariant(ULONGLONG{1} << 40), VT_UI8},
        {"float", CComVariant(1.5f), VT_R4},
        {"double", CComVariant(2.5), VT_R8},
        {"date", CComVariant(45000.0, VT_DATE), VT_DATE},
        {"wide", CComVariant(u"w"), VT_BSTR},
        {"narrow", CComVariant("n\xE9"), VT_BSTR},
        {"bstr holder", CComVariant(CComBSTR(u"b")), VT_BSTR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.vt, c.vt);
    }
    // VARIANT_TRUE is -1, so a C++ true has to be converted and not just stored as 1.
    EXPECT_EQ(cases[1].value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(cases[8].value.scode, E_FAIL);
    // The single byte E9 becomes the one code unit U+00E9.
    EXPECT_EQ(BstrView(cases[16].value.bstrVal), u"n\u00e9");

    // A type the constructor does not make for that value is refused, not guessed.
    CComVariant refused(LONG{1}, VT_BSTR);
    EXPECT_EQ(refused.vt, VT_ERROR);
    EXPECT_EQ(refused.scode, E_INVALIDARG);
}

TEST(CComVariant, CopiesOwnTheirStrings)
{
    CComVariant a(u"text");
    CComVariant b(a);
    ASSERT_EQ(b.vt, VT_BSTR);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_TRUE(a == b);
    b = a;
    CComVariant& itself = b;
    // Source and target are the same variant, so freeing the old string before copying would lose
    // the text.
    b = itself;
    b = LONG{3};  // frees the string
    EXPECT_EQ(b.vt, VT_I4);
    EXPECT_FALSE(a == b);
    CComVariant c(std::move(a));
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(BstrView(c.bstrVal), u"text");
    // A move leaves its source VT_EMPTY, so just one of the two variants frees the string.
    a = std::move(c);
    EXPECT_EQ(c.vt, VT_EMPTY);

    BSTR copy = nullptr;
    EXPECT_EQ(a.CopyTo(&copy), S_OK);
    EXPECT_NE(copy, a.bstrVal);
    SysFreeString(copy);
    // b holds a VT_I4 by now, which is no string. copy still has the freed address, so the null
    // check after this shows that the failing call clears its out parameter.
    EXPECT_EQ(b.CopyTo(&copy), E_INVALIDARG);
    EXPECT_EQ(copy, nullptr);
}

class Counted : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
public:
    BEGIN_COM_MAP(Counted)
    COM_INTERFACE_ENTRY(IFoo)
    END_COM_MAP()
    LONG Foo() override { return 0; }
};

ULONG Count(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

TEST(CComVariant, InterfacesAreReferenced)
{
    CComObject<Counted>* raw;
    ASSERT_EQ(CComObject<Counted>::CreateInstance(&raw), S_OK);
    CComPtr<IFoo> foo(raw);
    {
        CComVariant v(static_cast<IUnknown*>(foo));
        EXPECT_EQ(v.vt, VT_UNKNOWN);
        EXPECT_EQ(Count(foo), 2u);
        CComVariant w(v);
        // The three references are those of foo, v and w.
        EXPECT_EQ(Count(foo), 3u);
        EXPECT_TRUE(v == w);
        w.Clear();
        EXPECT_EQ(Count(foo), 2u);
    }
    EXPECT_EQ(Count(foo), 1u);
}

TEST(CComVariant, AttachDetachAndChangeType)
{
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(u"42");

    CComVariant v(2.0);
    // Attach frees nothing in raw but takes its string over and marks it empty, so the string
    // keeps a single owner.
    EXPECT_EQ(v.Attach(&raw), S_OK);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(v.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 42);

    CComVariant text(u"x");
    // raw was left empty by Attach, so nothing is lost when it receives the string. From here raw
    // owns it.
    EXPECT_EQ(text.Detach(&raw), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);
    EXPECT_EQ(BstrView(raw.bstrVal), u"x");
    // A failed conversion leaves the variant as it was.
    EXPECT_TRUE(FAILED(v.ChangeType(VT_I4, &raw)));
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 42);
    // The source is only read: v gets a string of its own, and raw must still be cleared by hand
    // below.
    EXPECT_EQ(v.ChangeType(VT_BSTR, &raw), S_OK);
    EXPECT_TRUE(v == raw);
    VariantClear(&raw);
    EXPECT_EQ(v.Attach(nullptr), E_INVALIDARG);
    EXPECT_EQ(v.Detach(nullptr), E_POINTER);
}

}  // namespace
