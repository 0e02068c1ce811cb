/*
 * Checks the text conversions behind the trace files: escaping of attribute values, UTF-16 to
 * UTF-8, and file URLs. Each test compares exact bytes, malformed input included.
 */
#include "dfw/trace/dfwxmltext.h"

#include <gtest/gtest.h>

namespace {

std::string Attr(std::string_view text)
{
    std::string out;
    AppendXmlAttributeValue(out, text);
    return out;
}

TEST(XmlText, AttributeValuesAreEscapedAndValidUtf8)
{
    // Bytes that are not valid UTF-8 are read one by one as Latin-1: the cut-off E2 82 becomes
    // U+00E2 and U+0082, which is C3 A2 C2 82. Characters that XML forbids become U+FFFD, EF BF
    // BD. The length 7 keeps the embedded null in the input.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"markup", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"white space kept through normalisation", "a\tb\r\nc", "a&#9;b&#13;&#10;c"},
        {"control characters", std::string("x\x01y\x1Fz\0w", 7), "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBDw"},
        {"utf-8 kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"latin-1 byte", "caf\xE9", "caf\xC3\xA9"},
        {"truncated sequence", "\xE2\x82", "\xC3\xA2\xC2\x82"},
        {"overlong form", "\xC0\xBC", "\xC3\x80\xC2\xBC"},
        {"surrogate encoded", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"noncharacter U+FFFE", "\xEF\xBF\xBE", "\xEF\xBF\xBD"},
        {"markup end in text", "?>]]>", "?&gt;]]&gt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Attr(c.in), c.out);
    }
}

TEST(XmlText, Utf16ToUtf8)
{
    EXPECT_EQ(Utf8FromOle(u"A\u00e9\u20ac"), "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Utf8FromOle(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // Spelled out as an array because a string literal cannot name a lone surrogate.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(Utf8FromOle(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(XmlText, FileUrlsEscapeEverythingButPathCharacters)
{
    EXPECT_EQ(FileUrlFromPath("/opt/ivi/Components/Tavrolen/trace.xslt"),
              "file:///opt/ivi/Components/Tavrolen/trace.xslt");
    // The byte E9 is escaped as it stands, without conversion to UTF-8.
    EXPECT_EQ(FileUrlFromPath("/a b/\"q\"?>&%#\xE9"), "file:///a%20b/%22q%22%3F%3E%26%25%23%E9");
}

}  // namespace
