/*
 * Tests the BSTR wrapper: building it from wide, narrow, counted and GUID input, passing ownership
 * in and out, appending, comparing and taking its address. Two distinctions run through the cases.
 * A null string and an allocated empty one compare equal as text but differ as pointers, and
 * lengths come from the stored count, so embedded NULs and odd byte counts survive. Raw BSTRs that
 * a test obtains must be either attached to a wrapper or freed by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/atl/combstr.h"
#include "platform/win32/debugassert.h"

namespace {

TEST(CComBSTR, ConstructionFromTextKinds)
{
    struct Case {
        const char* name;
        CComBSTR value;
        std::u16string expected;
    };
    const std::string latin1 = "caf\xE9\xFF";
    Case cases[] = {
        {"wide", CComBSTR(u"abc"), u"abc"},
        {"narrow", CComBSTR("abc"), u"abc"},
        {"latin-1 bytes", CComBSTR(std::string_view(latin1)), u"caf\u00e9\u00ff"},
        {"embedded nul", CComBSTR(3, u"a\0b"), std::u16string(u"a\0b", 3)},
        {"view", CComBSTR(std::u16string_view(u"xyz")), u"xyz"},
        {"guid", CComBSTR(GuidFromString("{6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b}")),
         u"{6A1F0C2E-3B4D-4E5F-8A9B-0C1D2E3F4A5B}"},
    };
    // Each character takes two bytes, so "abc" has length 3 and byte length 6. The GUID goes in
    // with lower-case digits and comes out in upper case with braces: 38 characters, 76 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.View(), c.expected);
        EXPECT_EQ(c.value.Length(), c.expected.size());
        EXPECT_EQ(c.value.ByteLength(), c.expected.size() * 2);
    }
    // The way back must give the same bytes, 0xE9 and 0xFF included. The index relies on the
    // latin-1 row staying third.
    EXPECT_EQ(NarrowFromBstr(cases[2].value), latin1);

    // The casts pick the constructor, since a bare nullptr would fit more than one pointer type. A
    // null source leaves m_str null, while "" below allocates an empty string.
    CComBSTR nullWide(static_cast<LPCOLESTR>(nullptr)), nullNarrow(static_cast<const char*>(nullptr)), none;
    EXPECT_EQ(nullWide.m_str, nullptr);
    EXPECT_EQ(nullNarrow.m_str, nullptr);
    EXPECT_EQ(none.Length(), 0u);
    CComBSTR empty("");
    EXPECT_NE(empty.m_str, nullptr);
    EXPECT_EQ(empty, none);  // null reads as empty text
    EXPECT_EQ(none, nullptr);
    // Comparing with nullptr looks at the pointer and not the text, so empty differs from nullptr
    // although it equals none.
    EXPECT_NE(empty, nullptr);
}

TEST(CComBSTR, OwnershipTransfers)
{
    CComBSTR a(u"first");
    CComBSTR b(a);
    EXPECT_NE(a.m_str, b.m_str);
    EXPECT_EQ(a, b);
    CComBSTR c(std::move(b));
    EXPECT_EQ(b.m_str, nullptr);
    CComBSTR& itself = a;
    a = itself;
    a = c;
    a = a.m_str;  // assigning its own text
    EXPECT_EQ(a, u"first");

    // After Detach the caller owns the string, and it would leak if it were not attached again.
    // Attach takes that very pointer without copying.
    BSTR detached = a.Detach();
    EXPECT_EQ(a.m_str, nullptr);
    a.Attach(detached);
    EXPECT_EQ(a.m_str, detached);
    a.Attach(SysAllocString(u"second"));  // frees the first
    EXPECT_EQ(a, u"second");

    BSTR copy = nullptr;
    EXPECT_EQ(a.CopyTo(&copy), S_OK);
    EXPECT_NE(copy, a.m_str);
    EXPECT_EQ(a, copy);
    SysFreeString(copy);
    EXPECT_EQ(a.CopyTo(nullptr), E_POINTER);
    // copy still holds the freed pointer here. Copying a null string succeeds and must overwrite
    // it with null.
    EXPECT_EQ(CComBSTR().CopyTo(&copy), S_OK);
    EXPECT_EQ(copy, nullptr);

    a.Empty();
    EXPECT_EQ(a.m_str, nullptr);
    a.Empty();
}

TEST(CComBSTR, CopiesKeepOddByteLengths)
{
    CComBSTR odd;
    // Three bytes make one whole character and a half, so a copy sized by character count would
    // keep two bytes and lose the last.
    odd.Attach(SysAllocStringByteLen("abc", 3));
    CComBSTR copy(odd);
    EXPECT_EQ(copy.ByteLength(), 3u);
    CComBSTR assigned;
    EXPECT_EQ(assigned.AssignBSTR(odd), S_OK);
    EXPECT_EQ(assigned.ByteLength(), 3u);
    BSTR out = odd.Copy();
    EXPECT_EQ(SysStringByteLen(out), 3u);
    SysFreeString(out);
}

TEST(CComBSTR, Append)
{
    CComBSTR s;
    EXPECT_EQ(s.Append(u"ab"), S_OK);
    EXPECT_EQ(s.Append("c\xE9"), S_OK);
    EXPECT_EQ(s.Append(u'!'), S_OK);
    EXPECT_EQ(s.Append(static_cast<LPCOLESTR>(nullptr)), S_OK);
    // Like the null pointer above, a count of zero succeeds and adds nothing, whatever the text.
    EXPECT_EQ(s.Append(u"zz", 0), S_OK);
    EXPECT_EQ(s, u"abc\u00e9!");
    EXPECT_EQ(s.Append(s), S_OK);  // appending itself reads the old text
    EXPECT_EQ(s, u"abc\u00e9!abc\u00e9!");
    // The source points into the string's own buffer: two characters from index 1 give "bc". They
    // must be read before that buffer is freed or moved.
    EXPECT_EQ(s.Append(s.m_str + 1, 2), S_OK);
    EXPECT_EQ(s.View(), u"abc\u00e9!abc\u00e9!bc");
    s += CComBSTR(u"-");
    s += u"+";
    EXPECT_EQ(s.View().substr(s.Length() - 2), u"-+");
}

TEST(CComBSTR, Comparison)
{
    // embedded has length 3: two letters and a NUL that belongs to the text.
    CComBSTR a(u"abc"), b(u"abd"), embedded(3, u"ab\0");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_NE(a, b);
    EXPECT_NE(embedded, CComBSTR(u"ab"));  // the embedded NUL counts
    EXPECT_EQ(a, u"abc");
    EXPECT_NE(a, static_cast<LPCOLESTR>(nullptr));
    EXPECT_EQ(CComBSTR(), static_cast<LPCOLESTR>(nullptr));
    BSTR raw = SysAllocString(u"abc");
    EXPECT_EQ(a, raw);
    SysFreeString(raw);
}

TEST(CComBSTR, AddressOfAssertsOnANonEmptyString)
{
    std::vector<std::string> asserts;
    // The hook collects the conditions in a local vector, so the previous hook must be back before
    // the vector goes out of scope.
    DebugAssertHook previous = SetDebugAssertHook(
        [&](std::string_view condition, std::string_view, int) { asserts.emplace_back(condition); });
    CComBSTR s;
    BSTR* out = &s;
    *out = SysAllocString(u"filled");
    EXPECT_TRUE(asserts.empty());
    (void)&s;
    // Taking the address of a filled string asserts because an out parameter written through it
    // would leak the old text. The count of one shows that the first use, on the empty string,
    // passed.
    EXPECT_EQ(asserts.size(), 1u);
    SetDebugAssertHook(previous);
}

}  // namespace
