/*
 * Turns array faults into reported errors, or into plain HRESULTs when there is no reporter, and
 * compares doubles with a tolerance that grows with their size.
 */
#include "dfw/shared/dfwutil.h"

#include <algorithm>
#include <cmath>

#include "dfw/shared/dfwerrorreporting.h"
#include "dfw/shared/dfwsafearrayaccess.h"
#include "platform/com/variant.h"

HRESULT CheckSafeArray(SAFEARRAY* psa, VARTYPE expected, IErrorReporter* reporter)
{
    if (reporter == nullptr) return CheckOutputSafeArray(psa, expected);
    const char* reason = nullptr;
    switch (ClassifySafeArray(psa, expected)) {
    case SafeArrayFault::None: return S_OK;
    case SafeArrayFault::Null: return reporter->ReportNullPointer("psa", "SAFEARRAY is NULL.");
    case SafeArrayFault::NotOneDimensional: reason = "SAFEARRAY is not one-dimensional."; break;
    case SafeArrayFault::NotZeroBased: reason = "SAFEARRAY is not zero-based."; break;
    case SafeArrayFault::WrongType: reason = "SAFEARRAY was not of the expected type."; break;
    }
    return reporter->ReportInvalidValue("psa", "<Unknown Value>", reason);
}

bool IsNearlyEqual(double a, double b)
{
    // The relative part takes over once a magnitude passes 0.2; nearer zero the 1e-14 floor holds.
    // For values near 1000 the tolerance is about 5e-11, so 1000 and 1000.00000000001 count as
    // equal.
    const double tolerance = std::max(1e-14, 5.0 * 1e-14 * std::max(std::fabs(a), std::fabs(b)));
    return tolerance > std::fabs(a - b);
}
