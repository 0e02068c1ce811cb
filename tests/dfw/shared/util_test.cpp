/*
 * Checks two helpers with tables of cases: a floating-point comparison and the validation of
 * SAFEARRAY arguments. The array check runs twice per case, first without a reporter, where plain
 * COM codes come back, then with a recording reporter whose own codes must be passed through. The
 * recorder also keeps the message number and text, so the test can compare the complete report.
 */
#include <gtest/gtest.h>

#include <optional>

#include "dfw/core/dfwerrorreporter.h"
#include "dfw/shared/dfwutil.h"
#include "platform/com/safearray.h"

namespace {

TEST(IsNearlyEqual, ToleranceIsRelativeWithAnAbsoluteFloor)
{
    struct Case {
        double a;
        double b;
        bool equal;
    };
    // The pairs bracket a tolerance of 5e-14 times the magnitude. At 1.0 a gap of 4e-14 passes and
    // 6e-14 fails; at 1e6 the limit is 5e-8, so 1e-8 passes and 1e-7 fails.
    const Case cases[] = {
        {1.0, 1.0, true},
        {1.0, 1.0 + 4e-14, true},
        {1.0, 1.0 + 6e-14, false},
        {0.0, 2e-14, false},  // the floor is 1e-14
        {0.0, 0.5e-14, true},
        {0.0, -0.5e-14, true},
        {1e6, 1e6 + 1e-8, true},  // 5e-8 at this size
        {1e6, 1e6 + 1e-7, false},
        {-1e6, -1e6 - 1e-8, true},
        {-1.0, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(IsNearlyEqual(c.a, c.b), c.equal);
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(IsNearlyEqual(c.b, c.a), c.equal);
    }
}

// A reporter over the two messages the array check uses, recording what it raises.
class CRecordingReporter : public CErrorReporter {
public:
    static const MESSAGE_TABLE& Table()
    {
        // Both objects are static because the table refers to the entries and is itself returned
        // by reference.
        static const MESSAGE_TABLE_ENTRY entries[] = {
            {8, "TavrolenDC: Invalid value '%1' for method '%2', parameter '%3'.\r\n"},
            {22, "TavrolenDC: Null pointer passed for method '%1', parameter '%2'.\r\n"},
        };
        static const MESSAGE_TABLE table{LANG_ENGLISH_US, entries};
        return table;
    }

    CRecordingReporter() : CErrorReporter(GUID_NULL, &m_provider, Table()) {}

    HRESULT RaiseMessageError(LONG number, std::string_view description) override
    {
        raised = number;
        text = description;
        // A different code for each message lets the caller's result show which one was raised.
        return number == 8 ? H_(0x80047010) : H_(0x80047058);
    }

    // Stays empty until something is raised, which is how the accepted arrays are checked.
    std::optional<LONG> raised;
    std::string text;

private:
    struct Provider : ICallContextProvider {
        const CMethodIdentity* GetCallContext() override { return &identity; }
        CMethodIdentity identity{GUID_NULL, "ITavrolenDCChannelProgram", "put_Steps"};
    } m_provider;
};

struct ArrayDeleter {
    // unique_ptr skips the deleter for a null pointer, so the null case needs no check here.
    void operator()(SAFEARRAY* psa) const { SafeArrayDestroy(psa); }
};
using ArrayPtr = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

ArrayPtr Vector(VARTYPE vt, LONG lower, ULONG count) { return ArrayPtr(SafeArrayCreateVector(vt, lower, count)); }

ArrayPtr Matrix(VARTYPE vt)
{
    // Two by three elements, both dimensions starting at 0, so the number of dimensions is the
    // only thing to reject.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
    return ArrayPtr(SafeArrayCreate(vt, 2, bounds));
}

TEST(CheckSafeArray, AcceptsOnlyZeroBasedVectorsOfTheExpectedType)
{
    struct Case {
        const char* name;
        ArrayPtr array;
        VARTYPE expected;
        HRESULT withoutReporter;
        HRESULT withReporter;
        const char* line;  // the added text of the report, when there is one
    };
    // VT_NULL as the expected type accepts any element type, but the lower bound is still checked.
    Case cases[] = {
        {"double vector", Vector(VT_R8, 0, 4), VT_R8, S_OK, S_OK, nullptr},
        {"empty vector", Vector(VT_I4, 0, 0), VT_I4, S_OK, S_OK, nullptr},
        {"any type", Vector(VT_BSTR, 0, 2), VT_NULL, S_OK, S_OK, nullptr},
        {"wrong type", Vector(VT_I4, 0, 2), VT_R8, E_INVALIDARG, H_(0x80047010),
         "SAFEARRAY was not of the expected type."},
        {"one-based", Vector(VT_R8, 1, 2), VT_R8, E_INVALIDARG, H_(0x80047010), "SAFEARRAY is not zero-based."},
        {"one-based, any type", Vector(VT_R8, 1, 2), VT_NULL, E_INVALIDARG, H_(0x80047010),
         "SAFEARRAY is not zero-based."},
        {"two dimensions", Matrix(VT_R8), VT_R8, E_INVALIDARG, H_(0x80047010), "SAFEARRAY is not one-dimensional."},
        {"null", nullptr, VT_R8, E_POINTER, H_(0x80047058), "SAFEARRAY is NULL."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckSafeArray(c.array.get(), c.expected, nullptr), c.withoutReporter);
        // A new reporter for each case, so that nothing recorded earlier can satisfy the checks
        // below.
        CRecordingReporter reporter;
        EXPECT_EQ(CheckSafeArray(c.array.get(), c.expected, &reporter), c.withReporter);
        if (c.line == nullptr) {
            EXPECT_FALSE(reporter.raised.has_value());
            continue;
        }
        const bool isNull = c.array == nullptr;
        EXPECT_EQ(reporter.raised, isNull ? 22 : 8);
        const std::string first =
            isNull ? "TavrolenDC: Null pointer passed for method 'put_Steps', parameter 'psa'."
                   : "TavrolenDC: Invalid value '<Unknown Value>' for method 'put_Steps', parameter 'psa'.";
        // The added line follows the formatted message after one CR LF and has no line end of its
        // own.
        EXPECT_EQ(reporter.text, first + "\r\n" + c.line);
    }
}

}  // namespace
