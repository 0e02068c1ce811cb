/*
 * ScanIntegerChars runs over scripted responses in a CFakeBuffer, and each row checks the status,
 * the value and how far the scan went.
 */
#include <gtest/gtest.h>

#include "dfw/dfwscannumber.h"
#include "scanfake.h"

namespace {

struct IntCase {
    const char* directive;
    // Passed apart from the directive, whose own digits don't limit the field: "%1x" with -1 reads
    // "0F" as 15, but with 1 it stops after the "0".
    LONG width;
    const char* response;
    HRESULT hr;
    LONG value;
    const char* rest;
};

TEST(ScanNumber, LongFields)
{
    const IntCase cases[] = {
        {"%d", -1, "  -42,", S_OK, -42, ","},
        {"%d", -1, "+x", E_UNEXPECTED, 0, ""},
        {"%d", -1, "-", E_UNEXPECTED, 0, ""},
        {"%x", -1, "0", S_OK, 0, ""},
        {"%x", -1, "0x1F", S_OK, 31, ""},
        {"%x", -1, "0X1F", S_OK, 31, ""},
        {"%x", -1, "1f", S_OK, 31, ""},
        {"%o", -1, "17", S_OK, 15, ""},
        {"%o", -1, "18", S_OK, 1, "8"},
        {"%d", 3, "12345", S_IO_MORE_DATA, 123, "45"},
        {"%d", -1, "", E_UNEXPECTED, 0, ""},
        {"%ld", -1, "2147483647", S_OK, 2147483647, ""},
        {"%ld", -1, "2147483648", E_UNEXPECTED, 0, ""},
        {"%@3ld", -1, "2.5E2", S_OK, 2, ""},
        {"%@Hld", -1, "#HFF", S_OK, 255, ""},
        {"%@Hld", -1, "#hFF", E_UNEXPECTED, 0, "FF"},
        {"%@Hld", -1, "HFF", E_UNEXPECTED, 0, "FF"},
        {"%@Bld", -1, "#B101", S_OK, 5, ""},
        {"%1x", -1, "0F", S_OK, 15, ""},
        {"%1x", 1, "0F", S_IO_MORE_DATA, 0, "F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.directive) + " on \"" + c.response + "\"");
        CFakeBuffer buf(c.response);
        std::string d = c.directive;
        LONG v = 0;
        EXPECT_EQ(c.hr, ScanIntegerChars<LONG>(&buf, d, c.width, &v));
        if (SUCCEEDED(c.hr)) EXPECT_EQ(c.value, v);
        // Checked after failures too, because a refused character stays consumed: "HFF" under
        // "%@Hld" leaves only "FF".
        EXPECT_EQ(c.rest, buf.Rest());
    }
}

}  // namespace
