#pragma once
// Checks shared by every method: the one-dimensional, zero-based array check of SAFEARRAY
// arguments and the approximate comparison of doubles used by range checks.
#include "platform/com/safearray.h"

class IErrorReporter;

// Null: message 22 (or E_POINTER without a reporter). Not one-dimensional, not zero-based, or not of
// the expected element type: message 8 with parameter "psa" and value "<Unknown Value>" (or
// E_INVALIDARG without a reporter). Expected type VT_NULL accepts any element type.
HRESULT CheckSafeArray(SAFEARRAY* psa, VARTYPE expected, IErrorReporter* reporter);

// Equal within max(1e-14, 5e-14 * max(|a|, |b|)), strictly.
bool IsNearlyEqual(double a, double b);
