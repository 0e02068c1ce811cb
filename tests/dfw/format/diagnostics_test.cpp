// The engine's programming-error diagnostics name their condition and change no result; the
// input string fetchers take exactly one destination each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dfw/format/dfwcommandstringwriter.h"
#include "dfw/format/dfwformattedio.h"
#include "platform/win32/debugassert.h"

namespace {

// Collects the condition text of each diagnostic raised while a test runs, by way of the assert
// hook.
class DiagnosticsTest : public ::testing::Test {
protected:
    std::vector<std::string> raised;
    DebugAssertHook previous;
    void SetUp() override
    {
        previous = SetDebugAssertHook([this](std::string_view c, std::string_view, int) { raised.emplace_back(c); });
    }
    // The hook captures this fixture by pointer, so it has to be replaced before the fixture is
    // destroyed.
    void TearDown() override { SetDebugAssertHook(previous); }
};

TEST_F(DiagnosticsTest, NamedConditions)
{
    // Each row names the condition, a call that should raise it, and the result that call must
    // still return. The triggers are small: "[x" opens a character class and never closes it,
    // "%5d" has no comma to find, and 'Z' is no 488.2 modifier.
    struct Case {
        const char* condition;
        std::function<HRESULT()> run;
        HRESULT hr;
    };
    const std::vector<Case> cases = {
        {"Not supported.",
         [] {
             std::string s;
             CFormattedIo::CCStringWriter w(&s);
             return w.UngetChar();
         },
         E_NOTIMPL},
        {"Enum format specifier encountered with no enum formatter object provided.",
         [] {
             std::string s;
             return FormatCommand(s, nullptr, "%{VARIANT_BOOL}s", -1);
         },
         E_INVALIDARG},
        {"Parser token map is empty.",
         [] {
             const char* const empty[] = {nullptr};
             CAtlRegExp re;
             return BuildTokenParser(empty, re);
         },
         E_FAIL},
        {"pe == REPARSE_ERROR_OK",
         [] {
             const char* const broken[] = {"[x", nullptr};
             CAtlRegExp re;
             return BuildTokenParser(broken, re);
         },
         E_FAIL},
        {"nCommaIndex > 0",
         [] {
             std::string d = "%5d";
             LONG count = 0;
             return ParseArrayCount(d, &count, nullptr);
         },
         E_UNEXPECTED},
        {"Unexpected 488.2 modifier.",
         [] {
             LONG radix = 0;
             return CFormattedIo::Decode488Modifier('Z', &radix);
         },
         E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        raised.clear();
        EXPECT_EQ(c.run(), c.hr) << c.condition;
        // Exactly one diagnostic per call. The check is fatal because the next line reads element
        // 0.
        ASSERT_EQ(raised.size(), 1u) << c.condition;
        EXPECT_EQ(raised[0], c.condition);
    }
    raised.clear();
    // '1' would be a digit in base 3, so the false answer comes from the radix and not from the
    // character.
    EXPECT_FALSE(IsRadixDigit('1', 3));
    EXPECT_EQ(raised, std::vector<std::string>{"Unsupported radix."});
}

// The fetchers take a pointer to a va_list, which only a variadic function can make, hence this
// wrapper. The parameter out comes last because va_start needs the last named one.
HRESULT Fetch(int which, LONG width, void** out, ...)
{
    va_list args;
    va_start(args, out);
    HRESULT hr = E_FAIL;
    switch (which) {
    case 0: hr = GetScanStringArg(&args, width, reinterpret_cast<char**>(out)); break;
    case 1: hr = GetScanBstrArg(&args, width, reinterpret_cast<BSTR**>(out)); break;
    case 2: hr = GetScanCStringArg(&args, width, reinterpret_cast<std::string**>(out)); break;
    }
    va_end(args);
    return hr;
}

TEST(ScanFetchers, TakeOneDestination)
{
    char text[8];
    BSTR bstr = nullptr;
    std::string str = "old";
    void* targets[] = {text, &bstr, &str};
    for (int which = 0; which < 3; ++which) {
        // A marker that is never followed: both success and refusal must overwrite it, with the
        // destination or with null.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(Fetch(which, 5, &out, targets[which]), S_OK) << which;
        EXPECT_EQ(out, targets[which]) << which;
        EXPECT_EQ(Fetch(which, 5, &out, static_cast<void*>(nullptr)), E_INVALIDARG) << which;
        EXPECT_EQ(out, nullptr) << which;
        // No destination is passed at all, so the null out must be refused before any argument is
        // fetched.
        EXPECT_EQ(Fetch(which, 5, nullptr), E_POINTER) << which;
    }
    EXPECT_TRUE(str.empty());
    // Width 5 needs room for 6 characters, one more than the width. Below, width 0 gives no size,
    // and room for at least 100 is expected.
    EXPECT_GE(str.capacity(), 6u);
    void* out = nullptr;
    EXPECT_EQ(Fetch(2, 0, &out, &str), S_OK);
    EXPECT_GE(str.capacity(), 100u);
}

}  // namespace
