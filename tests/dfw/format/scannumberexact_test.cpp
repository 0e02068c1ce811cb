// The real scanners convert with the standard library's fastest exact conversion where the text
// allows: every value must be the C runtime's strtod value to the bit, and every field strtod
// refuses must still be refused, on the session buffer's in-place path and on the byte-by-byte one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dfw/format/dfwcrtformat.h"
#include "dfw/format/dfwscannumber.h"
#include "tests/dfw/format/scanrig.h"

namespace {

// What the scanner must give for a field: strtod's value, or a refusal where strtod converts
// nothing or overflows.
struct Expected {
    bool ok;
    double value;
};

Expected ByStrtod(const std::string& field)
{
    char* end = nullptr;
    const double v = CrtStrtod(field.c_str(), &end);
    if (end == field.c_str() || v == HUGE_VAL || v == -HUGE_VAL) return {false, 0};
    return {true, v};
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<std::string> Fields()
{
    std::vector<std::string> fields = {
        "0", "-0", "+0", "1", "+1.5", "-2.25", ".5", "-.5", "5.", "1.e5", "1e5", "1E+5", "1e-5", "1e", "1e+",
        "0.1", "0.3", "123456789012345678901234567890", "1.7976931348623157e308", "1.7976931348623159e308",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9e-324", "2e-324", "1e-400", "1e400", "-1e400",
        "0.30000000000000004440892098500626161694526672363281250000001", "9007199254740993", "00012.50",
        "3.4028234663852886e38", "3.4028236e38", "1.17549435e-38", "1e-45", "-", "+", ".", "e5", "-.e1",
    };
    std::mt19937_64 random(7);
    const char* formats[] = {"%.17g", "%.15E", "%f", "%.3e", "%.0f", "%.20g"};
    for (int i = 0; i < 3000; ++i) {
        double v;
        const uint64_t bits = random();
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        char text[512];
        std::snprintf(text, sizeof text, formats[i % std::size(formats)], (i % 3 == 0) ? v : std::ldexp(v, -900) * 1e300);
        fields.push_back(text);
    }
    return fields;
}

TEST(ScanNumberExact, EveryValueIsStrtodsToTheBit)
{
    for (const std::string& field : Fields()) {
        const Expected expected = ByStrtod(field);
        for (bool inPlace : {true, false}) {
            SCOPED_TRACE(field + (inPlace ? " (in place)" : " (byte by byte)"));
            ScanRig rig(field + ",9\n");
            double value = -7;
            std::string directive = "%lf";
            const HRESULT hr = inPlace ? ScanElement<double>(&rig.buffer, directive, -1, &value)
                                       : ScanNumberChars<double>(static_cast<IIoBuffer*>(&rig.buffer), directive, -1,
                                                                 &value);
            ASSERT_EQ(SUCCEEDED(hr), expected.ok) << std::hex << hr;
            if (expected.ok) {
                EXPECT_TRUE(SameBits(value, expected.value)) << value << " against " << expected.value;
                EXPECT_EQ(hr, S_IO_MORE_DATA);
            }
        }
    }
}

// Single precision refuses what it cannot hold, in both paths alike.
TEST(ScanNumberExact, SinglePrecisionKeepsItsLimits)
{
    for (const char* field : {"3.4e38", "3.5e38", "1e-39", "1e-50", "0", "-1.5"}) {
        float inPlace = -7, byByte = -7;
        ScanRig rigA(std::string(field) + ",\n"), rigB(std::string(field) + ",\n");
        std::string d1 = "%f", d2 = "%f";
        const HRESULT hrA = ScanElement<float>(&rigA.buffer, d1, -1, &inPlace);
        const HRESULT hrB = ScanNumberChars<float>(static_cast<IIoBuffer*>(&rigB.buffer), d2, -1, &byByte);
        EXPECT_EQ(hrA, hrB) << field;
        if (SUCCEEDED(hrA)) {
            EXPECT_EQ(inPlace, byByte) << field;
        }
    }
}

}  // namespace
