/*
 * Validates SAFEARRAY arguments and compares reals with a tolerance. Each refusal goes through the
 * error reporter when there is one, and its result is returned; otherwise a plain E_ code is.
 */
#include "dfw/dfwutil.h"

#include <algorithm>
#include <cmath>

#include "dfw/dfwerrorreporter.h"
#include "platform/com/variant.h"

namespace {

HRESULT RefuseArray(IErrorReporter* reporter, const char* reason)
{
    if (reporter == nullptr) return E_INVALIDARG;
    return reporter->ReportInvalidValue("psa", "<Unknown Value>", reason);
}

}  // namespace

HRESULT CheckSafeArray(SAFEARRAY* psa, VARTYPE expected, IErrorReporter* reporter)
{
    if (psa == nullptr) {
        if (reporter == nullptr) return E_POINTER;
        return reporter->ReportNullPointer("psa", "SAFEARRAY is NULL.");
    }
    if (SafeArrayGetDim(psa) != 1) return RefuseArray(reporter, "SAFEARRAY is not one-dimensional.");
    LONG lower = 0;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || lower != 0) {
        return RefuseArray(reporter, "SAFEARRAY is not zero-based.");
    }
    // VT_NULL ends the check here, so the element type is not even read.
    if (expected == VT_NULL) return S_OK;
    VARTYPE actual = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(psa, &actual)) || actual != expected) {
        return RefuseArray(reporter, "SAFEARRAY was not of the expected type.");
    }
    return S_OK;
}

bool IsNearlyEqual(double a, double b)
{
    // Scales with the larger magnitude and never drops below 1e-14: around 100, values less than
    // 5e-12 apart count as equal.
    const double tolerance = std::max(1e-14, 5.0 * 1e-14 * std::max(std::fabs(a), std::fabs(b)));
    return tolerance > std::fabs(a - b);
}
