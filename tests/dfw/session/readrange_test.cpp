/*
 * Runs a table of values through the range check for each element type, each case with a reporter
 * of its own. A value in range must give S_OK and leave the reporter empty; one out of range must
 * give the reporter's error code and exactly one report, whose text is compared whole.
 */
#include "dfw/session/dfwreadrange.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/dfw/session/fakelowlevelio.h"

namespace {

struct Case {
    // A plain function pointer lets one table hold instantiations for different element types.
    HRESULT (*check)(double, IErrorReporter*);
    double value;
    const char* text;  // null: in range
};

TEST(ReadRange, TextsPerElementType)
{
    // Limits are tried from both sides: 255 fits a BYTE, 300 and -1 do not. For float, 1e-39 is
    // refused, being below the smallest normal float (about 1.18e-38), yet 1e-320 passes as 0
    // does.
    const Case cases[] = {
        {CheckReadRange<BYTE>, 300, "Overflow or underflow reading value of '3.000000e+002' into a BYTE."},
        {CheckReadRange<BYTE>, -1, "Overflow or underflow reading value of '-1.000000e+000' into a BYTE."},
        {CheckReadRange<BYTE>, 255, nullptr},
        {CheckReadRange<BYTE>, 0, nullptr},
        {CheckReadRange<SHORT>, 32768, "Overflow or underflow reading value of '3.276800e+004' into a short."},
        {CheckReadRange<SHORT>, -32769, "Overflow or underflow reading value of '-3.276900e+004' into a short."},
        {CheckReadRange<SHORT>, -32768, nullptr},
        {CheckReadRange<LONG>, 2147483648.0,
         "Overflow or underflow reading value of '2.147484e+009' into a long."},
        {CheckReadRange<LONG>, -2147483649.0,
         "Overflow or underflow reading value of '-2.147484e+009' into a long."},
        {CheckReadRange<LONG>, 2147483647.0, nullptr},
        {CheckReadRange<float>, 1e39,
         "Overflow or underflow reading value of '1.000000e+039' into a single-precision float."},
        {CheckReadRange<float>, -1e39,
         "Overflow or underflow reading value of '-1.000000e+039' into a single-precision float."},
        {CheckReadRange<float>, 1e-39,
         "Overflow or underflow reading value of '1.000000e-039' into a single-precision float."},
        {CheckReadRange<float>, 1e-320, nullptr},
        {CheckReadRange<float>, 0, nullptr},
        {CheckReadRange<double>, 1e308, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FakeReporter reporter;
        HRESULT hr = c.check(c.value, &reporter);
        if (!c.text) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(reporter.reports.empty());
            continue;
        }
        EXPECT_EQ(hr, FakeReporter::kIoError);
        // Stops the test here if nothing was reported, since reports[0] would then not exist.
        ASSERT_EQ(reporter.reports.size(), 1u);
        EXPECT_EQ(reporter.reports[0].text, c.text);
    }
}

}  // namespace
