/*
 * Checks, locks and measures SAFEARRAYs for code that works on raw element memory. An array should
 * pass CheckOutputSafeArray before LockSafeArrayData, which looks only at the first dimension and
 * takes its lower bound to be 0. Both lock functions leave the array locked only when they
 * succeed, and each such lock needs one UnlockSafeArrayData.
 */
#include "dfw/shared/dfwsafearrayaccess.h"

#include <climits>

SafeArrayFault ClassifySafeArray(SAFEARRAY* psa, VARTYPE vt)
{
    if (psa == nullptr) return SafeArrayFault::Null;
    if (SafeArrayGetDim(psa) != 1) return SafeArrayFault::NotOneDimensional;
    LONG lower = 0;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || lower != 0) return SafeArrayFault::NotZeroBased;
    // VT_NULL stops here, after the shape checks, so it waives only the element type.
    if (vt == VT_NULL) return SafeArrayFault::None;
    VARTYPE actual = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(psa, &actual)) || actual != vt) return SafeArrayFault::WrongType;
    return SafeArrayFault::None;
}

HRESULT CheckOutputSafeArray(SAFEARRAY* psa, VARTYPE vt)
{
    switch (ClassifySafeArray(psa, vt)) {
    case SafeArrayFault::None: return S_OK;
    case SafeArrayFault::Null: return E_POINTER;
    default: return E_INVALIDARG;
    }
}

HRESULT LockSafeArrayData(SAFEARRAY* psa, void** ppData, LONG* pcElements)
{
    HRESULT hr = SafeArrayAccessData(psa, ppData);
    if (FAILED(hr)) return hr;
    LONG upper = -1;
    hr = SafeArrayGetUBound(psa, 1, &upper);
    if (FAILED(hr)) {
        SafeArrayUnaccessData(psa);
        return hr;
    }
    *pcElements = upper + 1;
    return S_OK;
}

HRESULT UnlockSafeArrayData(SAFEARRAY* psa)
{
    return SafeArrayUnaccessData(psa);
}

HRESULT LockSafeArrayBytes(SAFEARRAY* psa, void** ppData, LONG* pcbBytes)
{
    HRESULT hr = SafeArrayAccessData(psa, ppData);
    if (FAILED(hr)) return hr;
    int64_t bytes = SafeArrayGetElemsize(psa);
    const UINT dims = SafeArrayGetDim(psa);
    for (UINT d = 1; d <= dims; ++d) {
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(psa, d, &lower)) || FAILED(SafeArrayGetUBound(psa, d, &upper))) {
            SafeArrayUnaccessData(psa);
            return E_INVALIDARG;
        }
        bytes *= int64_t{upper} - lower + 1;
        // Capping after each dimension keeps the next multiplication within 64 bits. A 3 by 4
        // array of 8-byte elements gives 8 * 3 * 4 = 96; an empty dimension gives 0.
        if (bytes > INT32_MAX) bytes = INT32_MAX;
    }
    *pcbBytes = static_cast<LONG>(bytes < 0 ? 0 : bytes);
    return S_OK;
}
