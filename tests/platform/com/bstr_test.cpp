/*
 * Checks the BSTR functions and the GUID text conversions. The string tests allocate, resize or
 * convert a BSTR, then look at its stored length, its text and the zero that ends it, and free it
 * again. Lengths are counted in 16-bit units except where a function says bytes, and embedded
 * zeros belong to the text. The fill variants leave units unwritten for the caller, so those tests
 * write before they read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace {

struct BstrCase {
    const char* name;
    std::u16string text;
};

TEST(Bstr, LengthsAndEmbeddedNuls)
{
    // The embedded nul needs its length of 3 given explicitly; built from the bare literal, the
    // string would stop after "a". The empty text must still give a real BSTR, since null is a
    // different value.
    const BstrCase cases[] = {{"empty", u""}, {"ascii", u"abc"}, {"embedded nul", std::u16string(u"a\0b", 3)},
                              {"wide", u"\u20ac\u00e9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BSTR b = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), c.text.size());
        EXPECT_EQ(SysStringByteLen(b), c.text.size() * 2);
        EXPECT_EQ(b[c.text.size()], u'\0');
        EXPECT_EQ(BstrView(b), c.text);
        SysFreeString(b);
    }
}

TEST(Bstr, OddByteLengths)
{
    // A byte length need not be a whole number of units: 5 bytes read as 5 / 2 = 2 units, yet the
    // byte length stays 5. The largest count, 8, is all the literal holds.
    for (UINT n : {0u, 1u, 3u, 5u, 8u}) {
        SCOPED_TRACE(n);
        BSTR b = SysAllocStringByteLen("abcdefgh", n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringByteLen(b), n);
        EXPECT_EQ(SysStringLen(b), n / 2);
        // Read as bytes, because after an odd count the end does not fall on a 16-bit boundary.
        EXPECT_EQ(reinterpret_cast<const char*>(b)[n], '\0');
        SysFreeString(b);
    }
}

TEST(Bstr, NullReadsAsEmpty)
{
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(NarrowFromBstr(nullptr), "");
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(Bstr, Latin1RoundTripOfEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    BSTR b = BstrFromNarrow(all);
    ASSERT_EQ(SysStringLen(b), 256u);
    // Each byte becomes the unit of the same value, so byte 0xE9 becomes U+00E9. Zero is among
    // them, which makes the conversion go by length and not by a terminator.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(b[i], static_cast<char16_t>(i));
    EXPECT_EQ(NarrowFromBstr(b), all);
    SysFreeString(b);
    // Units above 0xFF have no byte of their own and turn into '?', one for each unit.
    EXPECT_EQ(NarrowFromOle(u"a\u0100\u20acz"), "a??z");
}

// Resized to its own text, a string keeps what it had: cut, or lengthened with zeros, and ended.
TEST(Bstr, ResizedToItsOwnTextKeepsIt)
{
    const std::u16string text(70000, u'\u00e9');
    struct Case {
        const char* name;
        UINT length;
    };
    const Case cases[] = {{"cut", 5}, {"cut to nothing", 0}, {"same", 70000}, {"lengthened", 200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        // The string is its own source here, so its text has to survive the move or the cut. In
        // the lengthened case 200000 units are asked of a source that holds 70000, and the other
        // 130000 must come out as zeros.
        ASSERT_TRUE(SysReAllocStringLen(&b, b, c.length));
        ASSERT_EQ(SysStringLen(b), c.length);
        std::u16string expected = text.substr(0, c.length);
        expected.resize(c.length, u'\0');
        EXPECT_EQ(std::u16string(b, c.length), expected);
        EXPECT_EQ(b[c.length], u'\0');
        SysFreeString(b);
    }
}

// A string made to be filled has its length and its end from the start.
TEST(Bstr, StringToFill)
{
    for (UINT length : {0u, 3u, 70000u}) {
        SCOPED_TRACE(length);
        BSTR b = AllocBstrToFill(length);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), length);
        EXPECT_EQ(b[length], u'\0');
        for (UINT i = 0; i < length; ++i) b[i] = u'a';
        EXPECT_EQ(std::u16string(b, length), std::u16string(length, u'a'));
        SysFreeString(b);
    }
}

// A string resized to be filled keeps its text, cut or lengthened, and has its new length and end;
// a null string is made afresh. What it gains is the caller's to write.
TEST(Bstr, ResizeToFill)
{
    const struct {
        UINT from;
        UINT to;
    } cases[] = {{0, 0}, {0, 5}, {5, 5}, {5, 2}, {5, 70000}, {70000, 3}, {3, 1u << 20}, {64, 60}, {70000, 69999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        std::u16string text(c.from, u'\0');
        // A running alphabet, so that text copied from a wrong offset would not compare equal.
        for (UINT i = 0; i < c.from; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
        BSTR b = SysAllocStringLen(text.data(), c.from);
        ASSERT_TRUE(ResizeBstrToFill(&b, c.to));
        ASSERT_EQ(SysStringLen(b), c.to);
        EXPECT_EQ(b[c.to], u'\0');
        // Only this many units have a defined value after the resize: 5 to 2 keeps 2, and 5 to
        // 70000 keeps 5. The rest are written below before they are read, which also uses the new
        // block up to its last unit.
        const UINT kept = std::min(c.from, c.to);
        EXPECT_EQ(std::u16string(b, kept), text.substr(0, kept));
        for (UINT i = kept; i < c.to; ++i) b[i] = u'z';
        EXPECT_EQ(std::u16string(b + kept, c.to - kept), std::u16string(c.to - kept, u'z'));
        SysFreeString(b);
    }
    BSTR fresh = nullptr;
    ASSERT_TRUE(ResizeBstrToFill(&fresh, 4));
    EXPECT_EQ(SysStringLen(fresh), 4u);
    EXPECT_EQ(fresh[4], u'\0');
    SysFreeString(fresh);
    EXPECT_FALSE(ResizeBstrToFill(nullptr, 4));
    // Past a BSTR's 32-bit byte length the string is kept as it was.
    BSTR kept = SysAllocString(u"abc");
    // 0x80000000 units take 0x100000000 bytes, one more than 32 bits can hold.
    EXPECT_FALSE(ResizeBstrToFill(&kept, 0x80000000u));
    EXPECT_EQ(BstrView(kept), u"abc");
    SysFreeString(kept);
}

// A room whose end is left to the caller, made and lengthened so, is filled, then cut to what was
// written: the cut gives it its end, wherever the block stands.
TEST(Bstr, RoomWithItsEndLeftToTheCallerGetsItWhenCut)
{
    for (const UINT cut : {0u, 5u, 69999u, 70000u}) {
        SCOPED_TRACE(cut);
        BSTR room = AllocBstrToFill(1000, BstrEnd::LeftToCaller);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(SysStringLen(room), 1000u);
        ASSERT_TRUE(ResizeBstrToFill(&room, 70000, BstrEnd::LeftToCaller));
        ASSERT_EQ(SysStringLen(room), 70000u);
        for (UINT i = 0; i < 70000; ++i) room[i] = static_cast<char16_t>(u'a' + i % 26);
        // The flag still leaves the end to the caller, yet a cut writes it. That must hold for
        // 70000 as well, where the length does not change at all.
        ASSERT_TRUE(ResizeBstrToFill(&room, cut, BstrEnd::LeftToCaller));
        ASSERT_EQ(SysStringLen(room), cut);
        EXPECT_EQ(room[cut], u'\0');
        // With a cut of 0 there is no last unit, and the unsigned cut - 1 would wrap round.
        if (cut > 0) {
            EXPECT_EQ(room[cut - 1], static_cast<char16_t>(u'a' + (cut - 1) % 26));
        }
        SysFreeString(room);
    }
}

TEST(Guid, ParseFormatAndCompare)
{
    auto g = ParseGuid("{91742aeb-2d3e-4b56-8009-BF3F44AA5918}");
    ASSERT_TRUE(g);
    EXPECT_EQ(GuidToString(*g), "{91742AEB-2D3E-4B56-8009-BF3F44AA5918}");
    EXPECT_EQ(*g, GuidFromString("{91742AEB-2D3E-4B56-8009-BF3F44AA5918}"));
    EXPECT_NE(*g, GUID_NULL);
    // In turn: empty, without braces, one digit short, a digit that is not hexadecimal, and a
    // wrong separator. Case alone is no error, as the mixed-case text above shows, and formatting
    // gives capitals.
    for (const char* bad : {"", "91742AEB-2D3E-4B56-8009-BF3F44AA5918", "{91742AEB-2D3E-4B56-8009-BF3F44AA591}",
                            "{91742AEB-2D3E-4B56-8009-BF3F44AA591G}", "{91742AEB+2D3E-4B56-8009-BF3F44AA5918}"})
        EXPECT_FALSE(ParseGuid(bad)) << bad;
    CLSID c;
    EXPECT_EQ(CLSIDFromString(u"nonsense", &c), CO_E_CLASSSTRING);
}

}  // namespace
